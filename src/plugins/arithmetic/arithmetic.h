#pragma once
// The arithmetic plugin (key "arithmetic"): calculations written in page
// text get their results written after their "=" signs. The command line
// only needs its entry in the table of plugins (name, preferences); the
// calculation itself is in parser.h and expression.h, the editor action in
// gui/.

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* ARITHMETIC_PLUGIN_KEY = "arithmetic";

PluginDescriptor arithmetic_plugin_descriptor();

}  // namespace quenzo
