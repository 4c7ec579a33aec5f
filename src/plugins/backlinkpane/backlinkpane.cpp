/*
 * Builds the plugin's entry as plain data, afresh at each call, without touching a widget or the
 * index.
 */
#include "plugins/backlinkpane/backlinkpane.h"

#include "base/i18n.h"
#include "pluginframework/panes.h"

namespace quenzo {

PluginDescriptor backlinkpane_plugin_descriptor() {
    PluginDescriptor d;
    // The GUI adds its page-view extension under this same constant, so the two must stay equal.
    d.key = BACKLINKPANE_PLUGIN_KEY;
    d.config_key = "BackLinksPanePlugin";
    d.info = PluginInfo{tr("BackLinks Pane"),
                        tr("This plugin adds an extra widget showing a list of pages\n"
                           "linking to the current page.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:BackLinks Pane"};
    // The widget looks up "show_count" and "show_full_paths" by these literal names, with the same
    // fallbacks (true, false), and the extension passes "pane" when adding its widget: change a
    // key or default in both places.
    d.preferences = {
        {"pane", "choice", tr("Position in the window"), Value(RIGHT_PANE), ConfigCheck::choices(PANE_POSITIONS())},
        {"show_count", "bool", tr("Show BackLink count in title"), Value(true)},
        {"show_full_paths", "bool", tr("Show full Page Names"), Value(false)},
    };
    return d;
}

}  // namespace quenzo
