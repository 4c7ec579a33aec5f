#pragma once
// The per-process temporary folder: "quenzo-" plus a unique part in the
// system's temporary folder, made private to the user on first use. It is
// never removed, so that the log file and other left-overs can be inspected
// after the process ends.

#include <string>

namespace quenzo {

// Creates the folder on the first call (thread-safe) and returns its path.
// Throws Error when it cannot be created.
const std::string& process_tmpdir();

}  // namespace quenzo
