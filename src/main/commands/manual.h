#pragma once
// "--manual": opens the user manual like a notebook, at an optional page.

#include <optional>
#include <string>
#include <vector>

#include "main/commands/gui.h"

namespace quenzo {

class ManualCommand : public GuiCommand {
public:
    explicit ManualCommand(std::string command = "manual", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    // Those of the GUI command without "list".
    const std::vector<OptionSpec>& options() const override;
    int run() override;
};

}  // namespace quenzo
