#pragma once
// "--help": prints the help text of a command, or the general help text.

#include <string>

#include "main/command.h"

namespace quenzo {

class HelpCommand : public Command {
public:
    explicit HelpCommand(std::string command = "help", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    // The command whose help was asked for passes its own text here.
    void set_cmdhelp(std::string text) { cmdhelp_ = std::move(text); }
    std::string cmdhelp() const override { return cmdhelp_; }

    // What run() prints: cmdhelp() when set, else the usage and option texts.
    std::string help_text() const;
    int run() override;

private:
    std::string cmdhelp_;
};

}  // namespace quenzo
