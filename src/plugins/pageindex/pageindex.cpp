/*
 * Builds the page index plugin's descriptor, starting from the preference rows meant for a pane
 * with a page tree and adding one row of its own.
 */
#include "plugins/pageindex/pageindex.h"

#include "base/i18n.h"

namespace quenzo {

PluginDescriptor pageindex_plugin_descriptor() {
    PluginDescriptor d;
    d.key = "pageindex";
    d.config_key = "PageIndexPlugin";
    d.info = PluginInfo{tr("Page Index"), tr("This plugin adds the page index pane to the main window.\n"),
                        "The Quenzo developers", "Plugins:PageIndex"};
    d.preferences = page_tree_pane_preferences();
    // Goes in second, right after "pane"; begin() + 1 needs a list with at least one row.
    d.preferences.insert(d.preferences.begin() + 1, {"use_drag_and_drop", "bool",
                                                     tr("Use drag&drop to move pages in the notebook"), Value(false)});
    return d;
}

std::vector<PreferenceRow> page_tree_pane_preferences() {
    // PageTreeView::apply_preferences reads these keys except "pane", so a key renamed here has to
    // be renamed there too.
    return {
        {"pane", "choice", tr("Position in the window"), Value(LEFT_PANE), ConfigCheck::choices(PANE_POSITIONS())},
        {"autoexpand", "bool", tr("Automatically expand sections on open page"), Value(true)},
        {"autocollapse", "bool", tr("Automatically collapse sections on close page"), Value(true)},
        {"use_hscroll", "bool", tr("Use horizontal scrollbar (may need restart)"), Value(false)},
        {"use_tooltip", "bool", tr("Use tooltips"), Value(true)},
        {"tree_lines", "bool", tr("Show tree lines"), Value(false)},
    };
}

}  // namespace quenzo
