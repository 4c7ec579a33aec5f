#pragma once
// "--gui", the default command: opens a notebook in a main window.

#include <optional>
#include <string>
#include <vector>

#include "main/gtk_command.h"
#include "main/notebook_command.h"

namespace quenzo {

class GuiCommand : public NotebookCommand, public GtkCommand {
public:
    explicit GuiCommand(std::string command = "gui", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    int run() override;
};

}  // namespace quenzo
