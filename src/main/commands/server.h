#pragma once
// "--server": serves a notebook as web pages over HTTP.

#include <optional>
#include <string>
#include <vector>

#include "main/notebook_command.h"

namespace quenzo {

class ServerCommand : public NotebookCommand {
public:
    explicit ServerCommand(std::string command = "server", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    int run() override;
};

}  // namespace quenzo
