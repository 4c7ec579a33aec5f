#pragma once
// Commands that run inside the GUI process: main() hands them to the GUI
// application, which forwards the command line to a running instance
// unless told otherwise.

#include <string>
#include <vector>

#include "main/command.h"

namespace quenzo {

class GtkCommand : public virtual Command {
public:
    // Accepts "non-unique" and "standalone" besides the common options.
    const std::vector<OptionSpec>& default_options() const override;

    // Called in the starting process with the words after the program path
    // before they are handed on; a command whose input exists only in this
    // process puts it into the words here.
    virtual std::vector<std::string> handle_local_commandline(std::vector<std::string> args) { return args; }

protected:
    GtkCommand() : Command("") {}  // the most derived class names the command
};

}  // namespace quenzo
