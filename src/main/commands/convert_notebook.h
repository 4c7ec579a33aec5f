#pragma once
// "--convert-notebook": rewrites every page file in the other native format.

#include <optional>
#include <string>
#include <vector>

#include "main/notebook_command.h"

namespace quenzo {

class ConvertNotebookCommand : public NotebookCommand {
public:
    explicit ConvertNotebookCommand(std::string command = "convert-notebook", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    int run() override;
};

}  // namespace quenzo
