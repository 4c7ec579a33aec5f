#pragma once
// "--server --gui": the window that starts and stops the web server.

#include <optional>
#include <string>
#include <vector>

#include "main/gtk_command.h"
#include "main/notebook_command.h"

namespace quenzo {

class ServerGuiCommand : public NotebookCommand, public GtkCommand {
public:
    explicit ServerGuiCommand(std::string command = "servergui", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    int run() override;
};

}  // namespace quenzo
