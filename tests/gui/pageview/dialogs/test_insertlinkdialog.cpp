// Making and editing links: the starting point under the cursor, the text
// following the target, short names and the link inserted on OK.

#include <gtkmm/checkbutton.h>

#include "dialogs_fixture.h"
#include "gui/pageview/insertlinkdialog.h"

namespace quenzo::gui::testing {
namespace {

// Checks which target and text InsertLinkDialog starts with and what wiki text the page holds
// after a response. A test first sets up the page and the cursor or selection, and only then
// builds the dialog, because the fields are already filled from the buffer once the constructor
// returns. The steps handed to run act on the open dialog and end it with a response. text_of then
// gives the buffer as wiki text, so the brackets in the expected strings are markup and not
// characters of the buffer.
class InsertLinkTest : public PageDialogTest {
protected:
    // The cursor offset counts characters of the loaded buffer, where link markup is gone: in "See
    // [[Foo|the foo]] here" offset 6 is the "e" of "the". The page is written before its buffer is
    // asked for, so that the buffer starts with this text.
    Glib::RefPtr<TextBuffer> page_with(const std::string& text, int cursor) {
        write_page("A:P", text);
        open_window();
        auto buffer = buffer_of("A:P");
        buffer->place_cursor(buffer->get_iter_at_offset(cursor));
        return buffer;
    }
    static std::string input(InsertLinkDialog& dialog, const std::string& name) {
        return dialog.get_input(name).as_string();
    }
};

TEST_F(InsertLinkTest, TheCursorInALinkEditsTheWholeLink) {
    auto buffer = page_with("See [[Foo|the foo]] here\n", 6);
    InsertLinkDialog dialog(&inside, buffer, notebook, Path("A:P"));
    EXPECT_EQ(dialog.get_title(), "Edit Link");
    EXPECT_EQ(input(dialog, "href"), "Foo");
    EXPECT_EQ(input(dialog, "text"), "the foo");
    run(dialog, {[&] {
            dialog.set_input("href", "Bar");
            EXPECT_EQ(input(dialog, "text"), "the foo") << "a text of its own stays";
            dialog.response(Gtk::RESPONSE_OK);
        }});
    EXPECT_EQ(text_of(buffer), "See [[Bar|the foo]] here\n");
}

TEST_F(InsertLinkTest, AWordBecomesALinkAndKeepsItsText) {
    auto buffer = page_with("See word here\n", 6);
    InsertLinkDialog dialog(&inside, buffer, notebook, Path("A:P"));
    EXPECT_EQ(dialog.get_title(), "Edit Link");
    EXPECT_EQ(input(dialog, "href"), "word");
    EXPECT_EQ(input(dialog, "text"), "word");
    run(dialog, {[&] {
            // Target and text are equal at this point, but the text came from the page, so a new
            // target does not carry it along.
            dialog.set_input("href", "Target");
            EXPECT_EQ(input(dialog, "text"), "word");
            dialog.response(Gtk::RESPONSE_OK);
        }});
    EXPECT_EQ(text_of(buffer), "See [[Target|word]] here\n");
}

TEST_F(InsertLinkTest, WithNothingUnderTheCursorTheTextFollowsTheTarget) {
    auto buffer = page_with("See  here\n", 4);
    InsertLinkDialog dialog(&inside, buffer, notebook, Path("A:P"));
    EXPECT_EQ(dialog.get_title(), "Insert Link");
    EXPECT_EQ(input(dialog, "href"), "");
    auto& short_links = dynamic_cast<Gtk::CheckButton&>(*dialog.form()->widgets.at("short_links"));
    // The box is switched off explicitly, so the full name is expected whatever state it starts
    // in.
    short_links.set_active(false);
    dialog.set_input("href", "B:C:Deep");
    EXPECT_EQ(input(dialog, "text"), "B:C:Deep");
    short_links.set_active(true);
    EXPECT_EQ(input(dialog, "text"), "Deep") << "the toggle rewrites the text at once";
    dialog.set_input("href", "B:C:Deep#part");
    EXPECT_EQ(input(dialog, "text"), "Deep#part");
    // A text that differs from the target ends the following: "mine" outlasts the change to
    // "Other".
    dialog.set_input("text", "mine");
    dialog.set_input("href", "Other");
    EXPECT_EQ(input(dialog, "text"), "mine");
    dialog.set_input("text", "Other");
    dialog.set_input("href", "Third");
    EXPECT_EQ(input(dialog, "text"), "Third") << "following again once the texts agree";
    run(dialog, {[&] { dialog.response(Gtk::RESPONSE_OK); }});
    // Target and text are both "Third", so the link needs no part after a "|".
    EXPECT_EQ(text_of(buffer), "See [[Third]] here\n");
    EXPECT_EQ(notebook->state()["InsertLinkDialog"]["short_links"], Value(true));
}

TEST_F(InsertLinkTest, AnEmptyTextGivesTheTargetAsText) {
    auto buffer = page_with("See  here\n", 4);
    InsertLinkDialog dialog(&inside, buffer, notebook, Path("A:P"));
    run(dialog, {[&] {
            dialog.set_input("href", "http://example.org");
            // The text is cleared after the target is set; the other way round, the empty text
            // would follow the target and be filled in again.
            dialog.set_input("text", "");
            dialog.response(Gtk::RESPONSE_OK);
        }});
    EXPECT_EQ(text_of(buffer), "See http://example.org here\n");
}

TEST_F(InsertLinkTest, AnEmptyTargetKeepsTheDialogOpen) {
    auto buffer = page_with("See  here\n", 4);
    InsertLinkDialog dialog(&inside, buffer, notebook, Path("A:P"));
    EXPECT_TRUE(ok_keeps_open(dialog));
    EXPECT_EQ(text_of(buffer), "See  here\n");
}

TEST_F(InsertLinkTest, BlanksAroundASelectionStayOutsideTheLink) {
    auto buffer = page_with("See  two words  here\n", 0);
    // The range 4 to 15 takes in one blank on each side of "two words", which itself covers 5 to
    // 14. Two blanks remain before and after the finished link, so none was swallowed or moved
    // into it.
    buffer->select_range(buffer->get_iter_at_offset(4), buffer->get_iter_at_offset(15));
    InsertLinkDialog dialog(&inside, buffer, notebook, Path("A:P"));
    EXPECT_EQ(input(dialog, "text"), "two words");
    run(dialog, {[&] {
            dialog.set_input("href", "Target");
            dialog.response(Gtk::RESPONSE_OK);
        }});
    EXPECT_EQ(text_of(buffer), "See  [[Target|two words]]  here\n");
}

TEST_F(InsertLinkTest, AFileTargetIsWrittenRelativeToThePage) {
    write_file("A/P/doc.pdf", "pdf");
    auto buffer = page_with("See  here\n", 4);
    InsertLinkDialog dialog(&inside, buffer, notebook, Path("A:P"));
    run(dialog, {[&] {
            // The file lies in the folder A/P that belongs to page A:P, so its path shrinks to
            // "./doc.pdf".
            dialog.set_input("href", at("A/P/doc.pdf"));
            dialog.set_input("text", "doc");
            dialog.response(Gtk::RESPONSE_OK);
        }});
    EXPECT_EQ(text_of(buffer), "See [[./doc.pdf|doc]] here\n");
}

TEST_F(InsertLinkTest, CancelLeavesTheTextButKeepsTheSelection) {
    auto buffer = page_with("See word here\n", 6);
    InsertLinkDialog dialog(&inside, buffer, notebook, Path("A:P"));
    run(dialog, {[&] { dialog.response(Gtk::RESPONSE_CANCEL); }});
    EXPECT_EQ(text_of(buffer), "See word here\n");
    Gtk::TextBuffer::iterator start, end;
    // Only a cursor was set, so the selection of "word" is the dialog's doing. The assertion stops
    // the test here if there is none, since the iterators would then not span the word.
    ASSERT_TRUE(buffer->get_selection_bounds(start, end));
    EXPECT_EQ(start.get_text(end), "word");
}

TEST_F(InsertLinkTest, ALinkReplacingDeletedTextKeepsItsOwnFormatting) {
    auto buffer = page_with("See **bold** here\n", 4);
    buffer->erase(buffer->get_iter_at_offset(4), buffer->get_iter_at_offset(8));
    // The cursor now sits where the bold word was. If the bold style carried over to the link,
    // asterisks would appear around it in the wiki text.
    buffer->insert_link_at_cursor("link", std::string("Target"));
    EXPECT_EQ(text_of(buffer), "See [[Target|link]] here\n");
}

TEST(ShortLinkName, IsTheLastPartWithItsAnchor) {
    // The cut is made at the last colon and the anchor is not split off: "A:B#part" gives
    // "B#part". A leading "+" or ":" is dropped too, and a blank in an earlier part does no harm.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"A:B:C", "C"}, {"+Sub", "Sub"}, {":Top", "Top"}, {"A:B#part", "B#part"}, {"a b:c", "c"}};
    for (const auto& [target, expected] : cases) EXPECT_EQ(short_link_name(target), expected) << target;
}

}  // namespace
}  // namespace quenzo::gui::testing
