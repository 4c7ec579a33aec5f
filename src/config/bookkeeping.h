#pragma once
// Files the program writes for itself rather than for the user's pages:
// the state file of a notebook (window, history, plugin state), the
// preferences, the key bindings, the list of notebooks. A write of one of
// them that fails (a full disk, a read-only folder) must stop nothing the
// user does: it goes through a BookkeepingWrites, which notes the failure
// in words (what could not be saved, why, what to do) and announces it
// once; whoever follows the record (a window's notice) tells the user. The
// next write of that file that goes through takes the note back. Nothing
// typed is lost meanwhile, only what the file would have remembered, and
// the file is written again with its next change.
//
//   notebook.bookkeeping().write(file.path(), tr("the home page of this notebook"), [&] { ... });
//
// One record per place: bookkeeping_writes() for the user's configuration
// folder, one per notebook for its own files (Notebook::bookkeeping()).
// Writes of INIConfigFile go through one when it is given one.
//
// A record belongs to the thread that made it (the main thread): a write
// through it on another thread (the list of notebooks refreshed while a
// server thread resolves a link) fails soft as well, but is only logged.

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "signals/signals.h"

namespace quenzo {

// A file that could not be written, in words.
struct BookkeepingFailure {
    std::string file;
    // What the file keeps, to stand in a sentence: "the key bindings".
    std::string what;
    // "Could not save the key bindings: the disk is full"
    std::string msg;
    // What to do, what it means, and the file.
    std::string description;
};

// Signal: "changed" () a file could no longer be written, or can be again.
class BookkeepingWrites : public SignalEmitter {
    QUENZO_SIGNALS(BookkeepingWrites)
public:
    // Runs `write`, which writes `file`. A failure of the file system is
    // noted and gives false; any other failure (a fault) passes on.
    bool write(const std::string& file, std::string_view what, const std::function<void()>& write);

    // The files that cannot be written now, the first failure first.
    const std::vector<BookkeepingFailure>& failures() const { return failures_; }

private:
    void note_failure(const std::string& file, std::string_view what, std::exception_ptr failure);
    std::vector<BookkeepingFailure>::iterator held_for(const std::string& file);

    std::thread::id owner_ = std::this_thread::get_id();
    std::vector<BookkeepingFailure> failures_;
};

// The record of the files in the user's configuration folder.
BookkeepingWrites& bookkeeping_writes();

}  // namespace quenzo
