#pragma once
// "--version": the version line, the rights line and the licence notice.

#include <string>

#include "main/command.h"

namespace quenzo {

class VersionCommand : public Command {
public:
    explicit VersionCommand(std::string command = "version", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    static std::string version_text();
    int run() override;
};

}  // namespace quenzo
