#pragma once
// "--export": writes a notebook or a page to another format.

#include <optional>
#include <string>
#include <vector>

#include "main/notebook_command.h"

namespace quenzo {

class ExportCommand : public NotebookCommand {
public:
    explicit ExportCommand(std::string command = "export", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    int run() override;
};

}  // namespace quenzo
