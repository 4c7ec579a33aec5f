// Lists in the page buffer: bullets, numbering, indents, what deleting does
// to list items, and checkbox toggling over a list taken as a tree.

#include <gtest/gtest.h>

#include "base/strings.h"
#include "buffer_setup.h"
#include "formats/registry.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/textbufferlist.h"

namespace quenzo::gui {
namespace {

using Bullets = std::vector<std::string>;

// RefPtr has an arrow operator but no unary star, so the reference is taken through the arrow. It
// does not keep the buffer alive: the RefPtr must outlive whatever holds the reference, such as a
// TextBufferList.
TextBuffer& deref(const Glib::RefPtr<TextBuffer>& buffer) { return *buffer.operator->(); }

// The helpers let a test state a page as wiki text, change the buffer, and compare wiki text
// again. Going through the parse tree checks the formatting behind the characters too, while
// bullets() looks at the list markers alone.
class ListsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }

    static Glib::RefPtr<TextBuffer> load(const std::string& text) {
        return load_wiki(text);
    }
    static std::string text(const Glib::RefPtr<TextBuffer>& buffer) {
        return join(get_dumper("wiki")->dump(*buffer->get_parsetree()), "");
    }
    static Bullets bullets(const Glib::RefPtr<TextBuffer>& buffer) {
        Bullets found;
        // Lines without a bullet add nothing, so a position in the result is not a line number on
        // mixed pages.
        for (int line = 0; line < buffer->get_line_count(); ++line)
            if (auto bullet = buffer->get_bullet(line)) found.push_back(*bullet);
        return found;
    }
    // Deletes a range of offsets the way a key press does: in one user
    // action.
    static void erase(const Glib::RefPtr<TextBuffer>& buffer, int from, int to) {
        // The action ends when this guard leaves scope, after the erase. Work that waits for the
        // end of a user action, such as renumbering, is therefore done once erase() returns.
        TextBuffer::UserAction action(deref(buffer));
        buffer->erase(buffer->get_iter_at_offset(from), buffer->get_iter_at_offset(to));
    }
    static int offset_of_line(const Glib::RefPtr<TextBuffer>& buffer, int line) {
        return buffer->get_iter_at_line(line).get_offset();
    }
};

// ---- bullets and numbering ----------------------------------------------------------------

TEST_F(ListsTest, NextNumberFollowsTheItemAbove) {
    auto buffer = load("1. one\n2. two\n3. three\nfour\n");
    // NUMBER_BULLET asks for the next number instead of naming one: the item above reads "3.", so
    // this line gets "4.".
    buffer->set_bullet(3, std::string(NUMBER_BULLET));
    EXPECT_EQ(bullets(buffer), (Bullets{"1.", "2.", "3.", "4."}));
    EXPECT_EQ(text(buffer), "1. one\n2. two\n3. three\n4. four\n");

    auto under_bullet = load("* one\ntwo\n");
    // The item above has a bullet and no number to go on from, so counting starts at "1." and the
    // "*" stays as it is.
    under_bullet->set_bullet(1, std::string(NUMBER_BULLET));
    EXPECT_EQ(bullets(under_bullet), (Bullets{"*", "1."}));
    auto alone = load("one\n");
    alone->set_bullet(0, std::string(NUMBER_BULLET));
    EXPECT_EQ(bullets(alone), (Bullets{"1."}));
}

TEST_F(ListsTest, SettingANumberRenumbersTheLevel) {
    // Three items that all read "a.", with a deeper or same-level bullet
    // item between the second and third.
    auto make = [](const std::string& middle) {
        auto buffer = load("x\ny\n" + middle + "z\n");
        // The page ends in a newline, which leaves an empty last line in the buffer; the minus one
        // keeps it free of a bullet.
        for (int line = 0; line < buffer->get_line_count() - 1; ++line) {
            auto bullet = buffer->get_bullet(line);
            // The middle line came with its own bullet and keeps it.
            if (bullet) continue;
            // Text and tags are put in by hand, since set_bullet() renumbers the level and would
            // not leave several items that all read "a.".
            buffer->insert(buffer->get_iter_at_line(line), "a. ");
            TextBufferInternals(*buffer.operator->()).set_indent_tags(line, 0, "a.");
        }
        return buffer;
    };
    auto plain = make("");
    EXPECT_EQ(bullets(plain), (Bullets{"a.", "a.", "a."}));
    // The change starts at the first item and runs down: the two items below become "2." and "3.".
    plain->set_bullet(0, "1.");
    EXPECT_EQ(bullets(plain), (Bullets{"1.", "2.", "3."}));

    auto deeper = make("\t* sub\n");
    deeper->set_bullet(0, "1.");
    EXPECT_EQ(bullets(deeper), (Bullets{"1.", "2.", "*", "3."}));  // passed over

    auto same = make("* stop\n");
    same->set_bullet(0, "1.");
    EXPECT_EQ(bullets(same), (Bullets{"1.", "2.", "*", "a."}));  // stops there
}

TEST_F(ListsTest, SetBulletKeepsLevelAndDropsHeading) {
    auto buffer = load("[*] one\n\t[*] two\n");
    // Only the checkbox of the second line is swapped; its indent of 1 stays, and so does the item
    // above.
    buffer->set_bullet(1, "*");
    EXPECT_EQ(buffer->get_indent(1), 1);
    EXPECT_EQ(text(buffer), "[*] one\n\t* two\n");
    // Taking the bullet away leaves an indented block, not a line at the margin.
    buffer->set_bullet(1, std::nullopt);
    EXPECT_EQ(buffer->get_indent(1), 1);
    EXPECT_EQ(text(buffer), "[*] one\n\ttwo\n");

    auto heading = load("====== Title ======\n");
    buffer = heading;
    // A heading cannot be indented, so level 1 is refused, but level 0 is what it already has and
    // succeeds.
    EXPECT_FALSE(buffer->set_indent(0, 1));
    EXPECT_TRUE(buffer->set_indent(0, 0));
    buffer->set_bullet(0, "*");
    EXPECT_EQ(text(buffer), "* Title\n");
}

TEST_F(ListsTest, IndentingRenumbers) {
    struct Case {
        const char* page;
        int line;
        const char* after;
    } cases[] = {
        {"1. one\n2. two\n", 1, "1. one\n\ta. two\n"},           // the only item of its level
        {"1. one\n\ta. two\n\tb. three\n", 2, "1. one\n\ta. two\n\t\t1. three\n"},
        {"* one\n\t* sub\n1. two\n", 2, "* one\n\t* sub\n\t* two\n"},  // joins a bullet list
        {"[ ] one\n\t[*] sub\n1. two\n", 2, "[ ] one\n\t[*] sub\n\t[ ] two\n"},
        {"1. one\n2. two\n3. three\n", 1, "1. one\n\ta. two\n2. three\n"},  // the left level counts on
    };
    // The numbering style follows the depth: digits at the top, letters one level down, digits
    // again below that. In the last case "two" leaves the top level as "a.", and "three" moves up
    // from "3." to "2.".
    for (const auto& c : cases) {
        auto buffer = load(c.page);
        TextBufferList list(deref(buffer), c.line);
        // indent() takes a row of the list, not a line of the buffer, hence the lookup first. It
        // is dereferenced unchecked, so each case must name a line that is a list item.
        ASSERT_TRUE(list.indent(*list.get_row_at_line(c.line))) << c.page;
        EXPECT_EQ(text(buffer), c.after) << c.page;
    }
}

TEST_F(ListsTest, UnindentMovesSubItemsAndRenumbersBothLevels) {
    struct Case {
        const char* page;
        const char* after;
    } cases[] = {
        {"1. one\n\ta. two\n\tb. three\n\t\t* deep\n2. four\n", "1. one\n2. two\n\ta. three\n\t\t* deep\n3. four\n"},
        {"* one\n\t* two\n\t\t* deep\n* three\n", "* one\n* two\n\t* deep\n* three\n"},
    };
    // In the first case "two" rises to the top as "2.". Its former sibling "three" is now below it
    // and starts over at "a.", "deep" stays below "three", and "four" counts on to "3.". In the
    // second case "deep" rises along with its parent.
    for (const auto& c : cases) {
        auto buffer = load(c.page);
        TextBufferList list(deref(buffer), 1);
        ASSERT_TRUE(list.unindent(*list.get_row_at_line(1))) << c.page;
        EXPECT_EQ(text(buffer), c.after) << c.page;
    }
}

TEST_F(ListsTest, IndentRules) {
    auto buffer = load("* one\n* two\n* three\n\t* sub\nplain\n");
    TextBufferList list(deref(buffer), 1);
    EXPECT_EQ(list.rows().size(), 4u);
    EXPECT_EQ(list.lastline, 3);
    EXPECT_TRUE(list.indent(1));
    EXPECT_FALSE(list.can_indent(1));  // already one level below the item above
    EXPECT_FALSE(list.indent(1));
    // The first item pulls the rest with it, and the difference between levels is kept: "two",
    // already at level 1, ends at 2.
    EXPECT_TRUE(list.indent(0));  // the first item takes the whole list along
    EXPECT_EQ(text(buffer), "\t* one\n\t\t* two\n\t* three\n\t\t* sub\nplain\n");
    // A line outside any list gives an empty list, not an error.
    EXPECT_TRUE(TextBufferList(deref(buffer), 4).rows().empty());
}

TEST_F(ListsTest, RightToLeftLineIndentsOnTheRight) {
    auto buffer = load("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n");
    // Cleared after loading, so that the flag checked at the end can only come from set_indent().
    buffer->set_modified(false);
    ASSERT_TRUE(buffer->set_indent(0, 1));
    Glib::RefPtr<Gtk::TextTag> indent;
    // A line can carry several tags; only the one for the indent has the margins of interest.
    for (auto& tag : tags_at(buffer->get_iter_at_line(0)))
        if (is_indent_tag(quenzo_tag_of(tag))) indent = tag;
    ASSERT_TRUE(indent);
    EXPECT_EQ(indent->property_right_margin().get_value(), 42);
    // The indent sits on the right side alone, where a right-to-left line begins.
    EXPECT_EQ(indent->property_left_margin().get_value(), 0);
    EXPECT_TRUE(buffer->get_modified());
}

TEST_F(ListsTest, InteractiveIndentOnLastLineAddsANewline) {
    // An empty buffer, not a loaded page, so that the only line has no newline at its end.
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->insert_at_cursor("last");
    buffer->place_cursor(buffer->get_iter_at_offset(2));
    // The third argument marks the change as made by the user. The line gets its newline, and the
    // cursor stays at offset 2 inside the word instead of moving with the added text.
    ASSERT_TRUE(buffer->set_indent(0, 1, true));
    EXPECT_EQ(std::string(buffer->get_text()), "last\n");
    EXPECT_EQ(buffer->get_insert_iter().get_offset(), 2);
    EXPECT_EQ(buffer->get_indent(0), 1);
}

TEST_F(ListsTest, ForeachLineInSelection) {
    auto buffer = load("0\n1\n2\n\n4\n5\n");
    std::vector<int> seen;
    auto collect = [&](int line) { seen.push_back(line); };
    // Without a selection the function returns false and calls nothing, so `seen` is still empty
    // for the next check.
    EXPECT_FALSE(buffer->foreach_line_in_selection(collect));
    buffer->select_range(buffer->get_iter_at_line(2), buffer->get_iter_at_line(4));
    EXPECT_TRUE(buffer->foreach_line_in_selection(collect));
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    seen.clear();
    buffer->foreach_line_in_selection(collect, true);
    EXPECT_EQ(seen, (std::vector<int>{2}));
    seen.clear();
    buffer->select_range(buffer->get_iter_at_line(3), buffer->get_iter_at_line(4));
    buffer->foreach_line_in_selection(collect, true);  // all empty: all of them
    EXPECT_EQ(seen, (std::vector<int>{3}));
}

// ---- deleting -------------------------------------------------------------------------------

TEST_F(ListsTest, DeletingInLists) {
    // Deleting the whole second line renumbers the third item when the
    // user action ends.
    auto numbered = load("1. one\n2. two\n3. three\n");
    // From the start of one line to the start of the next: bullet, text and newline of the second
    // item go together.
    erase(numbered, offset_of_line(numbered, 1), offset_of_line(numbered, 2));
    EXPECT_EQ(bullets(numbered), (Bullets{"1.", "2."}));

    // Joining two items keeps the upper bullet; the third keeps its number.
    auto joined = load("1. one\n2. two\n3. three\n");
    // The range is the one newline between the items. The bullet of the lower item goes too,
    // though it lies outside the range, or the text would read "one2. two".
    erase(joined, offset_of_line(joined, 1) - 1, offset_of_line(joined, 1));
    EXPECT_EQ(bullets(joined), (Bullets{"1.", "3."}));
    EXPECT_EQ(std::string(joined->get_text()), "1. onetwo\n3. three\n");
    auto bulleted = load("* one\n* two\n");
    erase(bulleted, offset_of_line(bulleted, 1) - 1, offset_of_line(bulleted, 1));
    EXPECT_EQ(text(bulleted), "* onetwo\n");

    // A list item that loses its bullet becomes a block at its level.
    auto indented = load("* one\n\t* two\n");
    int start = offset_of_line(indented, 1);
    // The two characters are the bullet and the space after it; the text and the indent stay.
    erase(indented, start, start + 2);
    EXPECT_EQ(text(indented), "* one\n\ttwo\n");
    auto top = load("* one\n");
    // The same at the top level, where no indent is left and the line becomes plain text.
    erase(top, 0, 2);
    EXPECT_EQ(text(top), "one\n");
    EXPECT_EQ(top->get_indent(0), 0);
}

TEST_F(ListsTest, JoiningLinesTakesTheUpperLineFormatting) {
    auto heading = load("====== Title ======\nplain\n");
    erase(heading, offset_of_line(heading, 1) - 1, offset_of_line(heading, 1));
    EXPECT_EQ(text(heading), "====== Titleplain ======\n");

    // A verbatim line takes in the rest as plain verbatim text.
    auto verbatim = load("'''\ncode\n'''\n**bold**\n");
    // Finds the word by its text, so the test need not count the characters that the verbatim
    // block takes up.
    auto found = verbatim->get_iter_at_offset(0);
    TextBuffer::iterator match_end;
    ASSERT_TRUE(found.forward_search("bold", Gtk::TEXT_SEARCH_TEXT_ONLY, found, match_end));
    // Kept as an offset because the erase makes iterators invalid.
    int bold = found.get_offset();
    erase(verbatim, bold - 1, bold);
    std::vector<std::string> kinds;
    // With the newline gone, the first letter of "bold" has moved to bold - 1. It must carry the
    // verbatim tag and no longer the bold one.
    for (auto& tag : tags_at(verbatim->get_iter_at_offset(bold - 1))) kinds.emplace_back(quenzo_tag_of(tag));
    EXPECT_EQ(kinds, std::vector<std::string>{"pre"});
    EXPECT_EQ(std::string(verbatim->get_slice(verbatim->get_iter_at_line(0), verbatim->get_iter_at_line(1))),
              "codebold\n");
}

TEST_F(ListsTest, TypingOverADeletedRangeKeepsItsFormatting) {
    auto buffer = load("a **bold** c\n");
    {
        // Both edits share one user action, as when typing replaces a selection. The asterisks are
        // not in the buffer, so "bold" covers offsets 2 to 6, and the X put there takes over its
        // formatting.
        TextBuffer::UserAction action(deref(buffer));
        buffer->erase(buffer->get_iter_at_offset(2), buffer->get_iter_at_offset(6));
        buffer->insert(buffer->get_iter_at_offset(2), "X");
    }
    EXPECT_EQ(text(buffer), "a **X** c\n");
    // A separate deletion ends with its user action: what is typed takes
    // the formatting at the cursor.
    auto apart = load("a **bold** c\n");
    erase(apart, 2, 6);
    // The bold text is gone and its action closed, so nothing is left to pass on and the X comes
    // out plain.
    apart->place_cursor(apart->get_iter_at_offset(2));
    apart->insert_at_cursor("X");
    EXPECT_EQ(text(apart), "a X c\n");
}

// ---- checkboxes -------------------------------------------------------------------------------

TEST_F(ListsTest, RecursiveChecklist) {
    // The first flag makes a click step through all box states, the second lets it spread to
    // parents and children. Only the second is on here.
    CheckboxPreferences prefs{false, true};
    auto buffer = load("[ ] parent\n\t[ ] a\n\t[ ] b\n");
    ASSERT_TRUE(toggle_checkbox_interactive(deref(buffer), prefs, 1));
    EXPECT_EQ(bullets(buffer), (Bullets{"unchecked-box", "checked-box", "unchecked-box"}));
    // The last child checked: the parent follows.
    ASSERT_TRUE(toggle_checkbox_interactive(deref(buffer), prefs, 2));
    EXPECT_EQ(bullets(buffer), (Bullets{"checked-box", "checked-box", "checked-box"}));
    // Unchecking a child unchecks every checkbox above it.
    ASSERT_TRUE(toggle_checkbox_interactive(deref(buffer), prefs, 1));
    EXPECT_EQ(bullets(buffer), (Bullets{"unchecked-box", "unchecked-box", "checked-box"}));
    // Checking the parent checks its unchecked children.
    ASSERT_TRUE(toggle_checkbox_interactive(deref(buffer), prefs, 0));
    EXPECT_EQ(bullets(buffer), (Bullets{"checked-box", "checked-box", "checked-box"}));
    EXPECT_EQ(buffer->get_indent(1), 1);

    // A plain bullet between does not stop the walk up.
    auto plain = load("[ ] top\n\t* plain\n\t\t[ ] leaf\n");
    // The only checkbox below "top" is "leaf", two levels down. Checking it checks "top" and
    // leaves the plain bullet alone.
    ASSERT_TRUE(toggle_checkbox_interactive(deref(plain), prefs, 2));
    EXPECT_EQ(bullets(plain), (Bullets{"checked-box", "*", "checked-box"}));

    auto flat = load("[ ] parent\n\t[ ] a\n\t[ ] b\n");
    // Without the second flag both children can be checked and the parent stays open.
    toggle_checkbox_interactive(deref(flat), {false, false}, 1);
    toggle_checkbox_interactive(deref(flat), {false, false}, 2);
    EXPECT_EQ(bullets(flat), (Bullets{"unchecked-box", "checked-box", "checked-box"}));
}

TEST_F(ListsTest, CheckboxCycle) {
    auto buffer = load("[ ] box\n");
    Bullets seen;
    // Five steps go through the four other states and back to the unchecked box.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(toggle_checkbox_interactive(deref(buffer), {true, true}, 0));
        seen.push_back(*buffer->get_bullet(0));
    }
    EXPECT_EQ(seen, (Bullets{"checked-box", "xchecked-box", "migrated-box", "transmigrated-box", "unchecked-box"}));

    auto toggled = load("[x] box\n");
    toggled->place_cursor(toggled->begin());
    // No line is given, so the one with the cursor is used. Without stepping, a box marked with an
    // x goes to unchecked.
    toggle_checkbox_interactive(deref(toggled), {false, true});
    EXPECT_EQ(toggled->get_bullet(0), "unchecked-box");
    // The next toggle gives the plain check mark; the earlier x is not remembered.
    toggle_checkbox_interactive(deref(toggled), {false, true});
    EXPECT_EQ(toggled->get_bullet(0), "checked-box");

    auto none = load("* item\nplain\n");
    EXPECT_FALSE(toggle_checkbox_interactive(deref(none), {true, true}, 0));
    EXPECT_FALSE(toggle_checkbox_interactive(deref(none), {true, true}, 1));
    none->select_range(none->begin(), none->end());
    // Covers the whole page, where no line has a checkbox: nothing is toggled and the result is
    // false.
    EXPECT_FALSE(toggle_checkbox_interactive(deref(none), {true, true}));
    TextBufferList list(deref(none), 0);
    EXPECT_THROW(list.set_bullet(0, "1."), TextBufferBug);  // only bullets and checkboxes
}

TEST_F(ListsTest, ToggleSelection) {
    auto first_unchecked = load("[ ] a\n[x] b\n[ ] c\n");
    first_unchecked->select_range(first_unchecked->begin(), first_unchecked->end());
    // The first box decides for the selection. It is open, so the open boxes get checked, and the
    // one with an x counts as done and keeps its mark.
    ASSERT_TRUE(toggle_checkbox_interactive(deref(first_unchecked), {true, false}));
    EXPECT_EQ(bullets(first_unchecked), (Bullets{"checked-box", "xchecked-box", "checked-box"}));

    auto first_checked = load("[x] a\n[ ] b\n[*] c\n");
    first_checked->select_range(first_checked->begin(), first_checked->end());
    // The first box is marked, so every box ends unchecked. Stepping is switched on, yet the x
    // does not move on to the next state as it would for a single box.
    ASSERT_TRUE(toggle_checkbox_interactive(deref(first_checked), {true, false}));
    EXPECT_EQ(bullets(first_checked), (Bullets{"unchecked-box", "unchecked-box", "unchecked-box"}));
}

}  // namespace
}  // namespace quenzo::gui
