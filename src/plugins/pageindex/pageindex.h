#pragma once
// The page index plugin (key "pageindex"): the notebook's page tree in a
// side pane of the main window. The command line knows the plugin by this
// descriptor (name, preferences); the pane itself is a GUI extension that
// joins it from plugins/pageindex/gui.

#include "plugins/plugin.h"

namespace quenzo {

// The plugin's entry in the table of built-in plugins.
PluginDescriptor pageindex_plugin_descriptor();

}  // namespace quenzo
