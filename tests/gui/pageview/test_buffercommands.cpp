// Commands at the cursor: links, lists, link removal and whole lines.

#include <gtest/gtest.h>

#include "buffer_setup.h"
#include "gui/clipboard.h"
#include "gui/pageview/buffercommands.h"
#include "gui/pageview/undostack.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "notebook/page.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::TempDir;
using iterator = Gtk::TextBuffer::iterator;

// Gives the commands the plain reference they take. The RefPtr keeps the ownership and has to
// outlive the call.
TextBuffer& B(const Glib::RefPtr<TextBuffer>& buffer) { return *buffer.operator->(); }

// Tests about file links, the clipboard or new files use page_buffer, because these need a
// notebook and a page. The others work on a bare buffer from load_wiki.
class BufferCommandsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_buffer_tests();
        install_index_opener();
    }

    // The buffer of page "Home" of a notebook, holding the wiki text.
    Glib::RefPtr<TextBuffer> page_buffer(const std::string& text) {
        // Written first, since new_from_dir opens the folder as it is on disk.
        dir.write("nb/notebook.quenzo", "[Notebook]\nname=nb\nshared=False\n");
        notebook = Notebook::new_from_dir(FilePath((dir.path() / "nb").string()));
        page = notebook->get_page(Path("Home"));
        // The constructor is handed the notebook and the page, which is how insert_links can write
        // "./doc.pdf" below though it is passed only the buffer.
        auto buffer = TextBuffer::of(page->get_textbuffer(TextBuffer::constructor(*notebook, *page)));
        buffer->set_parsetree(wiki(text));
        return buffer;
    }

    static std::string text_of(TextBuffer& buffer) { return wiki_text(*buffer.get_parsetree()); }
    static void place(TextBuffer& buffer, int line, int offset) {
        buffer.place_cursor(buffer.get_iter_at_line_offset(line, offset));
    }
    // The first position becomes the insert mark and the second the other end, so with the calls
    // below the cursor sits at the start of the selection.
    static void select(TextBuffer& buffer, int line1, int offset1, int line2, int offset2) {
        buffer.select_range(buffer.get_iter_at_line_offset(line1, offset1),
                            buffer.get_iter_at_line_offset(line2, offset2));
    }
    static bool has_selection(TextBuffer& buffer) {
        iterator start, end;
        return buffer.get_selection_bounds(start, end);
    }

    // Members are destroyed in reverse order, so the folder object outlives the page and the
    // notebook that work in it.
    TempDir dir;
    std::shared_ptr<Notebook> notebook;
    PagePtr page;
};

TEST_F(BufferCommandsTest, InsertLinksSeparatesOneByBlankSeveralByNewline) {
    auto buffer = load_wiki("x\n");
    place(B(buffer), 0, 0);
    // A single link is followed by a blank, which keeps it apart from the "x" behind the cursor.
    insert_links(B(buffer), {Path("Foo:Bar")});
    EXPECT_EQ(text_of(B(buffer)), "[[Foo:Bar]] x\n");

    buffer = load_wiki("\n");
    place(B(buffer), 0, 0);
    // With several, each link gets a line break. The fourth break in the result is the one the
    // buffer began with.
    insert_links(B(buffer), {Path("A"), std::string("http://x.org"), Path("B")});
    EXPECT_EQ(text_of(B(buffer)), "[[A]]\nhttp://x.org\n[[B]]\n\n");
    buffer->undostack().undo();
    EXPECT_EQ(text_of(B(buffer)), "\n") << "one undo step";
}

TEST_F(BufferCommandsTest, InsertLinksReplacesTheSelection) {
    auto buffer = load_wiki("one two three\n");
    // Offsets 4 to 8 cover "two" and the blank after it. The blank that a single link brings along
    // takes that one's place.
    select(B(buffer), 0, 4, 0, 8);
    insert_links(B(buffer), {Path("Page")});
    EXPECT_EQ(text_of(B(buffer)), "one [[Page]] three\n");
}

TEST_F(BufferCommandsTest, FilesInTheAttachmentFolderAreRelative) {
    auto buffer = page_buffer("\n");
    dir.write("nb/Home/doc.pdf", "x");
    dir.write("outside/far.pdf", "x");
    std::string inside = (dir.path() / "nb/Home/doc.pdf").string();
    std::string outside = (dir.path() / "outside/far.pdf").string();
    // A file object and a file URI have to give the same text, relative to the page's folder
    // "nb/Home".
    EXPECT_EQ(link_entry_text(std::make_shared<LocalFile>(inside), notebook.get(), Path("Home")), "./doc.pdf");
    EXPECT_EQ(link_entry_text(FilePath(inside).uri(), notebook.get(), Path("Home")), "./doc.pdf");
    // The folder's path differs from run to run, so the expected text is worked out here: the
    // relative path if the notebook has one, else the URI.
    EXPECT_EQ(link_entry_text(std::make_shared<LocalFile>(outside), notebook.get(), Path("Home")),
              notebook->relative_filepath(LocalFile(outside), Path("Home")).value_or(FilePath(outside).uri()));
    // Strings that are no file URI come back unchanged, be they a relative path or a page name.
    EXPECT_EQ(link_entry_text(std::string("./rel.txt"), notebook.get(), Path("Home")), "./rel.txt");
    EXPECT_EQ(link_entry_text(std::string("Some:Page"), notebook.get(), Path("Home")), "Some:Page");
    place(B(buffer), 0, 0);
    insert_links(B(buffer), {std::make_shared<LocalFile>(inside)});
    EXPECT_EQ(text_of(B(buffer)), "[[./doc.pdf]] \n");
}

TEST_F(BufferCommandsTest, StartListPutsANewItemAboveTheLine) {
    struct Case {
        std::string bullet, expected;
    };
    for (const auto& c : std::vector<Case>{{"*", "* \nabcdef\n"},
                                           {"unchecked-box", "[ ] \nabcdef\n"},
                                           {"#.", "1. \nabcdef\n"}}) {
        auto buffer = load_wiki("abcdef\n");
        // The cursor stands in the middle of "abcdef" to show that the line is moved down whole
        // and not split at the cursor.
        place(B(buffer), 0, 3);
        start_list(B(buffer), c.bullet);
        EXPECT_EQ(text_of(B(buffer)), c.expected) << c.bullet;
        auto cursor = buffer->get_insert_iter();
        EXPECT_EQ(cursor.get_line(), 0);
        // The cursor is left behind the new bullet, where the item's text will be typed.
        EXPECT_TRUE(cursor.ends_line()) << c.bullet;
    }
}

TEST_F(BufferCommandsTest, ApplyListFormat) {
    struct Case {
        std::string name, text;
        // Lines and offsets count from 0, and offsets count buffer characters, in which a checkbox
        // is one: in "[ ] b" offset 3 is the end of the line.
        int line1, offset1, line2, offset2;  // no selection when line2 < 0
        std::optional<std::string> bullet;
        std::string expected;
    };
    // A selection ending at offset 0 of a line leaves that line out, so 0,0 to 3,0 numbers three
    // lines and not "d". Empty lines are skipped when the range also holds text, but get bullets
    // when it holds nothing else.
    const std::vector<Case> cases{
        {"cursor line only", "a\nb\n", 1, 0, -1, 0, "*", "a\n* b\n"},
        {"checked box stays", "[*] a\nb\n\nc\n", 0, 0, 3, 1, "unchecked-box", "[*] a\n[ ] b\n\n[ ] c\n"},
        {"selection ending at a line start", "a\nb\nc\nd\n", 0, 0, 3, 0, "#.", "1. a\n2. b\n3. c\nd\n"},
        {"all empty lines get bullets", "\n\nx\n", 0, 0, 2, 0, "*", "* \n* \nx\n"},
        {"clear removes bullets", "* a\n[ ] b\n", 0, 0, 1, 3, std::nullopt, "a\nb\n"},
    };
    for (const auto& c : cases) {
        auto buffer = load_wiki(c.text);
        if (c.line2 < 0)
            place(B(buffer), c.line1, c.offset1);
        else
            select(B(buffer), c.line1, c.offset1, c.line2, c.offset2);
        apply_list_format(B(buffer), c.bullet);
        EXPECT_EQ(text_of(B(buffer)), c.expected) << c.name;
        EXPECT_EQ(has_selection(B(buffer)), c.line2 >= 0) << c.name << ": the selection stays";
    }
}

TEST_F(BufferCommandsTest, RemoveLinkUsesTheSelectionOrTheLinkAtThePosition) {
    auto buffer = load_wiki("[[One]] and [[Two]]\n");
    // The position lies outside the selection: the link there is unlinked.
    select(B(buffer), 0, 0, 0, 3);
    // The buffer text is "One and Two", so offset 9 lies inside "Two" while the selection covers
    // "One".
    remove_link_at(B(buffer), buffer->get_iter_at_line_offset(0, 9));
    EXPECT_EQ(text_of(B(buffer)), "[[One]] and Two\n");
    // Without position: the selection.
    select(B(buffer), 0, 0, 0, 3);
    remove_link_at(B(buffer));
    EXPECT_EQ(text_of(B(buffer)), "One and Two\n");
}

TEST_F(BufferCommandsTest, CopyAndCutWholeLines) {
    auto buffer = page_buffer("first **bold**\nsecond\nthird\n");
    place(B(buffer), 0, 2);
    // The whole line is copied though nothing is selected. The two checks after it make sure that
    // no selection is left behind and the cursor has not moved.
    ASSERT_TRUE(copy_current_line(B(buffer), Clipboard()));
    EXPECT_EQ(buffer->get_insert_iter().get_offset(), 2);
    EXPECT_FALSE(has_selection(B(buffer)));
    auto copied = Clipboard().get_parsetree(*notebook, Path("Other"));
    ASSERT_TRUE(copied);
    EXPECT_EQ(wiki_text(*copied), "first **bold**\n");

    // Starts inside "second" and ends inside "third". Both lines are cut whole, so lines touched
    // only in part count in full.
    select(B(buffer), 1, 2, 2, 1);
    ASSERT_TRUE(cut_current_line(B(buffer), Clipboard()));
    EXPECT_EQ(text_of(B(buffer)), "first **bold**\n");
    EXPECT_TRUE(buffer->get_modified());
    auto cut = Clipboard().get_parsetree(*notebook, Path("Other"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(wiki_text(*cut), "second\nthird\n");
}

TEST_F(BufferCommandsTest, NewFilesFromTemplatesGetNamesOfTheirOwn) {
    auto buffer = page_buffer("\n");
    dir.write("tpl/Word_Doc.odt", "template body");
    FilePath tpl((dir.path() / "tpl/Word_Doc.odt").string());
    place(B(buffer), 0, 0);
    // The first call takes the template's name as it is. The second finds it in use and puts
    // "-001" before the extension, leaving the first file alone.
    auto first = insert_new_file(B(buffer), tpl, "Word_Doc.odt");
    auto second = insert_new_file(B(buffer), tpl, "Word_Doc.odt");
    EXPECT_EQ(first->basename(), "Word_Doc.odt");
    EXPECT_EQ(second->basename(), "Word_Doc-001.odt");
    EXPECT_EQ(dir.read("nb/Home/Word_Doc-001.odt"), "template body");
    // Each link brings its blank and the cursor moves behind it, so the second lands after the
    // first.
    EXPECT_EQ(text_of(B(buffer)), "[[./Word_Doc.odt]] [[./Word_Doc-001.odt]] \n");
}

TEST_F(BufferCommandsTest, NewFileFromAnImageTemplateIsAnImage) {
    auto buffer = page_buffer("\n");
    // A 1x1 PNG.
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 1, 1);
    pixbuf->fill(0xff0000ff);
    // Writing this file creates the folder "tpl", which must exist before the pixbuf is saved into
    // it.
    dir.write("tpl/.keep", "");
    std::string png = (dir.path() / "tpl/pic.png").string();
    pixbuf->save(png, "png");
    place(B(buffer), 0, 0);
    insert_new_file(B(buffer), FilePath(png), "pic.png");
    // An image goes in as a picture and not as a link, and without the blank that follows a link.
    EXPECT_EQ(text_of(B(buffer)), "{{./pic.png}}\n");
}

}  // namespace
}  // namespace quenzo::gui
