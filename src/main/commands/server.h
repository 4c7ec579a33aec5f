#pragma once
// "--server": serves a notebook as web pages over HTTP.

#include <optional>
#include <string>
#include <vector>

#include "main/notebook_command.h"

namespace quenzo {

inline constexpr int DEFAULT_SERVER_PORT = 8080;

// The "--port" option of the server commands: a whole number from 0 to
// 65535 (0 lets the system pick a free port), DEFAULT_SERVER_PORT when not
// given; UsageError otherwise.
int read_port(const std::optional<std::string>& text);

class ServerCommand : public NotebookCommand {
public:
    explicit ServerCommand(std::string command = "server", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    const std::vector<OptionSpec>& options() const override;
    int run() override;
};

}  // namespace quenzo
