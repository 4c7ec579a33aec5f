#pragma once
// Moves the selected text of a page to the end of another page, new or
// existing, so that notes can be reorganised; it can leave a link to that
// page where the text was and open the page afterwards. Links in the moved
// text are rewritten to work from their new place, and images stored with
// the current page are copied along.
//
//   MoveTextDialog(window, buffer, notebook, page,
//                  [&](const Path& path) { navigation.open_page(path); }).run();
//
// The other page is written to disk before the text leaves the current
// page, so a failure loses nothing. The selected range is held in marks, so
// it stays right whatever happens to the buffer while the dialog is open.

#include <functional>
#include <memory>

#include "gui/dialog.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/page.h"

namespace quenzo::gui {

class PageEntry;

class MoveTextDialog : public Dialog {
public:
    using OpenPage = std::function<void(const Path& path)>;

    // The buffer must have a selection. `open_page` shows a page in the
    // window (the navigation model's open_page).
    MoveTextDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer, std::shared_ptr<Notebook> notebook,
                   PagePtr page, OpenPage open_page);
    ~MoveTextDialog() override;

    // Keeps "short_links" sensitive only while "link" is on.
    void on_link_changed();

protected:
    bool do_response_ok() override;

private:
    PageEntry& page_entry() const;

    Glib::RefPtr<TextBuffer> buffer_;
    std::shared_ptr<Notebook> notebook_of_page_;
    PagePtr page_;
    OpenPage open_page_;
    Glib::RefPtr<Gtk::TextMark> start_;
    Glib::RefPtr<Gtk::TextMark> end_;
};

}  // namespace quenzo::gui
