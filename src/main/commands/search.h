#pragma once
// "--search": prints the pages of a notebook that match a query.

#include <optional>
#include <string>
#include <vector>

#include "main/notebook_command.h"

namespace quenzo {

class SearchCommand : public NotebookCommand {
public:
    explicit SearchCommand(std::string command = "search", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    int run() override;
};

}  // namespace quenzo
