#pragma once
// The tags plugin (key "tags"): a side pane with a cloud of the notebook's
// tags above a page tree that follows the tags chosen in the cloud. The
// command line knows the plugin by this descriptor; the pane joins it from
// plugins/tags/gui.

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* TAGS_PLUGIN_KEY = "tags";

// The plugin's entry in the table of built-in plugins.
PluginDescriptor tags_plugin_descriptor();

}  // namespace quenzo
