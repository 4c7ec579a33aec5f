// The buffer's history and the exact copies of ranges it records: typing
// merges per word, undone steps fold back into the history, a paste or a
// replaced page is one step, and copies carry formatting that a parse tree
// would tidy up.

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/strings.h"
#include "buffer_setup.h"
#include "formats/registry.h"
#include "gui/pageview/internalcontents.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/undostack.h"

namespace quenzo::gui {
namespace {


// The helpers are static and each test builds its own buffer, so no test depends on what another
// one left in a history.
class UndoStackTest : public ::testing::Test {
protected:
    // gtest runs this before the first test of a suite, and InternalContentsTest inherits it, so
    // init_buffer_tests() is called again when both suites run in one process.
    static void SetUpTestSuite() { init_buffer_tests(); }

    // Loaded content is not part of the history.
    static Glib::RefPtr<TextBuffer> load(const std::string& text) {
        ParseTree tree = wiki(text);
        return TextBuffer::create(nullptr, nullptr, &tree);
    }
    // Compares characters alone. page() goes through the parse tree instead, so a lost style or
    // link shows up there although the text is the same.
    static std::string text(const Glib::RefPtr<TextBuffer>& buffer) { return buffer->get_text(true); }
    static std::string page(const Glib::RefPtr<TextBuffer>& buffer) { return wiki_text(*buffer->get_parsetree()); }
    // Each character in its own user action, as the text view types it.
    static void type(const Glib::RefPtr<TextBuffer>& buffer, const std::string& chars) {
        // Iterating over a ustring yields characters, not bytes, so a multi-byte UTF-8 character
        // would still be typed as one insert.
        for (const auto& c : Glib::ustring(chars)) {
            // The action ends with the loop body, so no two characters share one. Any merging into
            // words is therefore the work of the history and not of this helper. RefPtr has no
            // dereference operator, hence the explicit operator-> call.
            TextBuffer::UserAction action(*buffer.operator->());
            buffer->insert_at_cursor(Glib::ustring(1, c));
        }
    }
    static void click(const Glib::RefPtr<TextBuffer>& buffer, int offset) {
        // Offsets count characters from the start of the buffer. Moving the cursor changes no
        // text, but it can separate two runs of typing.
        buffer->place_cursor(buffer->get_iter_at_offset(offset));
    }
    // The texts seen while undoing until nothing is left.
    static std::vector<std::string> undo_all(const Glib::RefPtr<TextBuffer>& buffer) {
        // The text is taken after each successful undo, so the state before the first undo is
        // missing from the list and the oldest state comes last.
        std::vector<std::string> seen;
        while (buffer->undostack().undo()) seen.push_back(text(buffer));
        return seen;
    }
};

TEST_F(UndoStackTest, NothingToUndoOnALoadedPage) {
    auto buffer = load("Some text\n");
    EXPECT_FALSE(buffer->undostack().undo());
    EXPECT_FALSE(buffer->undostack().redo());
    EXPECT_EQ(text(buffer), "Some text\n");
}

TEST_F(UndoStackTest, TypedWordsUndoOneByOne) {
    auto buffer = load("");
    type(buffer, "ab cd");
    // "ab cd" makes three steps: "ab", the space and "cd". Undoing takes off "cd" first, which
    // leaves "ab " with its trailing space, then the space, then the first word.
    EXPECT_EQ(undo_all(buffer), (std::vector<std::string>{"ab ", "ab", ""}));
    // Redo brings them back in order.
    for (const char* expected : {"ab", "ab ", "ab cd"}) {
        ASSERT_TRUE(buffer->undostack().redo());
        EXPECT_EQ(text(buffer), expected);
    }
    // Three steps were undone and three redone, so a fourth redo has nothing to replay and must
    // report that.
    EXPECT_FALSE(buffer->undostack().redo());
}

TEST_F(UndoStackTest, UndoneStepsFoldBackIntoTheHistory) {
    auto buffer = load("");
    type(buffer, "ab cd");
    ASSERT_TRUE(buffer->undostack().undo());
    // Two undos take off "cd" and the space, so two steps are waiting for redo when the new typing
    // starts.
    ASSERT_TRUE(buffer->undostack().undo());
    ASSERT_EQ(text(buffer), "ab");
    type(buffer, "x");
    ASSERT_EQ(text(buffer), "abx");
    // Typing "x" does not throw the two undone steps away; the undos become steps themselves.
    // Going back therefore removes "x", then reverses the undos ("ab " and "ab cd"), and then
    // walks the original typing down to the empty buffer. That makes six states for four words and
    // spaces typed.
    EXPECT_EQ(undo_all(buffer), (std::vector<std::string>{"ab", "ab ", "ab cd", "ab ", "ab", ""}));
}

TEST_F(UndoStackTest, OnlyTheLatestHundredPastesUndo) {
    auto buffer = load("");
    ParseTree pasted = wiki("**x**");
    // One paste more than the history holds. Each has its own user action, so the pastes count as
    // 101 separate steps.
    for (int i = 0; i < 101; ++i) {
        TextBuffer::UserAction action(*buffer.operator->());
        buffer->insert_parsetree_at_cursor(pasted, true);
    }
    EXPECT_EQ(buffer->undostack().stack_size(), UndoStackManager::MAX_UNDO);
    EXPECT_EQ(undo_all(buffer).size(), 100u);
    // The oldest step was dropped to make room, so the first paste can no longer be undone and its
    // "x" stays.
    EXPECT_EQ(text(buffer), "x");
}

TEST_F(UndoStackTest, PasteUndoesAndRedoesAsOneStepWithItsFormatting) {
    auto buffer = load("start\n");
    // Offset 5 lies behind "start" and before the newline, so the paste extends the first line.
    click(buffer, 5);
    {
        // The inner block closes the user action before undo is called, so the paste is a finished
        // step by then.
        TextBuffer::UserAction action(*buffer.operator->());
        buffer->insert_parsetree_at_cursor(wiki(" **bold** [[Page|link]]"), true);
    }
    // The page is remembered rather than spelled out, so the redo is compared with what the paste
    // really produced, including the bold text and the link.
    std::string pasted = page(buffer);
    ASSERT_TRUE(buffer->undostack().undo());
    EXPECT_EQ(page(buffer), "start\n");
    ASSERT_TRUE(buffer->undostack().redo());
    EXPECT_EQ(page(buffer), pasted);
}

TEST_F(UndoStackTest, ReplacedPageUndoesInOneStep) {
    auto buffer = load("====== Title ======\n* one\n* two\n");
    std::string before = page(buffer);
    // No user action is opened here, yet removing the old page and inserting the new one have to
    // end up as a single step.
    buffer->set_parsetree(wiki("Other **text**\n"));
    ASSERT_EQ(page(buffer), "Other **text**\n");
    ASSERT_TRUE(buffer->undostack().undo());
    EXPECT_EQ(page(buffer), before);
    // A second undo finding nothing shows both that the replacement left no half step behind and
    // that loading the first page was not recorded.
    EXPECT_FALSE(buffer->undostack().undo());
    ASSERT_TRUE(buffer->undostack().redo());
    EXPECT_EQ(page(buffer), "Other **text**\n");
}

// Typing at the end, clicking earlier and typing again shifts the first
// word while its content is still to be taken.
TEST_F(UndoStackTest, TypingBeforeAPendingWordKeepsItsContent) {
    // Created before the buffer, so that a mismatch logged at any point of the test is captured.
    LogCapture log;
    auto buffer = load("abc def\n");
    // Offset 7 is the end of "def". "xyz" first occupies offsets 7 to 10; the "Q" inserted at
    // offset 1 then moves it to 8 to 11. Content read from the old offsets would be "fxy" instead
    // of "xyz".
    click(buffer, 7);
    type(buffer, "xyz");
    click(buffer, 1);
    type(buffer, "Q");
    ASSERT_EQ(text(buffer), "aQbc defxyz\n");
    // The steps come back in reverse order: "Q" goes first, which moves "xyz" back to offset 7,
    // where the second undo expects it.
    ASSERT_TRUE(buffer->undostack().undo());
    ASSERT_TRUE(buffer->undostack().undo());
    EXPECT_EQ(text(buffer), "abc def\n");
    ASSERT_TRUE(buffer->undostack().redo());
    ASSERT_TRUE(buffer->undostack().redo());
    EXPECT_EQ(text(buffer), "aQbc defxyz\n");
    EXPECT_FALSE(log.contains("Mismatch in undo stack"));
}

// The buffer refuses a word end inside a tag: nothing happened, so nothing
// may be undone.
TEST_F(UndoStackTest, RefusedSpaceInsideTagIsNotRecorded) {
    auto buffer = load("@foo\n");
    // Offset 2 is between "f" and the first "o", so a space there would cut the tag in two.
    click(buffer, 2);
    type(buffer, " ");
    ASSERT_EQ(text(buffer), "@foo\n");
    // The result is ignored on purpose of the check below: whatever undo reports, the page and its
    // tag must stay as they are.
    buffer->undostack().undo();
    EXPECT_EQ(text(buffer), "@foo\n");
    EXPECT_TRUE(buffer->get_tag_tag(buffer->get_iter_at_offset(1)));
}

// Text typed at the start of a list item lands behind the bullet: undo
// removes what was typed, not the bullet.
TEST_F(UndoStackTest, MovedInsertUndoesWhereItLanded) {
    auto buffer = load("* x\n");
    // Offset 0 is in front of the bullet, so the requested position and the one where "a" lands
    // differ. The history has to hold the latter, because removing one character at offset 0 would
    // hit the bullet.
    click(buffer, 0);
    type(buffer, "a");
    ASSERT_EQ(page(buffer), "* ax\n");
    ASSERT_TRUE(buffer->undostack().undo());
    EXPECT_EQ(page(buffer), "* x\n");
}

TEST_F(UndoStackTest, FormattingUndoesExactly) {
    auto buffer = load("one two\n");
    auto bold = buffer->get_style_tag("strong");
    {
        TextBuffer::UserAction action(*buffer.operator->());
        // Ranges exclude their end: 0 to 3 covers "one", and the highlight's 4 to 7 covers "two".
        buffer->apply_tag(bold, buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(3));
        // Find highlights never enter the history.
        buffer->apply_tag(buffer->find_highlight_tag(), buffer->get_iter_at_offset(4), buffer->get_iter_at_offset(7));
    }
    ASSERT_EQ(page(buffer), "**one** two\n");
    ASSERT_TRUE(buffer->undostack().undo());
    EXPECT_EQ(page(buffer), "one two\n");
    // The highlight was set inside the same user action as the bold, so undoing that action must
    // still leave it alone.
    EXPECT_TRUE(buffer->get_iter_at_offset(5).has_tag(buffer->find_highlight_tag()));
    EXPECT_FALSE(buffer->undostack().undo());
}

TEST_F(UndoStackTest, TagChangesUndoOnlyWhatTheyTurnedOver) {
    // Each change covers "one two three"; the text shows which part had the
    // tag before. Undo must bring back exactly that page, redo the changed one.
    struct Case {
        const char* page;
        bool apply;
        const char* changed;
    };
    const Case cases[] = {
        {"one two three\n", false, "one two three\n"},         // removing what is not there
        {"one **two** three\n", false, "one two three\n"},
        {"one **two** three\n", true, "**one two three**\n"},  // applying over a part that has it
        {"**one** two **three**\n", true, "**one two three**\n"},
        {"**one two three**\n", true, "**one two three**\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.apply ? "apply on " : "remove from ") + c.page);
        // A fresh buffer for each case keeps the steps of one case out of the history of the next.
        auto buffer = load(c.page);
        auto bold = buffer->get_style_tag("strong");
        {
            TextBuffer::UserAction action(*buffer.operator->());
            // "one two three" has 13 characters, so the range ends before the newline. In "one
            // **two** three" just offsets 4 to 7 are bold: undoing the removal must make those
            // bold again and not the whole range, and undoing an apply must leave them bold.
            auto start = buffer->get_iter_at_offset(0), end = buffer->get_iter_at_offset(13);
            if (c.apply)
                buffer->apply_tag(bold, start, end);
            else
                buffer->remove_tag(bold, start, end);
        }
        ASSERT_EQ(page(buffer), c.changed);
        // The results of undo and redo are not checked, because the first and last case change
        // nothing and only the page matters there.
        buffer->undostack().undo();
        EXPECT_EQ(page(buffer), c.page);
        buffer->undostack().redo();
        EXPECT_EQ(page(buffer), c.changed);
    }
}

TEST_F(UndoStackTest, DeleteUndoesWithFormattingAndBlockingStopsRecording) {
    auto buffer = load("a **bold** [[Page|link]] end\n");
    std::string before = page(buffer);
    {
        TextBuffer::UserAction action(*buffer.operator->());
        // The text reads "a bold link end". Offsets 1 to 12 cover " bold link ", so a whole bold
        // word and a whole link vanish and must return with their formatting.
        buffer->erase(buffer->get_iter_at_offset(1), buffer->get_iter_at_offset(12));
    }
    ASSERT_TRUE(buffer->undostack().undo());
    EXPECT_EQ(page(buffer), before);

    // Typing while blocked leaves no trace: the delete is still the only,
    // undone, step.
    buffer->undostack().block();
    // Blocking nests: after two block() calls and one unblock() the history is still blocked, so
    // the "z" goes unrecorded. The second unblock() resumes recording.
    buffer->undostack().block();
    buffer->undostack().unblock();
    type(buffer, "z");
    buffer->undostack().unblock();
    EXPECT_FALSE(buffer->undostack().undo());
    // undo_count() tells how many steps are undone at the moment: one after the undo above, none
    // after the redo below.
    EXPECT_EQ(buffer->undostack().undo_count(), 1);
    ASSERT_TRUE(buffer->undostack().redo());
    EXPECT_EQ(buffer->undostack().undo_count(), 0);
}

// ---- internal contents -------------------------------------------------------

class InternalContentsTest : public UndoStackTest {
protected:
    static TextBufferInternalContents all(const Glib::RefPtr<TextBuffer>& buffer) {
        // Copies the range directly from the buffer, without the parse tree that page() uses, so
        // it can be compared token by token.
        return textbuffer_internal_serialize_range(*buffer.operator->(), buffer->begin(), buffer->end());
    }
    static TextBufferInternalContents range(const Glib::RefPtr<TextBuffer>& buffer, int start, int end) {
        return textbuffer_internal_serialize_range(*buffer.operator->(), buffer->get_iter_at_offset(start),
                                                   buffer->get_iter_at_offset(end));
    }
};

TEST_F(InternalContentsTest, OverlappingFormattingComesBackExactly) {
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->insert_at_cursor("abcdefgh");
    // Emphasis covers "bcde" and strong covers "defg", so they overlap on "de". XML elements must
    // nest, so strong is closed together with emphasis and opened again for "fg".
    buffer->apply_tag(buffer->get_style_tag("emphasis"), buffer->get_iter_at_offset(1), buffer->get_iter_at_offset(5));
    buffer->apply_tag(buffer->get_style_tag("strong"), buffer->get_iter_at_offset(3), buffer->get_iter_at_offset(7));
    TextBufferInternalContents data = all(buffer);
    EXPECT_EQ(data.to_xml(),
              "<quenzo-textbuffer>a<emphasis>bc<strong>de</strong></emphasis><strong>fg</strong>h"
              "</quenzo-textbuffer>");

    auto copy = TextBuffer::create(nullptr, nullptr);
    textbuffer_internal_insert_at_cursor(*copy.operator->(), data);
    EXPECT_EQ(all(copy).to_xml(), data.to_xml());
    // Equal XML alone could hide a difference that the text form does not show, so the contents
    // are compared as well.
    EXPECT_EQ(all(copy), data);
    // And the formats sit on exactly the same characters.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(copy->get_iter_at_offset(i).has_tag(copy->get_style_tag("strong")), i >= 3 && i < 7) << i;
        EXPECT_EQ(copy->get_iter_at_offset(i).has_tag(copy->get_style_tag("emphasis")), i >= 1 && i < 5) << i;
    }
}

TEST_F(InternalContentsTest, RangeInsideBoldStartsWithIt) {
    auto buffer = load("* a **bold** word\n");
    // The bullet and its space fill offsets 0 and 1, which puts "bold" at 4 to 8 and "ol" at 5 to
    // 7. The copy opens with the list item and the style around its start, though both began
    // before the range.
    EXPECT_EQ(range(buffer, 5, 7).to_xml(),
              "<quenzo-textbuffer><li indent=\"0\" style=\"bullet-list\"><strong>ol</strong></li>"
              "</quenzo-textbuffer>");
    // An empty range inside the list item gives no tokens at all, not an empty item.
    EXPECT_EQ(range(buffer, 3, 3).to_xml(), "<quenzo-textbuffer></quenzo-textbuffer>");
    EXPECT_TRUE(range(buffer, 3, 3).tokens().empty());
}

TEST_F(InternalContentsTest, SplitLinkComesBackAsOne) {
    auto buffer = load("[[Page|link text]]\n");
    // The link text has 9 characters; the ranges split it into "link" and " text" and stop before
    // the newline.
    auto first = range(buffer, 0, 4);
    auto second = range(buffer, 4, 9);
    auto copy = TextBuffer::create(nullptr, nullptr);
    textbuffer_internal_insert_at_cursor(*copy.operator->(), first);
    textbuffer_internal_insert_at_cursor(*copy.operator->(), second);
    auto tag = copy->get_link_tag(copy->get_iter_at_offset(0));
    ASSERT_TRUE(tag);
    // Compares the tag objects themselves, so two adjacent links to the same page would not pass.
    // Offset 8 is the last character, from the second piece.
    EXPECT_EQ(copy->get_link_tag(copy->get_iter_at_offset(8)), tag);
    EXPECT_EQ(page(copy), "[[Page|link text]]");
}

TEST_F(InternalContentsTest, LinkToItselfComesBackWithoutHref) {
    auto buffer = load("see [[Page]] here\n");
    auto copy = TextBuffer::create(nullptr, nullptr);
    textbuffer_internal_insert_at_cursor(*copy.operator->(), all(buffer));
    auto tag = copy->get_link_tag(copy->get_iter_at_offset(5));
    ASSERT_TRUE(tag);
    // A link whose text equals its target stores no href of its own, and the copy must not gain
    // one. The page still comes out as [[Page]].
    EXPECT_TRUE(tag_attrib(tag, "href").is_null());
    EXPECT_EQ(page(copy), page(buffer));
}

TEST_F(InternalContentsTest, PicturesAndLinesRoundTrip) {
    LogCapture log;  // the picture file is missing on purpose
    auto buffer = load("[ ] task\n[*] done\n--------------------\n{{./pic.png?width=20}} and {{id: here}}\n");
    auto data = all(buffer);
    auto copy = TextBuffer::create(nullptr, nullptr);
    textbuffer_internal_insert_at_cursor(*copy.operator->(), data);
    // Compares the copied contents first and the wiki text after, since a parse tree could even
    // out a difference between the buffers.
    EXPECT_EQ(all(copy), data);
    EXPECT_EQ(page(copy), page(buffer));
    EXPECT_NE(data.to_xml().find("<icon stock="), std::string::npos);
    EXPECT_NE(data.to_xml().find("<line />"), std::string::npos);
}

}  // namespace
}  // namespace quenzo::gui
