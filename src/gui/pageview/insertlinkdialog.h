#pragma once
// Makes a link at the cursor, turns the selected text into one, or edits
// the link under the cursor. The link text follows the target while the
// user has not typed a text of their own, and page links can be written by
// their short name (the last part of the page name).
//
//   InsertLinkDialog(window, buffer, notebook, page.path()).run();
//
// Taking the starting point changes the buffer's selection (the link or
// word under the cursor gets selected); that selection stays when the
// dialog is cancelled.

#include <memory>
#include <optional>
#include <string>

#include "gui/dialog.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/path.h"

namespace quenzo::gui {

class LinkEntry;

// The short name of a page link ("Page" for "A:B:Page", with "#anchor"
// kept); nullopt for text that is no valid page link.
std::optional<std::string> short_link_name(const std::string& target);

// Whether a notebook prefers short link names, as its "Notebook" section
// says; the default of the dialogs' own "short_links" keys.
bool notebook_prefers_short_links(const Notebook& notebook);

class InsertLinkDialog : public Dialog {
public:
    InsertLinkDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer, std::shared_ptr<Notebook> notebook,
                     Path path);

    // The link text that belongs to a target under the current choice of
    // short names.
    std::string derived_text(const std::string& target) const;

protected:
    bool do_response_ok() override;

private:
    struct StartingPoint {
        std::string target;
        std::string text;
        std::optional<std::pair<int, int>> selection;
        bool selected_text = false;
    };
    static StartingPoint take_starting_point(TextBuffer& buffer);
    LinkEntry& link_entry() const;
    bool short_links() const;
    void on_href_changed();
    void on_text_changed();

    Glib::RefPtr<TextBuffer> buffer_;
    std::shared_ptr<Notebook> notebook_of_page_;
    Path path_;
    StartingPoint start_;
    std::string derived_;
    bool copy_ = false;
};

}  // namespace quenzo::gui
