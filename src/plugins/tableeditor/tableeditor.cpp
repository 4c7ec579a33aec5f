/*
 * Describes the table editor to the plugin framework: its keys, its translated texts and its two
 * preferences. The descriptor takes both the allowed grid-line values and the default from one
 * list of choices.
 */
#include "plugins/tableeditor/tableeditor.h"

#include "base/i18n.h"

namespace quenzo {

namespace tableeditor {

// The translated texts are themselves the stored preference values, so they depend on the language
// at the time of the call. The first entry serves as the default, so reordering the list changes
// it.
std::vector<std::string> grid_line_choices() {
    return {tr("with lines"), tr("no grid lines"), tr("horizontal lines"), tr("vertical lines")};
}

}  // namespace tableeditor

PluginDescriptor tableeditor_plugin_descriptor() {
    PluginDescriptor d;
    d.key = "tableeditor";
    d.config_key = "TableEditorPlugin";
    d.info = PluginInfo{tr("Table Editor"),
                        tr("With this plugin you can embed a 'Table' into the wiki page. Tables will be shown as "
                           "GTK TreeView widgets.\n"
                           "Exporting them to various formats (i.e. HTML/LaTeX) completes the feature set.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Table Editor"};
    ValueList choices;
    for (const std::string& choice : tableeditor::grid_line_choices()) choices.push_back(Value(choice));
    d.preferences = {
        {"show_helper_toolbar", "bool", tr("Show helper toolbar"), Value(true)},
        {"grid_lines", "choice", tr("Grid lines"), Value(tableeditor::grid_line_choices().front()),
         ConfigCheck::choices(std::move(choices))},
    };
    return d;
}

}  // namespace quenzo
