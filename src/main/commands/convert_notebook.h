#pragma once
// "--convert-notebook": rewrites every page file in the other native format.

#include <chrono>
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

    // The pause before any work, so that the user can still interrupt.
    void set_pause(std::chrono::milliseconds pause) { pause_ = pause; }

private:
    std::chrono::milliseconds pause_ = std::chrono::seconds(10);
};

}  // namespace quenzo
