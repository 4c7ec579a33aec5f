/*
 * Declares the import command, whose run() combines the values named by arguments() with the
 * switches from options().
 */
#pragma once
// "--import": adds files to a notebook as pages.

#include <optional>
#include <string>
#include <vector>

#include "main/notebook_command.h"

namespace quenzo {

class ImportCommand : public NotebookCommand {
public:
    // Command is a virtual base, so this class has to construct it itself.
    explicit ImportCommand(std::string command = "import", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    int run() override;
};

}  // namespace quenzo
