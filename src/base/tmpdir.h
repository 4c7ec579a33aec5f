#pragma once
// The per-process temporary folder: "quenzo-" plus a unique part in the
// system's temporary folder, made private to the user on first use. It holds
// working files (the MHTML export's working folder, temporary files of
// tools) that no other process needs, so it goes away with the process: at
// exit, on errors and on the signals that end a command, so that runs do
// not pile folders up in the system's temporary folder.

#include <string>

namespace quenzo {

// Creates the folder on the first call (thread-safe) and returns its path.
// Throws Error when it cannot be created.
const std::string& process_tmpdir();

// Removes the folder with everything in it, when it was created; nothing
// happens otherwise. Runs at exit by itself. Safe to call from a signal
// handler, so that an interrupted command cleans up as well; after it,
// nothing may use the folder any more.
void remove_process_tmpdir() noexcept;

// Removes the folder at `path` and everything below it, without following
// symbolic links; safe to call from a signal handler. False when something
// could not be removed.
bool remove_tree_signal_safe(const char* path) noexcept;

}  // namespace quenzo
