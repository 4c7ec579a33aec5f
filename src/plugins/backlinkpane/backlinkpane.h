#pragma once
// The back-links plugin (key "backlinkpane"): a side pane listing the pages
// that link to the page in the editor. The command line only needs its
// entry in the table of plugins (name, preferences); the pane itself is a
// page-view extension of the GUI (gui/).

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* BACKLINKPANE_PLUGIN_KEY = "backlinkpane";

PluginDescriptor backlinkpane_plugin_descriptor();

}  // namespace quenzo
