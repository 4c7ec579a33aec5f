// Makes the page view's find bar and edit bar. Until the full bars exist
// the find bar is a plain entry that finds in the page, and there is no
// edit bar.

#include <gtkmm/actionbar.h>
#include <gtkmm/entry.h>

#include "gui/pageview/pageview.h"

namespace quenzo::gui {

namespace {

// Searches the page for the text in an entry and scrolls to the insert mark when the buffer
// reports a match. Stepping to the next or previous match builds its query from the entry and the
// flags kept from the last find() call, then runs it on the text view's current buffer, if there
// is one. The text view is held by reference and must outlive the bar.
class BasicFindBar : public PageViewFindBar {
public:
    explicit BasicFindBar(TextView& textview) : textview_(textview) {
        entry_.set_width_chars(30);
        bar_.pack_start(entry_);
        entry_.signal_activate().connect([this] { find_next(); });
    }

    Gtk::Widget& widget() override { return bar_; }

    void show_bar() override {
        if (bar_.get_visible()) return;
        // Must come before show_all(), which GTK ignores on a widget that has no-show-all set.
        bar_.set_no_show_all(false);
        bar_.show_all();
    }
    void hide_bar() override {
        bar_.hide();
        // Keeps a later show_all() on a parent from bringing the hidden bar back.
        bar_.set_no_show_all(true);
        if (auto buffer = textview_.get_textbuffer()) buffer->find().find_clear();
        textview_.grab_focus();
    }
    void grab_focus() override { entry_.grab_focus(); }
    bool set_query_from_selection() override {
        auto buffer = textview_.get_textbuffer();
        Gtk::TextBuffer::iterator start, end;
        // A selection that spans lines is refused like an empty one, and the entry keeps its text.
        if (!buffer || !buffer->get_selection_bounds(start, end) || start.get_line() != end.get_line()) return false;
        entry_.set_text(buffer->get_text(start, end, false));
        return true;
    }
    void find(const FindQuery& query, bool highlight) override {
        entry_.set_text(query.string);
        // The entry holds only text, so the flags are kept apart for get_query().
        flags_ = query.flags;
        auto buffer = textview_.get_textbuffer();
        if (!buffer) return;
        if (highlight) buffer->find().find_highlight_all(query);
        if (buffer->find().find_next(query)) textview_.scroll_to(buffer->get_insert(), SCROLL_TO_MARK_MARGIN);
    }
    void find_next() override {
        auto buffer = textview_.get_textbuffer();
        if (buffer && buffer->find().find_next(get_query()))
            textview_.scroll_to(buffer->get_insert(), SCROLL_TO_MARK_MARGIN);
    }
    void find_previous() override {
        auto buffer = textview_.get_textbuffer();
        if (buffer && buffer->find().find_previous(get_query()))
            textview_.scroll_to(buffer->get_insert(), SCROLL_TO_MARK_MARGIN);
    }
    FindQuery get_query() override { return FindQuery(entry_.get_text(), flags_); }

private:
    TextView& textview_;
    Gtk::ActionBar bar_;
    Gtk::Entry entry_;
    SearchFlag flags_ = {};
};

}  // namespace

std::unique_ptr<PageViewFindBar> create_pageview_find_bar(TextView& textview) {
    return std::make_unique<BasicFindBar>(textview);
}

Gtk::Widget* create_pageview_edit_bar(PageView&) { return nullptr; }

}  // namespace quenzo::gui
