#pragma once
// The path bar plugin (key "pathbar"): a row of page buttons above the page
// of the main window, holding the recently visited pages, the recently
// changed pages, the history or the hierarchy of the current page. The
// command line only needs its entry in the table of plugins; the bar is a
// main-window extension of the GUI (gui/).

#include <string>
#include <vector>

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* PATHBAR_PLUGIN_KEY = "pathbar";

inline constexpr const char* PATHBAR_NONE = "none";
inline constexpr const char* PATHBAR_RECENT = "recent";
inline constexpr const char* PATHBAR_RECENT_CHANGED = "recent_changed";
inline constexpr const char* PATHBAR_HISTORY = "history";
inline constexpr const char* PATHBAR_PATH = "path";
// The kinds of bar in menu order.
const std::vector<std::string>& PATHBAR_TYPES();

PluginDescriptor pathbar_plugin_descriptor();

}  // namespace quenzo
