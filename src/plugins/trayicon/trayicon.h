#pragma once
// The tray-icon plugin (key "trayicon"): one icon per process in the
// desktop's status area, with a menu to write a quick note, open a known
// notebook or quit; while it is enabled, closing a main window only hides
// it. "--plugin trayicon" starts the GUI process (or asks the running one)
// to show only the icon. The command line knows the plugin's entry; the
// icon is the GUI's (gui/), which installs the runner of the command.

#include <functional>

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* TRAYICON_PLUGIN_KEY = "trayicon";

PluginDescriptor trayicon_plugin_descriptor();

// Whether the GUI shows the icon through the application-indicator
// library (else through the toolkit's status icon).
bool appindicator_library_present();

// Shows the icon for "--plugin trayicon"; returns the exit status. Set by
// the GUI; without it the command is not available.
using TrayIconCommandRunner = std::function<int()>;
void set_trayicon_command_runner(TrayIconCommandRunner runner);
const TrayIconCommandRunner& trayicon_command_runner();

}  // namespace quenzo
