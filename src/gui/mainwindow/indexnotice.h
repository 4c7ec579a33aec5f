#pragma once
// The one message a window gives while the index of its notebook cannot be
// written (a full disk, a folder without write access, another program
// that keeps the index locked): a bar above the page that says so in words
// and what to do, shown from the first write that fails to the first that
// goes through again. Saving and opening pages go on meanwhile, without a
// dialog for each: the page files are the truth, and the index catches up
// by itself (Index::write_failure()).

#include <string>

#include "gui/widgets.h"
#include "signals/signals.h"

namespace quenzo {
class Index;
}

namespace quenzo::gui {

class IndexNotice : public NoticeBar {
public:
    // Follows `index`, which must outlive it.
    explicit IndexNotice(Index& index);

    // The text shown, empty while hidden.
    std::string text() const;

private:
    void update();

    Index& index_;
    ScopedConnection connection_;
};

}  // namespace quenzo::gui
