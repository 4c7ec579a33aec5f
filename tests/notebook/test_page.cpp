/*
 * Checks how a page moves between memory and its file: reading on demand, storing with header
 * fields, and refusing to overwrite text it has not seen. PageTest maps page names to files in a
 * temporary folder, so a test can change a file directly, as another program would, and then look
 * at what the page holds. Each page starts without knowledge of its file; reading it first is what
 * later allows a store. The "storage-changed" signal carries false for the page's own stores and
 * true for a change found on disk. The last two tests use a registered format in place of the
 * plain test format.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "base/regex.h"
#include "newfs/local.h"
#include "notebook/layout.h"
#include "notebook/page.h"
#include "formats/registry.h"
#include "notebook/page_fixtures.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using testing::FakeTextBuffer;
using testing::PlainPageFormat;
using testing::TempDir;
using testing::text_tree;
using testing::tree_text;

// The blank line ends the header and the rest is the page text. The fixed creation date lets tests
// tell a kept header from a new one.
const std::string EXISTING_FILE =
    "Content-Type: text/x-quenzo-wiki\n"
    "Wiki-Format: quenzo 0.6\n"
    "Creation-Date: 2020-01-02T03:04:05+01:00\n"
    "Author: Ann\n"
    "\n"
    "Old text\n";

class PageTest : public ::testing::Test {
protected:
    PageTest()
        : root(std::make_shared<LocalFolder>(dir.str())),
          layout(root),
          format(std::make_shared<PlainPageFormat>()) {}

    // Maps "Foo:Bar" to Foo/Bar.txt. Each call builds a new Page that shares no loaded content
    // with earlier ones of the same name. haschildren is passed on as given, without a look at the
    // disk.
    PagePtr make_page(const std::string& name, bool haschildren = false) {
        Path path(name);
        auto [file, folder] = layout.map_page(path);
        return std::make_shared<Page>(path, haschildren, file, folder, format);
    }

    // Records "storage-changed" arguments.
    void storage_changes(Page& page) {
        // Shared with the handler, so recording stays valid whichever of page and fixture goes
        // first.
        auto changes = std::make_shared<std::vector<bool>>();
        page.connect("storage-changed", [changes](bool on_disk) { changes->push_back(on_disk); });
        recorded.push_back(changes);
    }
    // Gives the whole list of the page registered last, so storage_changes() must have been called
    // before.
    const std::vector<bool>& last_recorded() const { return *recorded.back(); }

    // Members are initialised in this order: root needs the path of dir, and layout needs root.
    TempDir dir;
    FolderPtr root;
    FilesLayout layout;
    PageFormatPtr format;
    std::vector<std::shared_ptr<std::vector<bool>>> recorded;
};

TEST_F(PageTest, PageWithoutFile) {
    auto page = make_page("Foo");
    // A missing file gives no tree rather than an empty one or an error.
    EXPECT_EQ(page->get_parsetree(), nullptr);
    EXPECT_FALSE(page->hascontent());
    EXPECT_FALSE(page->exists());
    EXPECT_FALSE(page->mtime());
    // Children alone make a page exist, even without a file.
    EXPECT_TRUE(make_page("Bar", true)->exists());
    EXPECT_EQ(page->get_title(), "Foo");
    // The title falls back to the page name, but with no text there is no heading that could
    // match.
    EXPECT_FALSE(page->heading_matches_pagename());
}

TEST_F(PageTest, StoringNewPageWritesHeaderAndCreationDate) {
    auto page = make_page("Foo:Bar");
    storage_changes(*page);
    page->set_parsetree(text_tree("Hello\n"));
    EXPECT_TRUE(page->modified());
    page->store();

    std::string written = dir.read("Foo/Bar.txt");
    EXPECT_TRUE(written.starts_with("Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n")) << written;
    // The date must carry a numeric offset such as +01:00, and exactly one blank line must stand
    // between header and text.
    Regex creation_date(R"(\nCreation-Date: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\n\nHello\n$)");
    EXPECT_TRUE(creation_date.search(written)) << written;
    EXPECT_EQ(last_recorded(), std::vector<bool>{false});
    EXPECT_TRUE(layout.is_source_file(*page->source_file()));

    // Stored again, the creation date is not renewed.
    page->set_parsetree(text_tree("Hello again\n"));
    page->store();
    std::string rewritten = dir.read("Foo/Bar.txt");
    // The first empty line ends the header, so this compares the header fields and leaves out the
    // text, which differs.
    EXPECT_EQ(written.substr(0, written.find("\n\n")), rewritten.substr(0, rewritten.find("\n\n")));
}

TEST_F(PageTest, HeaderFieldsSurviveTreesWithoutMeta) {
    dir.write("Foo.txt", EXISTING_FILE);
    auto page = make_page("Foo");
    // This read is needed twice over: it gives the page the header fields to keep, and without it
    // the store would be refused.
    EXPECT_EQ(tree_text(*page->get_parsetree()), "Old text\n");
    page->set_parsetree(text_tree("New text\n"));  // carries no meta
    page->store();
    EXPECT_EQ(dir.read("Foo.txt"),
              "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n"
              "Creation-Date: 2020-01-02T03:04:05+01:00\nAuthor: Ann\n\nNew text\n");
}

TEST_F(PageTest, ChangeOnDiskRefusesTheStoreAndKeepsBoth) {
    // An edit, and an emptied page (whose store removes the file): either
    // way the text that another program wrote meanwhile stays.
    for (const std::string edit : {"My edit\n", ""}) {
        // Names the failing round in the messages, since both rounds run the same checks.
        SCOPED_TRACE(edit);
        dir.write("Foo.txt", EXISTING_FILE);
        auto page = make_page("Foo");
        // The page has to know the old text; otherwise the store would be refused for never having
        // read the file, which is a different case.
        page->get_parsetree();
        const std::string other = "Content-Type: text/x-quenzo-wiki\n\nWritten by another program\n";
        dir.write("Foo.txt", other);
        // Make sure the modification time differs as well.
        std::filesystem::last_write_time(dir.path() / "Foo.txt",
                                         std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));

        page->set_parsetree(edit.empty() ? ParseTree() : text_tree(edit));
        // The counter is compared by value, so a failed store may neither clear it nor count it
        // up.
        const int modified = page->modified();
        try {
            page->store();
            FAIL() << "expected FileChangedError";
        } catch (const FileChangedError& e) {
            EXPECT_TRUE(e.msg().starts_with("File changed on disk: ")) << e.msg();
        }
        EXPECT_EQ(dir.read("Foo.txt"), other);
        EXPECT_EQ(page->modified(), modified);
        // The emptied page has no text to compare.
        if (!edit.empty()) {
            EXPECT_EQ(tree_text(*page->get_parsetree()), edit);
        }
    }
}

TEST_F(PageTest, ContentSetWithoutReadingExistingFileIsNotWritten) {
    for (const std::string edit : {"Blind write\n", ""}) {
        SCOPED_TRACE(edit);
        dir.write("Foo.txt", EXISTING_FILE);
        auto page = make_page("Foo");
        // The page sets its content without having looked at the file, so storing it would
        // overwrite or remove text it never saw.
        page->set_parsetree(edit.empty() ? ParseTree() : text_tree(edit));
        EXPECT_THROW(page->store(), FileChangedError);
        EXPECT_EQ(dir.read("Foo.txt"), EXISTING_FILE);
    }
}

TEST_F(PageTest, EmptyTreeRemovesFileAndEmptiedFolders) {
    dir.write("A/B/C.txt", EXISTING_FILE);
    dir.write("notebook.quenzo", "");  // a notebook folder is never empty
    auto page = make_page("A:B:C");
    page->get_parsetree();
    storage_changes(*page);
    // A default ParseTree has no content; storing it removes the file instead of writing a header
    // without text.
    page->set_parsetree(ParseTree());
    page->store();
    // A/B lies inside A, so this one check covers both emptied folders.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "A"));
    EXPECT_TRUE(std::filesystem::exists(dir.path()));
    EXPECT_EQ(last_recorded(), std::vector<bool>{false});
    EXPECT_FALSE(page->hascontent());

    // Storing content again creates a new file with a new creation date.
    page->set_parsetree(text_tree("Back\n"));
    page->store();
    // The old header went away with the file, so its date must not return from the page's memory.
    EXPECT_EQ(dir.read("A/B/C.txt").find("2020-01-02"), std::string::npos);
}

TEST_F(PageTest, FileVanishingDuringStoreIsAnError) {
    // exists() says yes, but the file is gone when it is read.
    class VanishingFile : public LocalFile {
    public:
        using LocalFile::LocalFile;
        bool exists() const override { return true; }
    };
    auto file = std::make_shared<VanishingFile>(root->file("Gone.txt")->path());
    // Built by hand because make_page() would give the page the ordinary file from the layout.
    Page page(Path("Gone"), false, file, root->folder("Gone"), format);
    page.set_readonly(false);  // the permission test would believe exists() as well
    storage_changes(page);
    page.set_parsetree(text_tree("Text\n"));
    EXPECT_THROW(page.store(), FileChangedError);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Gone.txt"));
    // A failed store announces nothing and leaves the page modified, so the edit still counts as
    // unsaved.
    EXPECT_TRUE(last_recorded().empty());
    EXPECT_TRUE(page.modified());
}

TEST_F(PageTest, ModifiedCounterWrapsToOne) {
    auto page = make_page("Foo");
    int changes = 0;
    page->connect("modified-changed", [&] { ++changes; });
    // Each true counts up by one. After 999 the counter goes to 1 and not to 0, because 0 means
    // unmodified.
    for (int i = 0; i < 999; ++i) page->set_modified(true);
    EXPECT_EQ(page->modified(), 999);
    page->set_modified(true);
    EXPECT_EQ(page->modified(), 1);
    page->set_modified(false);
    EXPECT_EQ(page->modified(), 0);
    page->set_modified(false);
    // The signal follows every call, even the second false that changes nothing: 999 + 1 + 2 =
    // 1002.
    EXPECT_EQ(changes, 1002);
    page->set_modified(true);
    // The count stood at 1 before the two calls with false and goes on from there, so the value
    // seen before them does not come back at once.
    EXPECT_EQ(page->modified(), 2) << "false leaves the counter";
}

TEST_F(PageTest, CheckSourceChanged) {
    dir.write("Read.txt", EXISTING_FILE);
    dir.write("Unread.txt", EXISTING_FILE);
    auto read = make_page("Read");
    read->get_parsetree();
    storage_changes(*read);

    // Touched without a change of content: not changed.
    read->source_file()->set_mtime(1000000.0);
    EXPECT_FALSE(read->check_source_changed());

    // A page that never read its existing file counts as changed.
    EXPECT_TRUE(make_page("Unread")->check_source_changed());

    dir.write("Read.txt", EXISTING_FILE + "More\n");
    EXPECT_TRUE(read->check_source_changed());
    // One entry only: the touched file above must not have been announced.
    EXPECT_EQ(last_recorded(), std::vector<bool>{true});
    // The found change made the page drop its tree, so this call reads the file anew.
    EXPECT_EQ(tree_text(*read->get_parsetree()), "Old text\nMore\n");
    // Reading the new text settles the change; the same difference is not reported twice.
    EXPECT_FALSE(read->check_source_changed());

    // A file that disappears counts as a change too, and the page then has no tree.
    std::filesystem::remove(dir.path() / "Read.txt");
    EXPECT_TRUE(read->check_source_changed());
    EXPECT_EQ(read->get_parsetree(), nullptr);
}

TEST_F(PageTest, ReadAheadServesOneParse) {
    dir.write("Foo.txt", EXISTING_FILE);
    auto page = make_page("Foo");
    // Asks without causing a parse, unlike get_parsetree().
    EXPECT_FALSE(page->peek_has_parsetree());
    // The text read ahead is the raw file, header included.
    EXPECT_EQ(page->peek_get_source(), EXISTING_FILE);
    // Changed behind the page's back, without a check: the read-ahead text
    // is what gets parsed, so the file is read once.
    dir.write("Foo.txt", "Content-Type: text/x-quenzo-wiki\n\nOther\n");
    EXPECT_EQ(tree_text(*page->get_parsetree()), "Old text\n");

    auto second = make_page("Foo");
    second->peek_get_source();
    dir.write("Foo.txt", "Content-Type: text/x-quenzo-wiki\n\nNewest\n");
    std::filesystem::last_write_time(dir.path() / "Foo.txt",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    // A found change throws away the text read ahead, so the next parse takes the newer file.
    EXPECT_TRUE(second->check_source_changed());
    EXPECT_EQ(tree_text(*second->get_parsetree()), "Newest\n");

    auto missing = make_page("Missing");
    // Finding no file is remembered as a result as well, and serves the next parse like text
    // would.
    EXPECT_EQ(missing->peek_get_source(), std::nullopt);
    dir.write("Missing.txt", EXISTING_FILE);
    EXPECT_EQ(missing->get_parsetree(), nullptr) << "the read-ahead found no file";
}

// An export tells a page file from another text file by reading it on the
// main thread and renders the page on a worker: the copy for the worker
// takes the text read ahead along, so that what is rendered is what was
// looked at, and the file is read once. The page itself reads anew.
TEST_F(PageTest, ReadAheadGoesWithTheCopyForAWorker) {
    dir.write("Foo.txt", EXISTING_FILE);
    auto page = make_page("Foo");
    page->peek_get_source();
    dir.write("Foo.txt", "Content-Type: text/x-quenzo-wiki\n\nLater\n");
    page->peek_note_no_folder();
    // The text goes over to the copy and is not shared, so the page has to read the file again for
    // its own tree.
    auto copy = page->copy_for_worker();
    EXPECT_EQ(tree_text(*copy->get_parsetree()), "Old text\n");
    EXPECT_EQ(tree_text(*page->get_parsetree()), "Later\n");
    // What the walk saw of the page's folder goes with the copy alone.
    EXPECT_TRUE(copy->folder_seen_missing());
    EXPECT_FALSE(page->folder_seen_missing());
    // The first copy took the note along; a second copy starts without it.
    EXPECT_FALSE(page->copy_for_worker()->folder_seen_missing());

    // A page found without a file: its copy renders it so, for every parse
    // of its short work, and the page itself reads the file made since.
    auto missing = make_page("Missing");
    EXPECT_EQ(missing->peek_get_source(), std::nullopt);
    auto missing_copy = missing->copy_for_worker();
    dir.write("Missing.txt", EXISTING_FILE);
    // Parsed twice on purpose: for the copy, the finding that there was no file must not be used
    // up by the first parse.
    EXPECT_EQ(missing_copy->get_parsetree(), nullptr);
    EXPECT_EQ(missing_copy->get_title(), "Missing");
    EXPECT_EQ(missing_copy->get_parsetree(), nullptr);
    // Fatal on failure because the next line dereferences the tree.
    ASSERT_NE(missing->get_parsetree(), nullptr);
    EXPECT_EQ(tree_text(*missing->get_parsetree()), "Old text\n");
}

TEST_F(PageTest, ChangeOnDiskKeepsUnsavedEdits) {
    dir.write("Foo.txt", EXISTING_FILE);
    auto page = make_page("Foo");
    auto buffer = page->get_textbuffer(testing::fake_buffer_constructor());
    // Valid because the constructor function passed above makes this type of buffer.
    auto& fake = static_cast<FakeTextBuffer&>(*buffer);
    fake.type("typed\n");
    // A store that failed took the tree (clearing the buffer's flag) and
    // left the page modified.
    page->get_parsetree();
    dir.write("Foo.txt", "Content-Type: text/x-quenzo-wiki\n\nWritten by another program\n");
    std::filesystem::last_write_time(dir.path() / "Foo.txt",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    // The change is reported although the edits stay, so the result does not mean that the page
    // took over the new text.
    EXPECT_TRUE(page->check_source_changed());
    EXPECT_EQ(fake.text(), "Old text\ntyped\n");
    // The buffer's own flag is already clear here, so protecting the edits has to rest on the
    // page's counter.
    EXPECT_TRUE(page->modified());
    EXPECT_EQ(tree_text(*page->get_parsetree()), "Old text\ntyped\n");

    // Without edits the file's content is taken.
    page->reload_textbuffer();
    EXPECT_EQ(fake.text(), "Written by another program\n");
}

TEST_F(PageTest, TextBufferTakesOverTheContent) {
    dir.write("Foo.txt", EXISTING_FILE);
    auto page = make_page("Foo");
    // Without a constructor function the call only looks for an existing buffer and makes none.
    EXPECT_EQ(page->get_textbuffer(), nullptr);
    auto buffer = page->get_textbuffer(testing::fake_buffer_constructor());
    ASSERT_TRUE(buffer);
    // A page has a single buffer; once it exists, the constructor function passed in is ignored.
    EXPECT_EQ(page->get_textbuffer(testing::fake_buffer_constructor()), buffer);
    auto& fake = static_cast<FakeTextBuffer&>(*buffer);
    EXPECT_EQ(fake.text(), "Old text\n");
    // Filling the buffer from the file must not count as an edit.
    EXPECT_FALSE(page->modified());

    fake.type("typed\n");
    EXPECT_TRUE(page->modified());
    EXPECT_EQ(tree_text(*page->get_parsetree()), "Old text\ntyped\n");
    EXPECT_FALSE(fake.get_modified()) << "taking the tree clears the buffer's flag";
    EXPECT_TRUE(page->modified()) << "but not the page's";

    // Drops the typed text and goes back to the file, within the same buffer object, so those
    // holding it need not fetch it again.
    page->reload_textbuffer();
    EXPECT_FALSE(page->modified());
    EXPECT_EQ(fake.text(), "Old text\n");
    EXPECT_EQ(page->get_textbuffer(), buffer);

    page->set_parsetree(text_tree("Replaced\n"));
    // With a buffer present, a new tree replaces its text. The change is counted on the page while
    // the buffer's flag stays clear.
    EXPECT_EQ(fake.text(), "Replaced\n");
    EXPECT_FALSE(fake.get_modified());
    EXPECT_TRUE(page->modified());
}

TEST_F(PageTest, AppendAndParse) {
    auto page = make_page("Foo");
    // Appending to a page without content starts its text.
    page->append_parsetree(text_tree("one\n"));
    page->append_parsetree(text_tree("two\n"));
    EXPECT_EQ(tree_text(*page->get_parsetree()), "one\ntwo\n");
    // Without the append flag the parsed lines replace what was there, so "one" and "two" are
    // gone.
    page->parse(*format, std::vector<std::string>{"three\n", "four\n"});
    EXPECT_EQ(page->dump(*format), (std::vector<std::string>{"three\n", "four\n"}));
    page->parse(*format, "five\n", true);
    EXPECT_EQ(tree_text(*page->get_parsetree()), "three\nfour\nfive\n");
    EXPECT_TRUE(make_page("Empty")->dump(*format).empty());
}

TEST_F(PageTest, ReadOnlyPageRefusesChanges) {
    auto page = make_page("Foo");
    page->set_readonly(true);
    try {
        page->set_parsetree(text_tree("x\n"));
        FAIL() << "expected PageReadOnlyError";
    } catch (const PageReadOnlyError& e) {
        EXPECT_EQ(e.msg(), "Can not modify page: Foo");
        EXPECT_EQ(e.path(), Path("Foo"));
    }
    // The refusal comes before anything is changed: no tree is left behind and the counter stays
    // at 0.
    EXPECT_FALSE(page->modified());
    EXPECT_EQ(page->get_parsetree(), nullptr);
}

TEST_F(PageTest, ReadOnlyFromFilePermissions) {
    dir.write("Locked.txt", EXISTING_FILE);
    ::chmod((dir.path() / "Locked.txt").c_str(), 0444);
    // Permission bits do not stop root from writing. The skip leaves the test here, so the check
    // for the missing page is passed over as well.
    if (::geteuid() == 0) GTEST_SKIP() << "root can write anything";
    // set_readonly() was not called, so the answer comes from the file's permissions.
    EXPECT_TRUE(make_page("Locked")->readonly());
    // Neither the file nor its folder exists yet; such a page must stay writable, or new pages
    // could not be made.
    EXPECT_FALSE(make_page("Missing:Below")->readonly());
}

TEST_F(PageTest, ErrorsNameThePage) {
    FilePtr file = root->file("Foo.txt");
    PageNotAvailableError error(Path("Foo"), file);
    EXPECT_EQ(error.msg(), "Page not available: Foo");
    EXPECT_EQ(error.description(), "This page name cannot be used due to a conflicting file in the storage");
    EXPECT_EQ(error.file(), file);
    EXPECT_EQ(PageNotFoundError(Path("A:B")).msg(), "No such page: A:B");
    EXPECT_EQ(PageExistsError(Path("A")).msg(), "Page already exists: A");
    // A handler for PageNotFoundError also receives this error, and the name still tells which
    // kind it was.
    const PageNotFoundError& as_not_found = error;
    EXPECT_STREQ(as_not_found.class_name(), "PageNotAvailableError");
}

TEST_F(PageTest, BackgroundStoreAndChecksOnTheMainThread) {
    auto page = make_page("Busy");
    page->set_parsetree(text_tree("Stored in the background\n"));
    // Taken before the worker starts and kept until after the join, because the worker uses the
    // bare pointer.
    ParseTreePtr tree = page->get_parsetree();
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) page->store_tree(tree.get(), false);
    });
    // Runs against the stores on purpose: a check must not mistake a half-finished store for a
    // change by another program for good.
    for (int i = 0; i < 200; ++i) page->check_source_changed();
    worker.join();
    // Whatever interleaving happened, the page knows the file it wrote last.
    page->check_source_changed();
    // The check before may still report and settle something left from the overlap; this one has
    // to find page and file in agreement.
    EXPECT_FALSE(page->check_source_changed());
}

}  // namespace
}  // namespace quenzo

namespace quenzo {
namespace {

TEST(NativePageFormat, WikiPageFileRoundTrip) {
    testing::TempDir dir;
    auto root = std::make_shared<LocalFolder>(dir.str());
    FilesLayout layout(root);
    auto [file, folder] = layout.map_page(Path("Foo"));
    // The format is chosen for a file that does not exist yet, so a new page gets one before its
    // first store.
    auto format = get_page_format(layout.get_format(*file));
    EXPECT_EQ(format->id(), "wiki");

    Page page(Path("Foo"), false, file, folder, format);
    page.parse(*format, "Some **bold** text\n");
    page.store();
    std::string written = dir.read("Foo.txt");
    // Anchored at both ends, so the file may hold no further header field and no extra text.
    Regex header(R"(^Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0\.6\nCreation-Date: \S+\n\nSome \*\*bold\*\* text\n$)");
    EXPECT_TRUE(header.search(written)) << written;
    EXPECT_TRUE(layout.is_source_file(*file));

    // A second Page is needed because the first still holds its tree and would not show what the
    // file gives back.
    Page reread(Path("Foo"), false, file, folder, format);
    EXPECT_EQ(reread.dump(*format), (std::vector<std::string>{"Some **bold** text\n"}));
}

TEST(NativePageFormat, OnlyNativeFormatsStorePages) {
    // A format that exists but can't store pages is told apart from an unknown name by the type of
    // the exception.
    EXPECT_THROW(get_page_format("html"), std::invalid_argument);
    EXPECT_THROW(get_page_format("no such format"), FormatNotFoundError);
    // Asking twice for the same name gives equal results, so formats can be compared with ==.
    EXPECT_EQ(get_page_format("quenzo-wiki"), get_page_format("quenzo-wiki"));
}

}  // namespace
}  // namespace quenzo
