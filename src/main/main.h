#pragma once
// Running one command line: choosing the command, parsing its options and
// running it here or in the GUI application.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/command.h"

namespace quenzo {

class GtkCommand;

// Picks the command from the first word ("--export", "-v", "-h", "--plugin
// KEY", or none for the GUI), parses the other words as its options and
// replaces it by the help command when "--help" is given. `args` excludes
// the program path. Throws UsageError or OptionError.
std::unique_ptr<Command> build_command(std::vector<std::string> args, std::optional<std::string> pwd = std::nullopt);

// Runs the whole command line (program path first) and returns the exit
// status. Failures propagate to the caller.
int main(const std::vector<std::string>& argv);

// Finds the command of a plugin: returns it named after the key, or null
// when the plugin defines none; throws when there is no such plugin or it
// fails to load. The built-in plugin table serves unless a replacement is
// set (tests use that).
using PluginCommandFactory = std::function<std::unique_ptr<Command>(const std::string& key, const std::string& pwd)>;
void set_plugin_command_factory(PluginCommandFactory factory);

// Runs a GUI-process command in the GUI application; `argv` is the program
// path followed by the words that handle_local_commandline() returned.
// Returns the exit status. Set by the GUI; without it such commands run in
// this process like any other. Without a terminal, output and log records
// go to the log file before the runner is called.
using GtkApplicationRunner = std::function<int(GtkCommand& command, const std::vector<std::string>& argv)>;
void set_gtk_application_runner(GtkApplicationRunner runner);

}  // namespace quenzo
