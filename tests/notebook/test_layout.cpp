/*
 * Checks how page names and file paths map onto each other in a notebook folder, first as plain
 * text conversion and then against real files. The name tests touch no disk. The others share a
 * fixture that wraps a temporary folder as the root and hands it to a layout, so a test writes its
 * files first and then asks the layout. The answers follow the disk from one call to the next,
 * except while a ProbeMemo lives on the thread. Cases mostly sit in tables, with the name or path
 * printed on failure to show which row broke.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "newfs/local.h"
#include "notebook/layout.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using testing::TempDir;

// The Content-Type line is what makes a .txt file a page: tests below write the same kind of file
// with and without it and expect a page source in one case and an attachment in the other.
const std::string WIKI_TEXT = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nSome text\n";

// --- Names -------------------------------------------------------------------

TEST(FileNames, EncodeAndDecodeRoundTrip) {
    struct Case {
        std::string pagename, filename;
    };
    // Each row is used in both directions, so it has to be reversible: ":" becomes "/" and a space
    // becomes "_", and back. A page name holding "_" could not stand here, since decoding would
    // turn it into a space.
    const std::vector<Case> cases{
        {"Projects:Big plan", "Projects/Big_plan"},
        {"Foo:Bar Baz", "Foo/Bar_Baz"},
        {"Ünïcode:ßtraße", "Ünïcode/ßtraße"},
        {"Home", "Home"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode_filename(c.pagename), c.filename) << c.pagename;
        EXPECT_EQ(decode_filename(c.filename), c.pagename) << c.filename;
    }
}

TEST(FileNames, DecodeEscapesAndSeparators) {
    struct Case {
        std::string filename, pagename;
    };
    // These rows are only decoded. Several spellings lead to one page name, as with "%C3%BCber"
    // and "%c3%bcber", so encoding the result could not give back the file name.
    const std::vector<Case> cases{
        {"%C3%BCber", "über"},        // a run of escapes spells one character
        {"%c3%bcber", "über"},        // either case of hexadecimal digits
        {"A%3FB", "A?B"},             // a single-byte escape
        {"100%", "100%"},             // no escape: stays
        {"50%_off", "50% off"},       // "%" without two hex digits stays
        {"%FFx", "%FFx"},             // not UTF-8: stays as written
        {"a\\b/c", "a:b:c"},          // both separators
        {"Big_plan", "Big plan"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_filename(c.filename), c.pagename) << c.filename;
}

TEST(FileNames, PercentInPageNameIsAFault) {
    // Decoding reads "%" with two hex digits as an escape, so a literal one would not survive the
    // round trip: "A%3FB" would come back as "A?B". Encoding therefore throws instead of writing
    // such a name.
    EXPECT_THROW(encode_filename("100%"), std::invalid_argument);
}

// --- The layout on disk -------------------------------------------------------

class LayoutTest : public ::testing::Test {
protected:
    LayoutTest() : root(std::make_shared<LocalFolder>(dir.str())), layout(root) {}

    // Gives an object for the path whether or not something is there; several tests ask about
    // files they have not written.
    FilePtr file(const std::string& relpath) const { return root->file(relpath); }
    std::string rel(const FSObjectBase& object) const { return object.relpath(*root); }

    // The order of these three members matters: they are built from top to bottom, so the folder
    // exists before root takes its path, and root exists before the layout receives it.
    // Destruction runs the other way round.
    TempDir dir;
    FolderPtr root;
    FilesLayout layout;
};

TEST_F(LayoutTest, WhichFilesArePageSources) {
    dir.write("Wiki.txt", WIKI_TEXT);
    dir.write("Plain.txt", "just some notes\n");
    dir.write("Foo bar.txt", WIKI_TEXT);
    dir.write("100%.txt", WIKI_TEXT);
    dir.write("Notes.md", "no header at all\n");
    dir.write("Notes2.markdown", "# Title\n");
    dir.write("Indented.txt", "  Content-Type: text/x-quenzo-wiki  \n\nx\n");
    dir.write("photo.png", "png");
    dir.write("Under_score.txt", WIKI_TEXT);
    // A pipe with a fitting name must be turned down by its type. Opening one to look for a header
    // would block until something writes to it, and the test would hang.
    ASSERT_EQ(::mkfifo((dir.path() / "Pipe.txt").c_str(), 0600), 0);
    struct Case {
        std::string name;
        bool source;
    };
    // The name counts as well as the content: "Foo bar.txt" has the wiki header, but a page called
    // "Foo bar" is stored as "Foo_bar.txt". Markdown files need no header, and a missing file with
    // a proper name counts as a source, so a new page has a file to go to.
    const std::vector<Case> cases{
        {"Wiki.txt", true},        {"Plain.txt", false},       {"Foo bar.txt", false},
        {"100%.txt", false},       {"Notes.md", true},         {"Notes2.markdown", true},
        {"Indented.txt", true},    {"photo.png", false},       {"Under_score.txt", true},
        {"Missing.txt", true},     {"noextension", false},     {"Pipe.txt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(layout.is_source_file(*file(c.name)), c.source) << c.name;
    // The same where a look a moment before (a page walk's) is remembered.
    const LocalReadMemo reads;
    for (const auto& c : cases) {
        // This look fills the memo, so the question below may be answered from it; the pipe and
        // the missing file must still get the same answers.
        file(c.name)->exists();
        EXPECT_EQ(layout.is_source_file(*file(c.name)), c.source) << c.name << ", looked at first";
    }
}

TEST_F(LayoutTest, MapPageToFileAndFolder) {
    // No file of the page exists yet, so the result is where it would be created: the encoded name
    // with the default extension, and beside it the folder of the same name for children and
    // attachments.
    auto [source, folder] = layout.map_page(Path("Foo:Bar Baz"));
    EXPECT_EQ(rel(*source), "Foo/Bar_Baz.txt");
    EXPECT_EQ(rel(*folder), "Foo/Bar_Baz");
    EXPECT_FALSE(source->exists());
    EXPECT_EQ(source->endofline(), layout.endofline());

    // The empty path encodes to an empty name, which leaves just the extension for the file, while
    // its folder is the notebook root itself.
    auto [root_source, root_folder] = layout.map_page(Path());
    EXPECT_EQ(root_source->basename(), ".txt");
    EXPECT_TRUE(root_folder->isequal(*root));
}

TEST_F(LayoutTest, MapFileToPageAndKind) {
    dir.write("Foo/Bar_Baz.txt", WIKI_TEXT);
    dir.write("A/B/photo.png", "png");
    dir.write("photo.png", "png");
    dir.write("A/B/notes.txt", "not a wiki page\n");
    // Files that are not there (a folder is no file): a missing wiki file
    // is the source unless another format's file of the page exists.
    dir.write("Moved.md", "# Moved\n");
    dir.write("Dir.txt/inner.png", "png");
    struct Case {
        std::string relpath, page;
        FileType kind;
    };
    // An attachment belongs to the page whose folder it lies in: "A/B/photo.png" loses its last
    // part and gives "A:B", and "photo.png" at the top gives the empty path. A source file names
    // its own page.
    const std::vector<Case> cases{
        {"Foo/Bar_Baz.txt", "Foo:Bar Baz", FILE_TYPE_PAGE_SOURCE},
        {"A/B/photo.png", "A:B", FILE_TYPE_ATTACHMENT},
        {"photo.png", "", FILE_TYPE_ATTACHMENT},
        {"A/B/notes.txt", "A:B", FILE_TYPE_ATTACHMENT},
        {"Gone.txt", "Gone", FILE_TYPE_PAGE_SOURCE},
        {"Moved.txt", "", FILE_TYPE_ATTACHMENT},
        {"Moved.md", "Moved", FILE_TYPE_PAGE_SOURCE},
        {"Dir.txt", "Dir", FILE_TYPE_PAGE_SOURCE},
    };
    for (const auto& c : cases) {
        auto [path, kind] = layout.map_filepath(c.relpath);
        EXPECT_EQ(path.name(), c.page) << c.relpath;
        EXPECT_EQ(kind, c.kind) << c.relpath;
    }
}

TEST_F(LayoutTest, InvalidNamesNeverBecomePaths) {
    // Names that would climb out of the notebook folder or that no cleaned
    // name can have are refused before any path is made.
    for (std::string name : {"..:etc", "A:..:..:B", ".hidden", "A:_b"})
        EXPECT_THROW(layout.map_page(Path(name)), std::logic_error) << name;
    dir.write("_x.txt", WIKI_TEXT);
    // The way back from file to page is guarded too: "_x" would decode to " x", and a page name
    // cannot start with a space. std::invalid_argument derives from std::logic_error, so it would
    // pass here as well.
    EXPECT_THROW(layout.map_filepath("_x.txt"), std::logic_error);
}

TEST_F(LayoutTest, MarkdownAloneIsTheSourceUntilAWikiFileExists) {
    dir.write("Foo.md", "# Foo\n");
    auto [source, folder] = layout.map_page(Path("Foo"));
    EXPECT_EQ(source->basename(), "Foo.md");
    EXPECT_EQ(layout.get_format(*source), "markdown");
    EXPECT_EQ(layout.map_filepath("Foo.md"), std::make_pair(Path("Foo"), FILE_TYPE_PAGE_SOURCE));

    // The layout is not told about the new file; the same object must notice it on the next call.
    // From here "Foo.md" is demoted to an attachment of the top level, the folder it lies in.
    dir.write("Foo.txt", WIKI_TEXT);
    EXPECT_EQ(layout.map_page(Path("Foo")).first->basename(), "Foo.txt");
    EXPECT_EQ(layout.get_format(*layout.map_page(Path("Foo")).first), "quenzo-wiki");
    EXPECT_EQ(layout.map_filepath("Foo.txt"), std::make_pair(Path("Foo"), FILE_TYPE_PAGE_SOURCE));
    EXPECT_EQ(layout.map_filepath("Foo.md"), std::make_pair(Path(), FILE_TYPE_ATTACHMENT));
}

// A .txt file without the wiki header is no source itself, yet it still occupies the page's
// default name and so keeps "Foo.md" from being the source.
TEST_F(LayoutTest, NonWikiTextBesideMarkdownMakesBothAttachments) {
    dir.write("Foo.md", "# Foo\n");
    dir.write("Foo.txt", "plain notes\n");
    EXPECT_EQ(layout.map_filepath("Foo.txt"), std::make_pair(Path(), FILE_TYPE_ATTACHMENT));
    EXPECT_EQ(layout.map_filepath("Foo.md"), std::make_pair(Path(), FILE_TYPE_ATTACHMENT));
    // The page's file name is taken by a file that is no page source.
    FilePtr source = layout.map_page(Path("Foo")).first;
    EXPECT_EQ(source->basename(), "Foo.txt");
    EXPECT_FALSE(layout.is_source_file(*source));
}

TEST_F(LayoutTest, OldestOfTwoMarkdownFilesWins) {
    dir.write("Foo.markdown", "older\n");
    // Written until the file system's clock, whose ticks are a few
    // milliseconds long, tells the two apart.
    const double older = file("Foo.markdown")->ctime();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each round rewrites "Foo.md" and thereby renews its change time, until it is later than that
    // of "Foo.markdown". The deadline keeps a coarse clock from looping forever, and the assertion
    // after the loop stops the test if the times still do not differ.
    do {
        dir.write("Foo.md", "newer\n");
    } while (file("Foo.md")->ctime() <= older && std::chrono::steady_clock::now() < give_up);
    ASSERT_GT(file("Foo.md")->ctime(), older);
    EXPECT_EQ(layout.map_page(Path("Foo")).first->basename(), "Foo.markdown");
    EXPECT_EQ(layout.map_filepath("Foo.md").second, FILE_TYPE_ATTACHMENT);
    EXPECT_EQ(layout.map_filepath("Foo.markdown").second, FILE_TYPE_PAGE_SOURCE);
    // The default extension beats age.
    EXPECT_EQ(layout.resolve_conflict({file("Foo.markdown"), file("Foo.txt")})->basename(), "Foo.txt");
}

TEST_F(LayoutTest, SetFormat) {
    // The extension is given without its dot here and with it further down; the layout stores it
    // with the dot.
    layout.set_format("markdown", "md");
    EXPECT_EQ(layout.default_extension(), ".md");
    EXPECT_EQ(layout.default_format(), "markdown");
    EXPECT_EQ(layout.map_page(Path("New")).first->basename(), "New.md");
    try {
        // A refused format must leave the layout as it was, which is why the extension is asked
        // for again after the exception.
        layout.set_format("html", ".html");
        FAIL() << "expected invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Format not supported for notebook layout: html");
    }
    EXPECT_EQ(layout.default_extension(), ".md");
    EXPECT_THROW(layout.get_format(*file("photo.png")), std::logic_error);
}

// A pass over many pages remembers which file each page has while its
// memo lives on the thread, and only there; after it, the files on disk
// count again. A memo also tells layouts of other extensions apart.
TEST_F(LayoutTest, ProbeMemoRemembersPageFilesForItsThreadAndLifetime) {
    dir.write("Foo.md", "# Foo\n");
    FilesLayout markdown(root, "markdown", ".md");
    auto source_of = [](const FilesLayout& of, const char* page) { return of.map_page(Path(page)).first->basename(); };
    {
        const FilesLayout::ProbeMemo memo;
        EXPECT_EQ(source_of(layout, "Foo"), "Foo.md");
        EXPECT_EQ(source_of(layout, "Gone"), "Gone.txt");
        EXPECT_EQ(source_of(markdown, "Gone"), "Gone.md");
        {
            // The files change while both memos live. If the inner one started afresh, the two
            // lookups below would see "Foo.txt" and "Gone.markdown", and one pass would work with
            // two different answers for the same page.
            const FilesLayout::ProbeMemo inner;  // the outer one answers
            dir.write("Foo.txt", WIKI_TEXT);
            dir.write("Gone.markdown", "# Gone\n");
            EXPECT_EQ(source_of(layout, "Foo"), "Foo.md");
            EXPECT_EQ(source_of(layout, "Gone"), "Gone.txt");
        }
        EXPECT_EQ(source_of(layout, "Foo"), "Foo.md");
        // Each caller has files of its own, with its layout's line ends,
        // and a name is checked however often it is asked for.
        const FilesLayout dos(root, "quenzo-wiki", ".txt", EndOfLine::Dos);
        const auto [first, folder] = layout.map_page(Path("Foo"));
        // Changing the returned file must not reach into the memo: the next call has to hand out a
        // file with the layout's own line ends.
        first->set_endofline(EndOfLine::Dos);
        EXPECT_EQ(layout.map_page(Path("Foo")).first->endofline(), layout.endofline());
        EXPECT_EQ(dos.map_page(Path("Foo")).first->endofline(), EndOfLine::Dos);
        EXPECT_EQ(layout.map_page(Path("Foo")).second->path(), folder->path());
        EXPECT_EQ(folder->path(), root->path() + "/Foo");
        // The second round matters: a name refused once must not be remembered in a way that lets
        // it through the next time.
        for (int i = 0; i < 2; ++i) EXPECT_THROW(layout.map_page(Path("A:..:..:B")), std::logic_error);
        std::string elsewhere;
        // The new thread has no memo and so finds the file written meanwhile. Joining before the
        // comparison makes the string safe to read.
        std::thread([&] { elsewhere = source_of(layout, "Gone"); }).join();
        EXPECT_EQ(elsewhere, "Gone.markdown");
    }
    EXPECT_EQ(source_of(layout, "Foo"), "Foo.txt");
    EXPECT_EQ(source_of(layout, "Gone"), "Gone.markdown");
    EXPECT_EQ(source_of(markdown, "Gone"), "Gone.markdown");
}

// Page sources and the folders of subpages are left out, so "Sub.txt" and "Sub" do not show up,
// whereas "notes.txt" does because it lacks the wiki header. At the top level the notebook's own
// settings file is hidden too.
TEST_F(LayoutTest, AttachmentsFolderListsOnlyAttachments) {
    dir.write("Page/Sub.txt", WIKI_TEXT);
    dir.write("Page/Sub/Deeper.txt", WIKI_TEXT);
    dir.write("Page/pic.png", "png");
    dir.write("Page/notes.txt", "plain\n");
    dir.write("notebook.quenzo", "[Notebook]\n");
    dir.write("top.pdf", "pdf");

    auto attachments = layout.get_attachments_folder(Path("Page"));
    EXPECT_EQ(attachments->list_names(), (std::vector<std::string>{"notes.txt", "pic.png"}));
    EXPECT_TRUE(attachments->list_folders().empty());
    auto files = attachments->list_files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1]->basename(), "pic.png");
    EXPECT_TRUE(fs_isinstance<LocalFolder>(*attachments));
    EXPECT_EQ(attachments->path(), root->folder("Page")->path());

    auto root_attachments = layout.get_attachments_folder(Path());
    EXPECT_EQ(root_attachments->list_names(), std::vector<std::string>{"top.pdf"});

    // Asking for the folder of a page that has none succeeds; the error comes only when its
    // content is listed.
    auto missing = layout.get_attachments_folder(Path("Nothing"));
    EXPECT_FALSE(missing->exists());
    EXPECT_THROW(missing->list_names(), FileNotFoundError);
    // New files go into the page's folder.
    EXPECT_EQ(attachments->new_file("pic.png")->basename(), "pic-001.png");
}

}  // namespace
}  // namespace quenzo
