#pragma once
// The macOS menu bar plugin (key "osx_menubar"): on macOS the menu bar of
// the main window moves to the top of the screen through the platform's
// application-integration library, and the application menu gets About
// and Preferences. The library exists only on macOS; elsewhere the
// dependency check reports it missing and the plugin cannot be enabled.

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* OSX_MENUBAR_PLUGIN_KEY = "osx_menubar";

// Whether the integration library is part of this build.
bool osx_integration_available();

PluginDescriptor osx_menubar_plugin_descriptor();

}  // namespace quenzo
