#pragma once
// The page index plugin (key "pageindex"): the notebook's page tree in a
// side pane of the main window. The command line knows the plugin by this
// descriptor (name, preferences); the pane itself is a GUI extension that
// joins it from plugins/pageindex/gui.

#include <vector>

#include "pluginframework/plugin.h"

namespace quenzo {

// The plugin's entry in the table of built-in plugins.
PluginDescriptor pageindex_plugin_descriptor();

// The preferences of a pane that shows a page tree view: its position,
// auto-expansion, scroll bar, tooltips and tree lines (without drag and
// drop, which only the page index offers).
std::vector<PreferenceRow> page_tree_pane_preferences();

}  // namespace quenzo
