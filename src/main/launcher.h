#pragma once
// Process start-up: environment file, data folders, logging, locale and
// message catalogs, home and user variables; then the command line runs
// and its outcome becomes the exit status.

#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/log.h"

namespace quenzo {

// The whole start-up; returns the exit status.
int launch(int argc, char** argv);

// The program's absolute path from the first word of its command line: made
// absolute against the working folder, or found in PATH when it has no "/".
std::string find_executable(const std::string& argv0);

// The folder that holds the program's own resources: the folder of the
// program file, symbolic links followed.
std::string find_install_folder(const std::string& executable);

// Appends the folders "share" and "_internal/share" of the install folder,
// those that exist, to XDG_DATA_DIRS.
void add_install_data_dirs(const std::string& install_folder);

// The data folder of the prefix the program is installed in (the "share"
// of "/usr" for "/usr/bin/quenzo", found relative to the install folder),
// when it holds the program's "quenzo" folder and XDG_DATA_DIRS does not
// name it yet: it goes first in XDG_DATA_DIRS, so that a tree installed
// under any prefix finds its own data. An unset XDG_DATA_DIRS stands for
// its defaults, which stay after it: the toolkit reads the variable too.
void add_prefix_data_dir(const std::string& install_folder);

// The editor's module: "quenzo-gui.so" beside the program, as in the build
// folder, else in the installation's library folder found relative to the
// install folder; the latter also when neither exists, so that a failure to
// load it names the place it belongs.
std::string find_gui_module(const std::string& install_folder);

// Whether standard output and standard error are both terminals.
bool has_terminal();

// For the GUI started without a terminal (from a desktop menu): its log
// records, and whatever libraries print on standard output and error, go to
// "quenzo.log" in the per-process temporary folder, which "View Debug Log"
// shows. Returns that file's path; nothing happens with a terminal. Commands
// never call it: their messages stay on standard error.
std::optional<std::string> log_to_file_without_terminal();

// Sends log records, standard output and standard error to the file at
// `path`, created empty, and records it as the debug log file. Error when
// the file cannot be created.
void log_to_file(const std::string& path);

// SIGINT ends the process with "Interrupt" on standard error and status 1;
// SIGTERM and SIGHUP end it as they would. Each removes the per-process
// temporary folder first.
void install_signal_handlers();

// DEBUG when "-D" or "--debug" stands anywhere among the arguments (program
// path excluded), else INFO for "-V" or "--verbose", else WARNING.
LogLevel log_level_from_args(const std::vector<std::string>& argv);

// Prints a failure of a command line on `err`: an option error after the
// program path and ": ", a usage error as its message, any other Error as
// its text, anything else as its own text.
void print_failure(const std::exception_ptr& failure, const std::string& program, std::ostream& err);

// Runs main() and turns a failure into its text on `err`: an option error
// after the program path and ": ", a usage error as its message, any other
// Error as its text, anything else as its own text. Returns the exit status.
int run_and_report(const std::vector<std::string>& argv, std::ostream& err);

}  // namespace quenzo
