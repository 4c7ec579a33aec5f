// The find bar and the find-and-replace dialog over a real text view: the
// search as the user types, the error look, marks cleared on hide and on
// close, and replacing one match after the other.

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <stdexcept>

#include "base/log.h"
#include "buffer_setup.h"
#include "gui/pageview/findbar.h"
#include "gui/pageview/textview.h"
#include "notebook/main_loop.h"

namespace quenzo::gui {
namespace {

// Drives the find bar and the find-and-replace dialog over a text view in a real window, and reads
// the outcome from the buffer's selection, its find tags and the state of the widgets. A test
// calls load() first, since the fixture starts without a buffer. Setting the entry's text already
// runs a search, so selections are often checked straight after it. The dialog tests reuse the
// bar's fixture, while the lifetime test owns its view in order to destroy it. tag_anywhere()
// tests the first character by itself, because forward_to_tag_toggle() does not report a toggle at
// its own starting position.
bool tag_anywhere(const Glib::RefPtr<TextBuffer>& buffer, const Glib::RefPtr<Gtk::TextTag>& tag) {
    auto iter = buffer->begin();
    return iter.has_tag(tag) || iter.forward_to_tag_toggle(tag);
}

bool has_error_look(Gtk::Widget& widget) { return widget.get_style_context()->has_class(GTK_STYLE_CLASS_ERROR); }

class FindBarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }

    FindBarTest() : box(Gtk::ORIENTATION_VERTICAL), bar(view) {
        box.pack_start(view, true, true);
        box.pack_start(bar, false, false);
        window.add(box);
        window.set_default_size(600, 300);
        // Shows the window and the view but not the bar, which ignores its parent's show_all();
        // tests that need it visible call bar.show().
        window.show_all();
    }

    // A second call swaps the view's buffer, as a page change does, while the text in the bar
    // stays.
    void load(const std::string& text) {
        buffer = load_wiki(text);
        buffer->set_modified(false);
        view.set_buffer(buffer);
        buffer->place_cursor(buffer->begin());
    }
    std::pair<int, int> selection() const {
        Gtk::TextBuffer::iterator start, end;
        buffer->get_selection_bounds(start, end);
        return {start.get_offset(), end.get_offset()};
    }
    bool match_marked() const { return tag_anywhere(buffer, buffer->find_match_tag()); }
    bool highlighted() const { return tag_anywhere(buffer, buffer->find_highlight_tag()); }
    // Also checks that the two buttons agree, so a test may ask about either through this one
    // value.
    bool buttons_sensitive() const {
        EXPECT_EQ(bar.next_button.get_sensitive(), bar.previous_button.get_sensitive());
        return bar.next_button.get_sensitive();
    }
    // Handles the events already waiting and returns; iteration(false) does not block for new
    // ones.
    static void flush() {
        while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    }
    // The action bar slides out before it is hidden.
    bool wait_hidden() {
        return quenzo::testing::run_main_loop_until([this] { return !bar.get_visible(); });
    }

    Gtk::Window window;
    Gtk::Box box;
    // Declared before the bar, whose constructor takes it: members are built in this order, so the
    // view must stay first.
    TextView view;
    FindBar bar;
    Glib::RefPtr<TextBuffer> buffer;
};

TEST_F(FindBarTest, TypingGrowsTheMatchInPlaceAndAMissShowsTheErrorLook) {
    load("one foo two foobar\n");
    bar.show();
    EXPECT_FALSE(buttons_sensitive()) << "nothing to find yet";
    for (const char* typed : {"f", "fo", "foo"}) {
        bar.find_entry.set_text(typed);
        // The matches grow from 4..5 over 4..6 to 4..7. Each longer text is searched from the
        // start of the current match, so the selection does not jump on to "foobar" at 12.
        EXPECT_EQ(selection(), std::make_pair(4, 4 + int(std::string(typed).size()))) << typed;
        EXPECT_TRUE(match_marked()) << typed;
        EXPECT_TRUE(buttons_sensitive()) << typed;
        EXPECT_FALSE(has_error_look(bar.find_entry)) << typed;
    }
    // No word continues "foo" with an "x". The miss removes the match tag but leaves the selection
    // at 4..7, so the user's place in the text is kept.
    bar.find_entry.set_text("foox");
    EXPECT_TRUE(has_error_look(bar.find_entry));
    EXPECT_FALSE(bar.find_entry.get_input_valid());
    EXPECT_FALSE(buttons_sensitive());
    EXPECT_FALSE(match_marked()) << "the earlier match mark is gone";
    EXPECT_EQ(selection(), std::make_pair(4, 7)) << "cursor and selection stay";

    // An empty entry is a neutral state: no error look, yet the buttons stay off as there is
    // nothing to search for.
    bar.find_entry.set_text("");
    EXPECT_FALSE(has_error_look(bar.find_entry));
    EXPECT_TRUE(bar.find_entry.get_input_valid());
    EXPECT_FALSE(buttons_sensitive());
    EXPECT_FALSE(match_marked());
}

TEST_F(FindBarTest, BlanksAndOptionsMakeTheQuery) {
    load("x\n");
    bar.find_entry.set_text(" Foo ");
    bar.case_option_checkbox.set_active(true);
    bar.regex_option_checkbox.set_active(true);
    FindQuery query = bar.get_query();
    EXPECT_EQ(query.string, " Foo ") << "blanks typed around the text stay";
    EXPECT_TRUE(query.flags.has(SEARCH_CASE_SENSITIVE));
    EXPECT_TRUE(query.flags.has(SEARCH_REGEX));
    EXPECT_FALSE(query.flags.has(SEARCH_WHOLE_WORD));

    // Works in the other direction and also unticks what the query lacks: case and regex were on
    // above and go off here.
    bar.set_query(FindQuery("bar", SEARCH_WHOLE_WORD));
    EXPECT_EQ(bar.find_entry.get_text(), "bar");
    EXPECT_FALSE(bar.case_option_checkbox.get_active());
    EXPECT_TRUE(bar.word_option_checkbox.get_active());
    EXPECT_FALSE(bar.regex_option_checkbox.get_active());
}

TEST_F(FindBarTest, AnOptionChangeSearchesAgain) {
    load("Abc abc\n");
    bar.find_entry.set_text("abc");
    EXPECT_EQ(selection(), std::make_pair(0, 3));
    // Without the option "abc" matches "Abc" at 0; ticking it starts a new search at once, which
    // only the word at 4 satisfies.
    bar.case_option_checkbox.set_active(true);
    EXPECT_EQ(selection(), std::make_pair(4, 7));
}

TEST_F(FindBarTest, ABadPatternChangesNothingAndIsLogged) {
    load("a (b) c\n");
    // As plain text the bracket is an ordinary character, so "(b" matches at 2..4.
    bar.find_entry.set_text("(b");
    EXPECT_EQ(selection(), std::make_pair(2, 4));
    LogCapture capture;
    // As a regular expression "(b" has an unclosed group and no query can be built. The bar logs
    // this and stops before touching marks, buttons or selection. The capture above must exist by
    // now to see the warning.
    bar.regex_option_checkbox.set_active(true);
    EXPECT_TRUE(capture.contains("(b", LogLevel::Warning));
    EXPECT_TRUE(match_marked()) << "no marks cleared";
    EXPECT_TRUE(buttons_sensitive());
    EXPECT_FALSE(has_error_look(bar.find_entry));
    // get_query() passes the error on to its caller, while the bar's own find_next() deals with
    // it.
    EXPECT_THROW(bar.get_query(), RegexError);
    bar.find_next();  // stops at the query, without a failure
    EXPECT_EQ(selection(), std::make_pair(2, 4));
}

TEST_F(FindBarTest, NextAndPreviousWalkAndWrap) {
    load("ab ab ab\n");
    bar.find_entry.set_text("ab");
    EXPECT_EQ(selection(), std::make_pair(0, 2));
    bar.next_button.clicked();
    EXPECT_EQ(selection(), std::make_pair(3, 5));
    // The matches are at 0, 3 and 6, so these two clicks go from 3 to 6 and then round to 0.
    bar.next_button.clicked();
    bar.next_button.clicked();
    EXPECT_EQ(selection(), std::make_pair(0, 2)) << "wraps to the start";
    bar.previous_button.clicked();
    EXPECT_EQ(selection(), std::make_pair(6, 8)) << "wraps to the end";
    EXPECT_TRUE(buttons_sensitive());
}

TEST_F(FindBarTest, HighlightMarksEveryMatchAndItsBoxClearsThem) {
    load("ab x ab x ab\n");
    // Offset 2 is just behind the first "ab", so the selected match is the one at 5, while the
    // highlight covers the others too.
    buffer->place_cursor(buffer->get_iter_at_offset(2));
    bar.highlight_checkbox.set_active(true);
    bar.find_entry.set_text("ab");
    EXPECT_TRUE(highlighted());
    EXPECT_EQ(selection(), std::make_pair(5, 7)) << "the first match from the cursor is selected";
    // Unticking the box removes the tag of the current match as well as the highlights.
    bar.highlight_checkbox.set_active(false);
    EXPECT_FALSE(highlighted());
    EXPECT_FALSE(match_marked());
}

TEST_F(FindBarTest, HidingClearsEveryMarkAndGivesTheFocusToTheText) {
    load("ab x ab\n");
    bar.show();
    bar.grab_focus();
    EXPECT_TRUE(bar.find_entry.is_focus());
    // The second argument asks for highlighting and also ticks the bar's check box.
    bar.find(FindQuery("ab"), true);
    EXPECT_TRUE(highlighted());
    EXPECT_TRUE(bar.highlight_checkbox.get_active());
    EXPECT_TRUE(match_marked() || highlighted());

    int hidden = 0;
    bar.signal_hide().connect([&] { ++hidden; });
    bar.hide();
    EXPECT_FALSE(highlighted());
    EXPECT_FALSE(match_marked());
    // Checked before waiting for the bar to disappear: the focus moves within hide() itself.
    EXPECT_TRUE(view.is_focus());
    wait_hidden();
    EXPECT_FALSE(bar.get_visible());
    EXPECT_EQ(hidden, 1) << "the page view shows its edit bar on this";

    window.show_all();
    EXPECT_FALSE(bar.get_visible()) << "showing the parent's children does not reveal it";
}

TEST_F(FindBarTest, HidesAtOnceAlsoWithAnimations) {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean animations = FALSE;
    // The setting is shared by the whole process, so the old value is kept and put back at the end
    // for the tests that follow.
    g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
    g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
    load("ab ab\n");
    bar.show();
    flush();
    std::vector<bool> visible_on_hide;
    // Records the visibility at the moment of the signal, since a handler may act on it; checking
    // only afterwards would miss a bar still visible then.
    bar.signal_hide().connect([&] { visible_on_hide.push_back(bar.get_visible()); });
    bar.hide();
    EXPECT_FALSE(bar.get_visible()) << "no slide-out";
    EXPECT_EQ(visible_on_hide, std::vector<bool>{false}) << "what the page view sees on \"hide\"";
    bar.find_entry.set_text("ab");
    // Offset 1 is inside the first "ab", so the search that show() runs finds the one at 3.
    buffer->place_cursor(buffer->get_iter_at_offset(1));
    bar.show();  // at once again
    EXPECT_TRUE(bar.get_visible());
    EXPECT_EQ(selection(), std::make_pair(3, 5));
    g_object_set(settings, "gtk-enable-animations", animations, nullptr);
}

TEST_F(FindBarTest, ShowingSearchesAtTheCursorOnlyWhenHidden) {
    load("ab ab\n");
    bar.find_entry.set_text("ab");
    buffer->place_cursor(buffer->get_iter_at_offset(1));
    bar.show();
    EXPECT_TRUE(bar.get_visible());
    EXPECT_EQ(selection(), std::make_pair(3, 5));

    // If the second show() searched, it would select 0..2; the bare cursor at 0 proves that it did
    // not.
    buffer->place_cursor(buffer->begin());
    bar.show();
    EXPECT_EQ(selection(), std::make_pair(0, 0)) << "a visible bar runs no search";
}

TEST_F(FindBarTest, TheSelectionOrTheWordAtTheCursorBecomesTheQuery) {
    load("alpha beta\ngamma   delta\n");
    buffer->place_cursor(buffer->get_iter_at_offset(7));
    EXPECT_TRUE(bar.set_query_from_selection());
    EXPECT_EQ(bar.find_entry.get_text(), "beta");
    EXPECT_EQ(selection(), std::make_pair(6, 10)) << "the word is selected";

    // The range runs from "beta" over the line break and the three blanks to the final newline.
    // Each run of blanks becomes one space, and the newline at the end is dropped.
    buffer->select_range(buffer->get_iter_at_offset(6), buffer->get_iter_at_offset(25));
    EXPECT_TRUE(bar.set_query_from_selection());
    EXPECT_EQ(bar.find_entry.get_text(), "beta gamma delta") << "blanks and line breaks collapse";

    bar.find_entry.set_text("kept");
    // There is no word at the end of the text, so the call returns false and leaves the entry as
    // it was.
    buffer->place_cursor(buffer->end());
    EXPECT_FALSE(bar.set_query_from_selection());
    EXPECT_EQ(bar.find_entry.get_text(), "kept");
}

TEST_F(FindBarTest, APageChangeSearchesTheNewBuffer) {
    load("old text\n");
    bar.find_entry.set_text("text");
    EXPECT_TRUE(bar.find_entry.get_input_valid());
    load("new words with text\n");
    // The entry still holds "text", and the search has to run in the buffer the view shows now,
    // where the word starts at 15.
    bar.find_next();
    EXPECT_EQ(selection(), std::make_pair(15, 19));
}

// ---- the dialog

class FindAndReplaceDialogTest : public FindBarTest {};

TEST_F(FindAndReplaceDialogTest, ReplaceWalksThroughTheMatches) {
    load("a x a x a\n");
    FindAndReplaceDialog dialog(&view, view);
    dialog.set_input(ValueMap{{"query", "a"}, {"replacement", "bb"}});
    EXPECT_EQ(dialog.find_entry.get_text(), "a");
    EXPECT_EQ(dialog.replace_entry.get_text(), "bb");
    EXPECT_EQ(selection(), std::make_pair(0, 1)) << "typing the query searched";

    // The "a" at 0 becomes "bb", which moves the next "a" from 4 to 5. The dialog then selects it,
    // so repeated calls walk through the page.
    dialog.replace();
    EXPECT_EQ(buffer->get_text(), "bb x a x a\n");
    EXPECT_EQ(selection(), std::make_pair(5, 6)) << "the next match is shown";
    dialog.replace();
    EXPECT_EQ(buffer->get_text(), "bb x bb x a\n");

    // Moving the cursor ends the active match, so the following replace() has nothing it may
    // change.
    buffer->place_cursor(buffer->begin());
    dialog.replace();
    EXPECT_EQ(buffer->get_text(), "bb x bb x a\n") << "no match at the cursor: nothing replaced";

    dialog.replace_all();
    EXPECT_EQ(buffer->get_text(), "bb x bb x bb\n");
    // Inputs go by the names "query" and "replacement"; another key throws instead of being
    // ignored.
    EXPECT_THROW(dialog.set_input("find", Value("x")), std::invalid_argument);
}

TEST_F(FindAndReplaceDialogTest, ClosingClearsTheMarks) {
    load("ab ab\n");
    auto& dialog = Dialog::unique<FindAndReplaceDialog>(&view, &view, view);
    dialog.present();
    dialog.find(FindQuery("ab"), true);
    EXPECT_TRUE(highlighted());
    EXPECT_EQ(&Dialog::unique<FindAndReplaceDialog>(&view, &view, view), &dialog) << "one per page view";

    dialog.response(Gtk::RESPONSE_OK);  // the Close button
    EXPECT_TRUE(dialog.destroyed());
    EXPECT_FALSE(highlighted());
    EXPECT_FALSE(match_marked());
}

TEST(FindAndReplaceDialogLifetime, ADestroyedViewClosesTheDialog) {
    init_buffer_tests();
    // Held by pointer, so the view can be destroyed while the dialog still exists.
    auto view = std::make_unique<TextView>();
    view->set_buffer(load_wiki("ab\n"));
    FindAndReplaceDialog dialog(nullptr, *view);
    dialog.present();
    view.reset();
    EXPECT_TRUE(dialog.destroyed());
    // The dialog must drop its reference to the view on closing, or the calls below would reach a
    // destroyed widget.
    EXPECT_EQ(dialog.textview(), nullptr);
    dialog.find_next();  // inert, no crash
    dialog.replace_all();
}

}  // namespace
}  // namespace quenzo::gui
