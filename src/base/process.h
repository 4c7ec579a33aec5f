#pragma once
// Process-wide values that the launcher sets once at start and everything
// else only reads: the version, the program's own path and the log file.

#include <optional>
#include <string>

namespace quenzo {

inline constexpr const char* QUENZO_VERSION = "0.77.2";

// Absolute path of the program as started; empty until the launcher sets it.
// The base folders look for a "data" folder beside it, the GUI starts new
// processes through it.
const std::string& quenzo_executable();
void set_quenzo_executable(std::string path);

// Path of "quenzo.log" when log records go to a file because no terminal is
// attached; absent otherwise.
const std::optional<std::string>& debug_log_file();
void set_debug_log_file(std::optional<std::string> path);

}  // namespace quenzo
