#pragma once
// "--index": brings the index of a notebook up to date.

#include <optional>
#include <string>
#include <vector>

#include "main/notebook_command.h"

namespace quenzo {

class IndexCommand : public NotebookCommand {
public:
    explicit IndexCommand(std::string command = "index", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    int run() override;
};

}  // namespace quenzo
