// What a quick note goes through on its way into a page: decoding, the
// title rule, checkboxes, the template and storing the page.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "newfs/errors.h"
#include "newfs/local.h"
#include "notebook/page.h"
#include "plugins/quicknote/quicknote.h"
#include "plugins/notebook_fixture.h"
#include "templates/lookup.h"

namespace quenzo {
namespace {

// Follows a quick note from its raw argument to a stored page. The first tests call the text
// functions directly with tables of inputs: decoding, the title and the checkboxes. The template
// tests swap the global template folders and check the rendered text together with the cursor
// position. The page tests work on a real notebook in a temporary folder and read the files back
// from disk.
TEST(QuickNoteTextTest, DecodesBase64AndUrlEscapes) {
    struct Case {
        std::string text, encoding, expected;
    };
    // In the "url" case %2B becomes a plus and a literal plus stays a plus: it is not read as a
    // space, as form encoding would have it.
    const std::vector<Case> cases{
        {"aGVsbG8gd8O2cmxk", "base64", "hello w\xC3\xB6rld"},
        {"a%20b%2Bc+d%C3%A9", "url", "a b+c+d\xC3\xA9"},
        // Percent escapes of bytes that are no UTF-8 stay as they are.
        {"x%FFy", "url", "x%FFy"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_quicknote_text(c.text, c.encoding), c.expected) << c.text;
}

TEST(QuickNoteTextTest, RefusesUnknownEncodingsAndBase64ThatIsNoUtf8) {
    try {
        decode_quicknote_text("abc", "rot13");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.msg(), "Unknown encoding: rot13");
    }
    // The input is valid base64, so it is the check of the decoded bytes that has to refuse it.
    EXPECT_THROW(decode_quicknote_text("/w==", "base64"), Error);  // a lone 0xFF byte
}

TEST(QuickNoteTextTest, TitleComesFromTheFirstLineOrItsHeading) {
    struct Case {
        std::string text;
        std::optional<std::string> title;
    };
    const std::string long_line(80, 'x');
    // Colons are removed, so "10:30" gives "1030" and ":::" leaves nothing, which counts as no
    // title just like blank text. The limit is 50 characters: 49 letters and two é make 51, so one
    // é is kept and the result is 50 characters in 51 bytes.
    const std::vector<Case> cases{
        {"Buy milk\nand bread", "Buy milk"},
        {"\n\n   Leading blanks  \nrest", "Leading blanks"},
        {"====== Meeting notes ======\nagenda", "Meeting notes"},
        {"== Short ==", "Short"},
        {"Time: 10:30 today", "Time 1030 today"},
        {long_line, std::string(50, 'x')},
        // Characters count, not bytes.
        {std::string(60, 'a') + "\xC3\xA9", std::string(50, 'a')},
        {std::string(49, 'a') + "\xC3\xA9\xC3\xA9", std::string(49, 'a') + "\xC3\xA9"},
        {"   \n\t\n", std::nullopt},
        {":::", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(quicknote_title(c.text), c.title) << c.text;
}

TEST(QuickNoteTextTest, EmptyBracketsAtLineStartBecomeOpenCheckboxes) {
    struct Case {
        std::string text, expected;
    };
    // Brackets change only when they are empty, have nothing but indentation before them on their
    // line, and are followed by a space or tab. That tab is kept as it is.
    const std::vector<Case> cases{
        {"[] task", "[ ] task"},
        {"intro\n    []\tindented\n[] two", "intro\n    [ ]\tindented\n[ ] two"},
        {"[]letter stays", "[]letter stays"},
        {"mid [] line", "mid [] line"},
        {"[x] done", "[x] done"},
    };
    for (const auto& c : cases) EXPECT_EQ(quicknote_fix_checkboxes(c.text), c.expected) << c.text;
}

// Renders notes with a template written by the test, the shipped one, or none at all.
class QuickNoteTemplateTest : public ::testing::Test {
protected:
    // The lookup installed by the tests captures this, so it has to be cleared before the fixture
    // and its folder are gone.
    void TearDown() override { set_template_data_dirs({}); }
    // The path below the data folder is the one the quick-note template is looked up by. Call this
    // before rendering.
    void use_template(const std::string& text) {
        dir.write("templates/plugins/quicknote.txt", text);
        set_template_data_dirs([this] { return TemplateDataDirs{std::make_shared<LocalFolder>(dir.str())}; });
    }
    testing::TempDir dir;
};

TEST_F(QuickNoteTemplateTest, CursorGoesWhereTheTemplatePlacesItAndAllMarksGo) {
    use_template("[% text %]\n[% place_cursor() %]\xC3\xA9[% place_cursor() %]\nurl=[% url %] who=[% who %]\n");
    // The note passed as second argument wins over a "text" parameter of the same name, and "url",
    // which is not given, expands to nothing.
    const QuickNoteContent content = render_quicknote_template({{"who", "me"}, {"text", "ignored"}}, "caf\xC3\xA9");
    EXPECT_EQ(content.text, "caf\xC3\xA9\n\xC3\xA9\nurl= who=me\n");
    // After "café\n": five characters, six bytes.
    EXPECT_EQ(content.cursor, 5);
}

TEST_F(QuickNoteTemplateTest, WithoutPlaceCursorTheCursorGoesToTheEnd) {
    use_template("[% text %] from [% url %]");
    const QuickNoteContent content = render_quicknote_template({{"url", "http://x"}}, "note");
    EXPECT_EQ(content.text, "note from http://x");
    // No position at all, rather than the length of the text, is how the end is reported; callers
    // must handle the empty value.
    EXPECT_FALSE(content.cursor);
}

TEST_F(QuickNoteTemplateTest, TheShippedTemplateKeepsTheTextAndPutsTheCursorAfterIt) {
    set_template_data_dirs(
        [] { return TemplateDataDirs{std::make_shared<LocalFolder>((testing::source_dir() / "data").string())}; });
    const QuickNoteContent content = render_quicknote_template({}, "hello");
    EXPECT_EQ(content.text.substr(0, 5), "hello");
    EXPECT_EQ(content.cursor, 5);
}

TEST_F(QuickNoteTemplateTest, AMissingTemplateGivesThePlainText) {
    // The folder is there but holds no template. Unlike printing a page, this is no error: the
    // note must not be lost for want of a template.
    set_template_data_dirs([this] { return TemplateDataDirs{std::make_shared<LocalFolder>(dir.str())}; });
    const QuickNoteContent content = render_quicknote_template({}, "plain");
    EXPECT_EQ(content.text, "plain");
    EXPECT_FALSE(content.cursor);
}

class QuickNotePageTest : public ::testing::Test {
protected:
    // Reads the page file straight from disk, so the name is a file path: slashes between the
    // parts and underscores for spaces.
    std::string page_text(const std::string& name) {
        return nb.dir.read("notebook/" + name + ".txt");
    }
    testing::PluginNotebook nb{{}};
};

TEST_F(QuickNotePageTest, NewPageUnderATakenNameGetsANumber) {
    nb.write_page("Journal/Idea", "old idea\n");
    Notebook& notebook = *nb.open();
    auto first = create_new_page(notebook, Path("Journal:Idea"), "[ ] new idea\n");
    EXPECT_EQ(first->name(), "Journal:Idea 1");
    auto second = create_new_page(notebook, Path("Journal:Idea"), "another\n");
    // The first call took "Journal:Idea 1", so the same request moves on to the next free number.
    // Neither call may touch the old page.
    EXPECT_EQ(second->name(), "Journal:Idea 2");
    EXPECT_NE(page_text("Journal/Idea_1").find("[ ] new idea"), std::string::npos);
    EXPECT_NE(page_text("Journal/Idea").find("old idea"), std::string::npos);
    auto fresh = create_new_page(notebook, Path("Fresh"), "text\n");
    EXPECT_EQ(fresh->name(), "Fresh");
}

TEST_F(QuickNotePageTest, AppendingPutsAHorizontalLineBeforeTheNote) {
    nb.write_page("Log", "first entry\n");
    Notebook& notebook = *nb.open();
    append_to_page(notebook, Path("Log"), "second entry\n");
    const std::string text = page_text("Log");
    const auto first = text.find("first entry");
    const auto line = text.find("------");
    const auto second = text.find("second entry");
    // Only this position needs the assertion. A missing text gives npos, the largest value, which
    // would pass as the right side of the last comparison, whereas a missing line or first entry
    // makes a comparison below fail.
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_LT(first, line);
    EXPECT_LT(line, second);
}

TEST_F(QuickNotePageTest, AttachmentsAreCopiedWithoutHiddenFilesOrFolders) {
    Notebook& notebook = *nb.open();
    nb.dir.write("in/b.txt", "B");
    nb.dir.write("in/a.png", "A");
    nb.dir.write("in/.hidden", "H");
    nb.dir.write("in/sub/c.txt", "C");
    import_attachments(notebook, Path("Note"), nb.dir.str() + "/in");
    const auto names = notebook.get_attachments_dir(Path("Note"))->list_names(true);
    // The hidden file is skipped, and so is the subfolder with all it holds; only files directly
    // in the folder are copied.
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.txt"}));

    // A name already there fails; what came before it stays copied.
    nb.dir.write("in2/a0.txt", "first");
    nb.dir.write("in2/b.txt", "clash");
    // Files go in by name order, so a0.txt is copied before b.txt clashes. The copy is not undone,
    // and the b.txt already there keeps its content "B".
    EXPECT_THROW(import_attachments(notebook, Path("Note"), nb.dir.str() + "/in2"), FileExistsError);
    EXPECT_EQ(nb.dir.read("notebook/Note/a0.txt"), "first");
    EXPECT_EQ(nb.dir.read("notebook/Note/b.txt"), "B");
}

TEST_F(QuickNotePageTest, AttachmentsNeverGoThroughALinkedFolderOutside) {
    Notebook& notebook = *nb.open();
    nb.dir.write("in/a.png", "A");
    // Writing this file also creates the outside folder, which the link below needs as its target.
    nb.dir.write("outside/keep.txt", "K");
    // The link sits exactly where the attachment folder of the page "Note" belongs, so a plain
    // copy would follow it and land outside the notebook.
    std::filesystem::create_directory_symlink(nb.dir.path() / "outside", nb.dir.path() / "notebook/Note");
    try {
        import_attachments(notebook, Path("Note"), nb.dir.str() + "/in");
        ADD_FAILURE() << "copied through the link";
    } catch (const Error& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("Can not write outside the notebook")) << error.what();
    }
    // The error alone is not enough: this checks that nothing was written before it was raised.
    EXPECT_FALSE(std::filesystem::exists(nb.dir.path() / "outside/a.png"));
}

}  // namespace
}  // namespace quenzo
