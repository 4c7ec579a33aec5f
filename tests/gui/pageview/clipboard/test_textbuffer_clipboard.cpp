// Copy, cut and paste of the page buffer through the clipboard manager:
// content goes over with its structure, a paste lands at the paste mark,
// and plain text is read in the format the place asks for.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/strings.h"
#include "formats/registry.h"
#include "gui/clipboard.h"
#include "gui/pageview/buffer_setup.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/notebook_fixtures.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::NotebookFixture;

// Holds two pages of an open notebook, so that content can be copied from a buffer of one page
// into a buffer of the other.
class BufferClipboardTest : public NotebookFixture {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }
    void SetUp() override {
        NotebookFixture::SetUp();
        write_page("Foo", "foo\n");
        write_page("Other", "other\n");
        open();
        // The clipboard is shared by the whole process, so whatever an earlier test left there is
        // dropped first.
        Clipboard().clear();
        foo = notebook->get_page(Path("Foo"));
        other = notebook->get_page(Path("Other"));
    }
    void TearDown() override { Clipboard().clear(); }

    // The tree is local and handed over by address, so the buffer has to be filled from it before
    // create() returns.
    Glib::RefPtr<TextBuffer> load(const PagePtr& page, const std::string& text) {
        auto tree = get_parser("wiki")->parse(text);
        return TextBuffer::create(notebook.get(), page.get(), &tree);
    }
    // The buffer read back as wiki text. The marker in the other branch cannot equal an expected
    // page text, so a buffer without a tree fails the comparison.
    static std::string text_of(const Glib::RefPtr<TextBuffer>& buffer) {
        auto tree = buffer->get_parsetree();
        return tree ? join(get_dumper("wiki")->dump(*tree), "") : "<template>";
    }
    // Offsets count positions in the buffer, not characters of the wiki source: markup takes no
    // room, so "a **bold** b" has "bold" at 2 to 6.
    static void select(const Glib::RefPtr<TextBuffer>& buffer, int from, int to) {
        buffer->select_range(buffer->get_iter_at_offset(from), buffer->get_iter_at_offset(to));
    }

    // Kept for the whole test, because load() gives the buffers only raw pointers to the pages.
    PagePtr foo, other;
};

TEST_F(BufferClipboardTest, CopyAndPasteKeepStructure) {
    auto source = load(foo, "a **bold** [[Other]] b\n");
    auto target = load(other, "xy\n");
    // The buffer reads "a bold Other b", so 2 to 12 covers "bold Other" and leaves out the blanks
    // on both sides.
    select(source, 2, 12);
    // Naming the wiki format makes the text offered to other programs carry the markup. The cut
    // test below names none and gets bare text.
    source->copy_clipboard(Clipboard(), "wiki");
    EXPECT_EQ(Clipboard().get_text(), "**bold** [[Other]]");
    EXPECT_EQ(text_of(source), "a **bold** [[Other]] b\n");

    // Between "x" and "y", to show that the content lands at the cursor and not at the end.
    target->place_cursor(target->get_iter_at_offset(1));
    target->paste_clipboard(Clipboard());
    EXPECT_EQ(text_of(target), "x**bold** [[Other]]y\n");
    // The mark exists only for the duration of a paste. One left behind would give a later paste a
    // stale position.
    EXPECT_FALSE(target->get_mark("quenzo-paste-position"));
}

TEST_F(BufferClipboardTest, CutOffersPlainTextAndDeletes) {
    auto buffer = load(foo, "a **bold** b\n");
    select(buffer, 2, 6);
    buffer->cut_clipboard(Clipboard());
    EXPECT_EQ(Clipboard().get_text(), "bold");
    EXPECT_EQ(text_of(buffer), "a  b\n");
    buffer->place_cursor(buffer->get_iter_at_offset(0));
    // The text offered was the bare "bold", yet pasting into a page buffer brings the formatting
    // back, so the structure travels beside the text.
    buffer->paste_clipboard(Clipboard());
    EXPECT_EQ(text_of(buffer), "**bold**a  b\n");
}

TEST_F(BufferClipboardTest, PasteReplacesTheSelection) {
    auto buffer = load(foo, "one two three\n");
    Clipboard().set_text("**new**");
    // Covers "two" in "one two three". The blanks around it stay.
    select(buffer, 4, 7);
    buffer->paste_clipboard(Clipboard());
    EXPECT_EQ(text_of(buffer), "one **new** three\n");
}

TEST_F(BufferClipboardTest, MiddleClickPasteKeepsTheSelectedText) {
    auto buffer = load(foo, "one two\n");
    Clipboard().set_text("X");
    select(buffer, 0, 3);
    // The explicit position, here the end of "one two", takes the place of the cursor, so the
    // selected "one" is not replaced as it would be by an ordinary paste.
    buffer->paste_clipboard(Clipboard(), buffer->get_iter_at_offset(7));
    EXPECT_EQ(text_of(buffer), "one twoX\n");
}

TEST_F(BufferClipboardTest, PlainTextIsVerbatimInsideAVerbatimBlock) {
    auto buffer = load(foo, "'''\ncode\n'''\n");
    Clipboard().set_text("**x**");
    // The fence lines are not part of the buffer's text, so offset 2 falls between "co" and "de".
    buffer->place_cursor(buffer->get_iter_at_offset(2));
    buffer->paste_clipboard(Clipboard());
    EXPECT_EQ(text_of(buffer), "'''\nco**x**de\n'''\n");

    auto outside = load(other, "a\n");
    outside->place_cursor(outside->get_iter_at_offset(1));
    outside->paste_clipboard(Clipboard());
    EXPECT_EQ(text_of(outside), "a**x**\n");
    // The wiki text reads the same whether the stars are literal or markup. Only the tree shows
    // that they were parsed as bold outside the block.
    auto tree = outside->get_parsetree();
    EXPECT_NE(tree->tostring().find("<strong>x</strong>"), std::string::npos);
}

TEST_F(BufferClipboardTest, NotEditablePastesNothing) {
    auto buffer = load(foo, "a\n");
    Clipboard().set_text("b");
    // No explicit position, and the place is declared not editable. The clipboard does hold text,
    // so an unchanged page proves the refusal.
    buffer->paste_clipboard(Clipboard(), std::nullopt, false);
    EXPECT_EQ(text_of(buffer), "a\n");
}

// Drops reach the buffer through its registered formats; they need the
// notebook like a paste does, so they live with the paste tests.
class BufferDropTest : public BufferClipboardTest {
protected:
    // Feeds the data to the buffer as a drop of that target would arrive, without a real drag.
    // Returns whether it was accepted, with the reason for a failure in `message` when one is
    // given.
    static bool drop(const Glib::RefPtr<TextBuffer>& buffer, int offset, const char* target, const std::string& data,
                     std::string* message = nullptr) {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(buffer->gobj(), &iter, offset);
        GError* error = nullptr;
        bool ok = gtk_text_buffer_deserialize(buffer->gobj(), buffer->gobj(), gdk_atom_intern(target, FALSE), &iter,
                                              reinterpret_cast<const guint8*>(data.data()), data.size(), &error);
        // GLib hands the error over to the caller: its text is copied out before the error is
        // freed.
        if (error) {
            if (message) *message = error->message;
            g_error_free(error);
        }
        return ok;
    }
};

TEST_F(BufferDropTest, PageListAndUriListBecomeLinks) {
    auto buffer = load(foo, "ab\n");
    std::string key = notebook->interwiki();
    // An entry is the notebook's key, a question mark and the page name, ended by CR LF. The key
    // matches the open notebook, so the link comes out without it.
    EXPECT_TRUE(drop(buffer, 1, "text/x-quenzo-page-list", key + "?Other\r\n"));
    EXPECT_EQ(text_of(buffer), "a[[Other]]b\n");
    // Entries are separated by one blank with none after the last, so "@tag" runs straight into
    // the "a" that follows. An entry that is no URI is accepted as well.
    EXPECT_TRUE(drop(buffer, 0, "text/uri-list", "https://example.org/x\r\n@tag\r\n"));
    EXPECT_EQ(text_of(buffer), "https://example.org/x @taga[[Other]]b\n");
}

TEST_F(BufferDropTest, UnreadableImageInsertsNothing) {
    auto buffer = load(foo, "ab\n");
    std::string message;
    EXPECT_FALSE(drop(buffer, 1, "image/png", "not an image", &message));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(text_of(buffer), "ab\n");
    // The page's attachments folder would be called "Foo". It must not be made for an image that
    // cannot be read.
    EXPECT_FALSE(exists("Foo"));
}

}  // namespace
}  // namespace quenzo::gui
