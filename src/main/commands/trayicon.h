#pragma once
// "--plugin trayicon": shows the tray icon in the GUI process, which stays
// running while the icon is there. The icon is the GUI's; this command
// only hands over to the runner the GUI installs.

#include <optional>
#include <string>

#include "main/gtk_command.h"

namespace quenzo {

class TrayIconPluginCommand : public GtkCommand {
public:
    explicit TrayIconPluginCommand(std::string command = "trayicon", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}
    int run() override;
};

}  // namespace quenzo
