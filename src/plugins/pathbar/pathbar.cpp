/*
 * Builds the plugin's entry for the table of plugins and the list of bar kinds, neither of which
 * touches the GUI.
 */
#include "plugins/pathbar/pathbar.h"

#include "base/i18n.h"

namespace quenzo {

const std::vector<std::string>& PATHBAR_TYPES() {
    // A function-local static is built on the first call, so other static initialisers can already
    // use the list, and the returned reference stays valid until the program exits.
    static const std::vector<std::string> types = {PATHBAR_NONE, PATHBAR_RECENT, PATHBAR_RECENT_CHANGED,
                                                   PATHBAR_HISTORY, PATHBAR_PATH};
    return types;
}

PluginDescriptor pathbar_plugin_descriptor() {
    PluginDescriptor d;
    d.key = PATHBAR_PLUGIN_KEY;
    d.config_key = "PathBarPlugin";
    d.info = PluginInfo{tr("Path Bar"),
                        tr("This plugin adds a \"path bar\" to the top of the window.\n"
                           "This \"path bar\" can show the notebook path for the current page,\n"
                           "recent visited pages or recent edited pages.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:PathBar"};
    return d;
}

}  // namespace quenzo
