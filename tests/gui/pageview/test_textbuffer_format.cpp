// Format commands, selections and the buffer's drag formats: what the
// user's bold, heading and verbatim actions do to the text, and that
// content dragged between buffers keeps its formatting.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/strings.h"
#include "buffer_setup.h"
#include "formats/registry.h"
#include "gui/pageview/textbuffer.h"

namespace quenzo::gui {
namespace {


// Each test loads wiki text, acts on character offsets and compares the buffer written back as
// wiki text. Offsets count buffer characters, not markup: "**abc**def" spans 0 to 6, and a bullet
// takes one character plus a space.
class TextBufferFormatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }

    Glib::RefPtr<TextBuffer> load(const std::string& text) {
        return load_wiki(text);
    }
    // A buffer that gives no tree yields "<template>", so the comparison fails readably instead of
    // a null pointer being followed.
    static std::string text_of(const Glib::RefPtr<TextBuffer>& buffer) {
        auto tree = buffer->get_parsetree();
        return tree ? join(get_dumper("wiki")->dump(*tree), "") : "<template>";
    }
    // GTK puts the insertion cursor at the first argument, so the cursor sits at from and the
    // other end of the selection at to.
    static void select(const Glib::RefPtr<TextBuffer>& buffer, int from, int to) {
        buffer->select_range(buffer->get_iter_at_offset(from), buffer->get_iter_at_offset(to));
    }
    static void cursor(const Glib::RefPtr<TextBuffer>& buffer, int offset) {
        buffer->place_cursor(buffer->get_iter_at_offset(offset));
    }
    // With nothing selected both numbers are the cursor's offset, so an empty pair is no proof of
    // a selection; tests ask get_has_selection for that.
    static std::pair<int, int> selection(const Glib::RefPtr<TextBuffer>& buffer) {
        TextBuffer::iterator start, end;
        buffer->get_selection_bounds(start, end);
        return {start.get_offset(), end.get_offset()};
    }
};

// Only 0 to 3 of the selected 0 to 6 is bold, so the first toggle adds the tag everywhere. The
// second finds the whole range tagged and removes it, relying on the selection having survived the
// first.
TEST_F(TextBufferFormatTest, BoldOnHalfBoldSelectionTogglesWhole) {
    auto buffer = load("**abc**def\n");
    select(buffer, 0, 6);
    buffer->toggle_format_tag_by_name("strong");
    EXPECT_EQ(text_of(buffer), "**abcdef**\n");
    EXPECT_TRUE(buffer->get_modified());
    buffer->toggle_format_tag_by_name("strong");
    EXPECT_EQ(text_of(buffer), "abcdef\n");
}

TEST_F(TextBufferFormatTest, InvalidStyleNameChangesNothing) {
    auto buffer = load("abc\n");
    select(buffer, 0, 3);
    try {
        buffer->toggle_format_tag_by_name("bold");
        // FAIL leaves the test at once, so the text comparison below is reached only after the
        // exception was caught.
        FAIL() << "no error";
    } catch (const StyleNameError& error) {
        EXPECT_EQ(error.msg(), "Invalid tag name: bold");
    }
    EXPECT_EQ(text_of(buffer), "abc\n");
}

// Offset 5 lies between "t" and "w" of "two", which spans 4 to 7. The word is formatted without
// staying selected, and the cursor returns to 5.
TEST_F(TextBufferFormatTest, InteractiveBoldTakesTheWordAtTheCursor) {
    auto buffer = load("one two three\n");
    cursor(buffer, 5);
    buffer->toggle_format_tag_by_name_interactive("strong");
    EXPECT_EQ(text_of(buffer), "one **two** three\n");
    EXPECT_FALSE(buffer->get_has_selection());
    EXPECT_EQ(buffer->get_insert_iter().get_offset(), 5);
}

// At offset 4, the end of the bold run, no word is taken. The toggle changes only the styles for
// the next typed text, so "Z" goes in plain.
TEST_F(TextBufferFormatTest, InteractiveBoldAtTheEndOfBoldOnlySwitchesTheEditMode) {
    auto buffer = load("**bold** x\n");
    cursor(buffer, 4);
    ASSERT_EQ(buffer->get_format_tags_by_name(), std::vector<std::string>{"strong"});
    buffer->toggle_format_tag_by_name_interactive("strong");
    EXPECT_TRUE(buffer->get_format_tags_by_name().empty());
    EXPECT_EQ(text_of(buffer), "**bold** x\n");
    buffer->insert_at_cursor("Z");
    EXPECT_EQ(text_of(buffer), "**bold**Z x\n");
}

// Both routes are tried: the word around the cursor, and an explicit selection of "code" at 0 to
// 4. Neither may add a style inside verbatim text.
TEST_F(TextBufferFormatTest, VerbatimRefusesOtherStyles) {
    auto buffer = load("'''\ncode here\n'''\n");
    cursor(buffer, 2);
    buffer->toggle_format_tag_by_name_interactive("strong");
    EXPECT_EQ(text_of(buffer), "'''\ncode here\n'''\n");
    select(buffer, 0, 4);
    buffer->toggle_format_tag_by_name("strong");
    EXPECT_EQ(text_of(buffer), "'''\ncode here\n'''\n");
}

// The bullet stops being list markup and stays as a plain character in the heading. Level 2 is
// written with five equals signs, as level and sign count add up to 7.
TEST_F(TextBufferFormatTest, HeadingOnListItemKeepsTheBulletAsText) {
    auto buffer = load("* item\n");
    cursor(buffer, 3);
    buffer->toggle_format_tag_by_name_interactive("h2");
    EXPECT_EQ(text_of(buffer), "===== • item =====\n");
    EXPECT_FALSE(buffer->get_has_selection());
    EXPECT_TRUE(buffer->get_line_is_heading(0));
}

// The selection holds just "b". The non-interactive call does not widen it to the line, it throws.
TEST_F(TextBufferFormatTest, HeadingNeedsWholeLines) {
    auto buffer = load("abc\n");
    select(buffer, 1, 2);
    EXPECT_THROW(buffer->toggle_format_tag_by_name("h1"), TextBufferBug);
}

// Indentation takes no characters here, so 0 to 6 covers "a", "b" and "c" with their newlines and
// stops before "d". The one tab shared by the three lines is dropped, and the extra one of "b"
// becomes a real tab.
TEST_F(TextBufferFormatTest, CodeOnIndentedLinesMakesOneBlockKeepingTabs) {
    auto buffer = load("\ta\n\t\tb\n\tc\nd\n");
    select(buffer, 0, 6);
    buffer->toggle_format_tag_by_name_interactive("code");
    EXPECT_EQ(text_of(buffer), "'''\na\n\tb\nc\n'''\nd\n");
}

TEST_F(TextBufferFormatTest, ClearFormattingInsideABoldWord) {
    auto buffer = load("**one two**\n");
    cursor(buffer, 1);
    buffer->clear_formatting_interactive();
    EXPECT_EQ(text_of(buffer), "one **two**\n");
    EXPECT_FALSE(buffer->get_has_selection());
}

TEST_F(TextBufferFormatTest, ClearHeading) {
    auto buffer = load("== Head ==\ntext\n");
    cursor(buffer, 2);
    buffer->clear_heading_format_interactive();
    EXPECT_EQ(text_of(buffer), "Head\ntext\n");
}

// The bold "bc" occupies 2 to 4. Ranges starting at 1 or ending at 5 take in a plain space, so
// they are not wholly tagged. For range_has_tag an overlap is enough, but 4 to 6 only touches the
// tag's end and does not count.
TEST_F(TextBufferFormatTest, RangeQuestions) {
    auto buffer = load("a **bc** d\n");
    auto strong = buffer->get_style_tag("strong");
    auto at = [&](int offset) { return buffer->get_iter_at_offset(offset); };
    EXPECT_TRUE(buffer->whole_range_has_tag(strong, at(2), at(4)));
    EXPECT_FALSE(buffer->whole_range_has_tag(strong, at(1), at(4)));
    EXPECT_FALSE(buffer->whole_range_has_tag(strong, at(2), at(5)));
    EXPECT_TRUE(buffer->range_has_tag(strong, at(0), at(3)));
    EXPECT_TRUE(buffer->range_has_tag(strong, at(3), at(6)));
    EXPECT_FALSE(buffer->range_has_tag(strong, at(4), at(6)));
    EXPECT_FALSE(buffer->get_range_has_non_nesting_formatting(at(0), at(6)));
}

// ---- selections and words ---------------------------------------------------------

TEST_F(TextBufferFormatTest, SelectLines) {
    auto buffer = load("one\ntwo\nthree\nfour\n");
    EXPECT_FALSE(buffer->select_line(4));  // the empty last line
    EXPECT_FALSE(buffer->get_has_selection());
    select(buffer, 5, 14);  // middle of line 2 to the start of line 4
    EXPECT_TRUE(buffer->select_lines_for_selection());
    EXPECT_EQ(selection(buffer), std::make_pair(4, 19));
    EXPECT_FALSE(buffer->select_lines_for_selection());
}

// An all-blank selection is left as it was. In the second line "word" spans 6 to 10, so 4 to 11
// loses two spaces in front and the tab behind.
TEST_F(TextBufferFormatTest, StripSelection) {
    auto buffer = load("   \n  word\t\n");
    select(buffer, 0, 3);
    EXPECT_FALSE(buffer->strip_selection());
    EXPECT_EQ(selection(buffer), std::make_pair(0, 3));
    select(buffer, 4, 11);
    EXPECT_TRUE(buffer->strip_selection());
    EXPECT_EQ(selection(buffer), std::make_pair(6, 10));
}

// Words are split at whitespace only, so "ab,cd" is one word from 0 to 5. A step that cannot move,
// from 5 forward or from 6 back, returns false.
TEST_F(TextBufferFormatTest, SimpleWords) {
    auto buffer = load("ab,cd ef\n");
    auto iter = buffer->get_iter_at_offset(3);
    EXPECT_TRUE(TextBuffer::iter_backward_word_start(iter));
    EXPECT_EQ(iter.get_offset(), 0);
    EXPECT_TRUE(TextBuffer::iter_forward_word_end(iter));
    EXPECT_EQ(iter.get_offset(), 5);
    EXPECT_FALSE(TextBuffer::iter_forward_word_end(iter));
    iter = buffer->get_iter_at_offset(6);
    EXPECT_FALSE(TextBuffer::iter_backward_word_start(iter));
}

// ---- anchors and headings ---------------------------------------------------------

TEST_F(TextBufferFormatTest, AnchorForLocation) {
    auto buffer = load("== Two Words ==\nbc\n");
    EXPECT_EQ(buffer->get_anchor_for_location(buffer->get_iter_at_offset(3)), "two-words");
    EXPECT_EQ(buffer->get_heading(0), std::make_pair(std::optional<int>(5), std::optional<std::string>("Two Words")));
    EXPECT_EQ(buffer->get_heading(1).first, std::nullopt);
    // Line 2 "bc": anchors "b" before and "a" after the "c", the cursor in
    // the middle at the same distance from both.
    int line = 10;
    // The later position goes first, because an anchor takes a character and would shift offsets
    // behind it. Afterwards "b" sits at 11 and "a" at 13, so offset 12 is one away from both and
    // the later anchor wins.
    buffer->insert_anchor(buffer->get_iter_at_offset(line + 2), "a");
    buffer->insert_anchor(buffer->get_iter_at_offset(line + 1), "b");
    EXPECT_EQ(buffer->get_anchor_for_location(buffer->get_iter_at_offset(line + 2)), "a");
    EXPECT_EQ(buffer->get_anchor_for_location(buffer->get_iter_at_offset(line + 1)), "b");
    EXPECT_EQ(buffer->get_anchor_for_location(buffer->get_iter_at_offset(line)), "b");
}

TEST_F(TextBufferFormatTest, FindAnchorPrefersExplicitAnchors) {
    auto buffer = load("== Intro ==\n== Next ==\n== Next ==\ntext\n");
    buffer->insert_anchor(buffer->get_iter_at_offset(buffer->get_char_count() - 1), "intro");
    auto explicit_anchor = buffer->find_anchor("intro");
    ASSERT_TRUE(explicit_anchor);
    EXPECT_EQ(explicit_anchor->get_line(), 3);
    auto implicit = buffer->find_anchor("next");
    ASSERT_TRUE(implicit);
    EXPECT_EQ(implicit->get_line(), 1);
    EXPECT_FALSE(buffer->find_anchor("none"));
}

// ---- drag formats ----------------------------------------------------------------

TEST_F(TextBufferFormatTest, DraggedTreeKeepsItsFormattingInAnotherBuffer) {
    auto source = load("x **bold //both//** [[Page|link]]\n");
    auto target = load("start end\n");
    GdkAtom atom = gdk_atom_intern_static_string("text/x-quenzo-parsetree");
    gsize length = 0;
    guint8* data = gtk_text_buffer_serialize(source->gobj(), source->gobj(), atom, source->get_iter_at_offset(2).gobj(),
                                             source->end().gobj(), &length);
    ASSERT_NE(data, nullptr);
    // The serialized data comes with a length, so the copy uses it rather than looking for a
    // terminator.
    std::string xml(reinterpret_cast<char*>(data), length);
    g_free(data);
    EXPECT_NE(xml.find("<strong>"), std::string::npos);

    GError* error = nullptr;
    GtkTextIter iter;
    // Offset 6 is just before "end". The dragged range includes the source's last newline, which
    // pushes "end" onto its own line.
    gtk_text_buffer_get_iter_at_offset(target->gobj(), &iter, 6);
    EXPECT_TRUE(gtk_text_buffer_deserialize(target->gobj(), target->gobj(), atom, &iter,
                                            reinterpret_cast<const guint8*>(xml.data()), xml.size(), &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(text_of(target), "start **bold //both//** [[Page|link]]\nend\n");
}

TEST_F(TextBufferFormatTest, DropFormatsAreRegistered) {
    auto buffer = load("");
    gint count = 0;
    GdkAtom* formats = gtk_text_buffer_get_deserialize_formats(buffer->gobj(), &count);
    std::vector<std::string> names;
    for (gint i = 0; i < count; ++i) {
        gchar* name = gdk_atom_name(formats[i]);
        names.push_back(name);
        g_free(name);
    }
    // The array is ours to free but the atoms in it are not; each name from gdk_atom_name is a
    // separate copy, freed in the loop.
    g_free(formats);
    // Only membership is checked, so further registered formats do not break the test.
    for (const char* expected : {"text/x-quenzo-parsetree", "text/x-quenzo-page-list", "text/uri-list", "image/png"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
}

}  // namespace
}  // namespace quenzo::gui
