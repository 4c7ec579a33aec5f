#pragma once
// The table editor plugin (key "tableeditor"): pages hold tables that the
// editor shows as editable grids. Without the plugin the editor shows each
// table as its wiki text and keeps it unchanged; export never needs it,
// since every format writes tables by itself. What needs the toolkit (the
// object type, the row store, the grid widget and the column dialog) is in
// the plugin's GUI module; here are its description and preferences.

#include <string>
#include <vector>

#include "pluginframework/plugin.h"

namespace quenzo {

namespace tableeditor {

// The choices of the "grid_lines" preference, translated: both lines, none,
// horizontal lines, vertical lines.
std::vector<std::string> grid_line_choices();

}  // namespace tableeditor

// The plugin's entry in the table of built-in plugins.
PluginDescriptor tableeditor_plugin_descriptor();

}  // namespace quenzo
