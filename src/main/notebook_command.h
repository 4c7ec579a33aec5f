#pragma once
// The base of every command that acts on a notebook: its first argument is
// "NOTEBOOK" or "[NOTEBOOK]", optionally followed by a page argument
// ("PAGE", "[PAGE]", "PAGE_LINK" or "[PAGE_LINK]").

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "main/command.h"
#include "notebook/info.h"
#include "notebook/path.h"

namespace quenzo {

class Notebook;

// The notebook named on the command line cannot be found.
QUENZO_DECLARE_ERROR(NotebookLookupError, Error, "Could not find the file or folder for this notebook");

class NotebookCommand : public virtual Command {
public:
    // (notebook, page link): a notebook argument holding a path separator
    // is a path (relative to pwd()) or a URL, any other text the name of a
    // known notebook or else of a folder in pwd(); both absent when an
    // optional notebook argument was not given. A page argument ":" means
    // no page. UsageError or NotebookLookupError.
    std::pair<NotebookInfoPtr, std::optional<HRef>> get_notebook_argument() const;

    // The default of the known notebooks, else the only one; null when the
    // list names no default and holds more or fewer than one.
    NotebookInfoPtr get_default_or_only_notebook() const;

    // Opens the notebook (for an optional notebook argument not given, the
    // default or only known notebook) with its index. With
    // `ensure_uptodate` the index is checked against the files on disk and
    // updated first, so that edits made while the program was not running
    // are seen; an index that cannot be written is read as it is (see
    // update_index_to_read). The page link is the argument's, else the one
    // the location named.
    std::pair<std::shared_ptr<Notebook>, std::optional<HRef>> build_notebook(bool ensure_uptodate = true) const;

protected:
    NotebookCommand() : Command("") {}  // the most derived class names the command
};

// The index update before a command that then only reads (serving,
// exporting) reads the whole index and parses every page that changed:
// what it leaves in SQLite's page cache and in freed heap that malloc keeps
// is in proportion to the notebook, not to what the command does next.
// Gives it back and keeps a small cache: the reads that follow are look-ups
// of a few rows each, which the system's file cache answers as well.
void release_update_memory(Notebook& notebook);

// Runs `update` of the index before a command reads it. Where the index
// cannot be written (a full disk, a folder without write access, another
// program that keeps it locked) the command works from what it holds,
// which may miss the latest changes, and says so in one line; other
// failures pass on.
void update_index_to_read(const std::function<void()>& update);

}  // namespace quenzo
