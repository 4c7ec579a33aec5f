#pragma once
// The one message a window gives while files it writes for itself cannot
// be written: the index of its notebook (a full disk, a folder without
// write access, another program that keeps the index locked), and the
// files it keeps its bookkeeping in (the notebook's state file, the
// preferences, the key bindings, the list of notebooks). A bar above the
// page says so in words and what to do, shown from the first write that
// fails to the first that goes through again; with several, the first
// failure is told in full and each other in a line. Saving and opening
// pages, and closing, go on meanwhile, without a dialog for each: the page
// files are the truth, the index catches up by itself
// (Index::write_failure()), and the bookkeeping is written again with its
// next change (BookkeepingWrites).

#include <string>

#include "gui/widgets.h"
#include "signals/signals.h"

namespace quenzo {
class BookkeepingWrites;
class Index;
}  // namespace quenzo

namespace quenzo::gui {

class WriteFailureNotice : public NoticeBar {
public:
    // Follows the index (none for a notebook without one), the notebook's
    // own record and the user's; each must outlive it.
    WriteFailureNotice(Index* index, BookkeepingWrites& notebook, BookkeepingWrites& user);

    // The text shown, empty while hidden.
    std::string text() const;

private:
    void update();

    Index* index_;
    BookkeepingWrites& notebook_;
    BookkeepingWrites& user_;
    ScopedConnection index_connection_;
    ScopedConnection notebook_connection_;
    ScopedConnection user_connection_;
};

}  // namespace quenzo::gui
