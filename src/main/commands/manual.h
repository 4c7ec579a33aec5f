#pragma once
// "--manual": opens the user manual like a notebook, at an optional page.
// The manual is the "manual" folder of the data folders; without one the
// command fails with a message that says so.

#include <optional>
#include <string>
#include <vector>

#include "main/commands/gui.h"

namespace quenzo {

// The user manual is not installed.
QUENZO_DECLARE_ERROR(ManualNotFoundError, Error, "");

class ManualCommand : public GuiCommand {
public:
    explicit ManualCommand(std::string command = "manual", std::optional<std::string> pwd = std::nullopt)
        : Command(std::move(command), std::move(pwd)) {}

    const std::vector<std::string>& arguments() const override;
    // Those of the GUI command without "list".
    const std::vector<OptionSpec>& options() const override;

    // The manual folder with the page link argument; ManualNotFoundError
    // when no data folder has a "manual" folder.
    std::pair<NotebookInfoPtr, std::optional<HRef>> notebook_argument() const override;
    // The manual is read, not edited: where the program lies in a folder
    // the user can write, a stray key would change it for every notebook.
    bool opens_readonly() const override { return true; }
};

}  // namespace quenzo
