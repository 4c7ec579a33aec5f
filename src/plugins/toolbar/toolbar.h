#pragma once
// The tool bar plugin (key "toolbar"): a classic toolbar in the windows
// that hold a page view, also with header bars, at a chosen side, in a
// chosen style and icon size, with the formatting tools either in it or in
// the page view's own edit bar; the task list window's toolbar takes the
// style and size too. The command line needs its entry (preferences); the
// window side lives in gui/.

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* TOOLBAR_PLUGIN_KEY = "toolbar";

// (key, label) choices of the "style" and "size" preferences; each key
// names the toolkit's toolbar style or icon size of that name.
const ValueList& TOOLBAR_STYLES();
const ValueList& TOOLBAR_SIZES();

PluginDescriptor toolbar_plugin_descriptor();

}  // namespace quenzo
