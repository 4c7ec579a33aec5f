#pragma once
// The two faces of find in the editor: the find bar below the page text,
// which searches as the user types, and the non-modal find-and-replace
// dialog. Both take the find text and its options from the same controls
// and drive the same find operations of the buffer the text view shows, so
// that part lives once, in FindWidget; the bar and the dialog only lay the
// controls out and add what is theirs (hiding and clearing the marks, the
// replace entry and its buttons).
//
// Every operation acts on the buffer the view shows at that moment, so a
// page change needs no re-wiring. Find marks are display only; hiding the
// bar or closing the dialog clears them.
//
// Main thread only.

#include <gtkmm/actionbar.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/label.h>

#include <optional>
#include <string>

#include "gui/dialog.h"
#include "gui/inputentry.h"
#include "gui/pageview/textview.h"
#include "gui/widgets.h"
#include "search/findquery.h"

namespace quenzo::gui {

class PageView;

class FindWidget {
public:
    explicit FindWidget(TextView& textview);
    virtual ~FindWidget();
    FindWidget(const FindWidget&) = delete;
    FindWidget& operator=(const FindWidget&) = delete;

    // The entry text, exactly as typed, with the flags of the option boxes.
    // RegexError for a bad pattern in regular-expression mode.
    FindQuery get_query() const;
    // Sets the entry and the option boxes; each change searches at once.
    void set_query(const FindQuery& query);
    // Takes the selection (or the word at the cursor, which it selects) as
    // the find text, blanks collapsed; false when there is neither.
    bool set_query_from_selection();
    // Sets the query and the Highlight box, then searches at the cursor.
    void find(const FindQuery& query, bool highlight = false);
    // The next or previous match, wrapping; the entry and buttons stay.
    void find_next();
    void find_previous();

    // The view searched; null once it was destroyed.
    TextView* textview() const { return textview_; }

    InputEntry find_entry;
    Gtk::Button next_button;
    Gtk::Button previous_button;
    Gtk::CheckButton case_option_checkbox;
    Gtk::CheckButton word_option_checkbox;
    Gtk::CheckButton regex_option_checkbox;
    Gtk::CheckButton highlight_checkbox;

protected:
    // The incremental search; true when a match was found. "Match at
    // cursor" lets the match at the cursor count again, so the match stays
    // in place while more letters are typed.
    bool on_find_entry_changed(bool match_at_cursor);
    void on_highlight_toggled();
    // The buffer of the view, or null.
    Glib::RefPtr<TextBuffer> buffer() const;
    // The query, or nothing after logging a bad pattern.
    std::optional<FindQuery> query_or_log() const;
    void scroll_to_cursor();
    // The view is being destroyed: the find widget turns inert.
    virtual void on_textview_destroyed() {}

private:
    TextView* textview_;
    gulong destroy_handler_ = 0;
};

class FindBar : public Gtk::ActionBar, public FindWidget {
public:
    explicit FindBar(TextView& textview);

    // Focus to the entry.
    void grab_focus();
    // Shows a hidden bar with its children and searches at the cursor; a
    // visible bar is left alone.
    void show();
    // Hides the bar (also from show_all of its parent), clears the find
    // marks and gives the focus back to the text.
    void hide();

private:
    Gtk::Label find_label_;
    IconButton close_button_;
};

class FindAndReplaceDialog : public Dialog, public FindWidget {
public:
    // One per page view: made through Dialog::unique and shown with
    // present().
    FindAndReplaceDialog(Gtk::Widget* parent, TextView& textview);

    // "query" sets the find text, "replacement" the replace text; any other
    // name is a value error (std::invalid_argument).
    void set_input(const ValueMap& values) override;
    using Dialog::set_input;

    // Replaces the match at the cursor, then shows the next one.
    void replace();
    void replace_all();

    InputEntry replace_entry;
    Gtk::ButtonBox bbox;

protected:
    // Closing clears the find marks.
    void on_response(int response_id) override;
    void on_textview_destroyed() override;

private:
    Gtk::Box hbox_;
    Gtk::Box vbox_;
    Gtk::Label find_label_;
    Gtk::Label replace_label_;
    Gtk::Button replace_button_;
    Gtk::Button replace_all_button_;
};

// What the page view's "show_find_and_replace" does: brings up the view's
// one dialog, presets the replacement when given, then finds the query, or
// takes the query of the visible find bar, or the selection.
FindAndReplaceDialog& show_find_and_replace_dialog(PageView& pageview, const std::optional<FindQuery>& query,
                                                   const std::optional<std::string>& replacement, bool highlight);

}  // namespace quenzo::gui
