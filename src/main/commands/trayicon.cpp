/*
 * Runs the tray icon through the installed runner and returns its status.
 */
#include "main/commands/trayicon.h"

#include "plugins/trayicon/trayicon.h"

namespace quenzo {

int TrayIconPluginCommand::run() {
    if (!trayicon_command_runner()) fail_not_available();
    return trayicon_command_runner()();
}

}  // namespace quenzo
