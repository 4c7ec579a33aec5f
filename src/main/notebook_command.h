#pragma once
// The base of every command that acts on a notebook: its first argument is
// "NOTEBOOK" or "[NOTEBOOK]", optionally followed by a page argument
// ("PAGE", "[PAGE]", "PAGE_LINK" or "[PAGE_LINK]").

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "main/command.h"
#include "notebook/path.h"

namespace quenzo {

class Notebook;

// The notebook named on the command line cannot be found.
QUENZO_DECLARE_ERROR(NotebookLookupError, Error, "Could not find the file or folder for this notebook");

class NotebookCommand : public virtual Command {
public:
    // (notebook location, page link): the location is a path made absolute
    // against pwd(), a URI, or the location of a known notebook; both absent
    // when an optional notebook argument was not given. A page argument
    // ":" means no page. UsageError or NotebookLookupError.
    std::pair<std::optional<std::string>, std::optional<HRef>> get_notebook_argument() const;

    // Opens the notebook with its index. With `ensure_uptodate` the index is
    // checked against the files on disk and updated first, so that edits
    // made while the program was not running are seen. The page link is the
    // argument's, else the one the location named.
    std::pair<std::shared_ptr<Notebook>, std::optional<HRef>> build_notebook(bool ensure_uptodate = true) const;

protected:
    NotebookCommand() : Command("") {}  // the most derived class names the command
};

}  // namespace quenzo
