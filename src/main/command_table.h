#pragma once
// The built-in commands, keyed by the word after "--" on the command line.

#include <memory>
#include <optional>
#include <string>

#include "main/command.h"

namespace quenzo {

// The command for a key ("help", "gui", "convert-notebook", ...), or null
// when the key names no command.
std::unique_ptr<Command> make_command(const std::string& key, std::optional<std::string> pwd = std::nullopt);

bool is_command_key(const std::string& key);

// Enters the commands of the plugins that have one ("--plugin KEY") into
// the table of built-in plugins, which must be filled already. Once per
// process; later calls do nothing.
void register_plugin_commands();

}  // namespace quenzo
