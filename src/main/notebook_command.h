#pragma once
// The base of every command that acts on a notebook: its first argument is
// "NOTEBOOK" or "[NOTEBOOK]", optionally followed by a page argument.
// Finding and opening the notebook comes with the notebook subsystem.

#include "main/command.h"

namespace quenzo {

class NotebookCommand : public virtual Command {
protected:
    NotebookCommand() : Command("") {}  // the most derived class names the command
};

}  // namespace quenzo
