// Handing out pages through the cache and storing them.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "main_loop.h"
#include "notebook/index/links.h"
#include "notebook/store_page.h"
#include "notebook_fixtures.h"
#include "page_fixtures.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using testing::NotebookFixture;

// Helpers for changing a page in memory and behind the notebook's back. The folder, the open
// notebook and the list of recorded signals come from the base fixture.
class NotebookPages : public NotebookFixture {
protected:
    ParseTree wiki(const std::string& text) { return get_page_format("wiki")->parse(text); }

    // What another program does: a new text with a new modification time.
    void change_on_disk(const std::string& name, const std::string& text) {
        // The name also serves as the file name below, so it must be that of a top-level page,
        // without a colon.
        write_page(name, text);
        const auto file = dir.path() / (name + ".txt");
        // Two writes in quick succession can get the same time, depending on the file system's
        // resolution. Three seconds on top make the change visible. It has to follow the write,
        // which sets the time anew.
        std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(3));
    }

    // Page "A" edited in memory while another program changed its file.
    PagePtr edited_page_changed_on_disk() {
        // The order makes the conflict: the page reads its file, is edited in memory, and only
        // then does the file change.
        write_page("A", "Text\n");
        open();
        // Of the store signals only "stored-page" is recorded, so an empty list later means that
        // no store was completed.
        record({"stored-page"});
        PagePtr page = notebook->get_page(Path("A"));
        // Called for its effect: the page has now read the file as it was before the other program
        // touched it.
        page->get_parsetree();
        page->set_parsetree(wiki("Edited\n"));
        change_on_disk("A", "Changed by another program\n");
        return page;
    }
};

TEST_F(NotebookPages, OnePageObjectPerNameWhileReferenced) {
    write_page("A", "Text\n");
    open();
    PagePtr first = notebook->get_page(Path("A"));
    // Compares addresses: equal content in a second object would not do, as edits would then be
    // split between the two.
    EXPECT_EQ(notebook->get_page(Path("A")).get(), first.get());
    std::weak_ptr<Page> gone = first;
    first.reset();
    // The notebook keeps no strong reference: once the last user lets go, the page object is gone.
    EXPECT_TRUE(gone.expired());
    // A new object, which finds its content in the file again.
    EXPECT_TRUE(notebook->get_page(Path("A"))->hascontent());
}

TEST_F(NotebookPages, CachedPageSeesChangesOnDisk) {
    write_page("A", "Old text\n");
    open();
    PagePtr page = notebook->get_page(Path("A"));
    // Makes the page read the old text first, so that there is something outdated for the next
    // steps to replace.
    ASSERT_EQ(page->dump(*get_page_format("wiki")), std::vector<std::string>{"Old text\n"});
    change_on_disk("A", "New text from elsewhere\n");
    // The object stays the same one, so holders of the page see the new text without asking for
    // another.
    EXPECT_EQ(notebook->get_page(Path("A")).get(), page.get());
    EXPECT_EQ(page->dump(*get_page_format("wiki")), std::vector<std::string>{"New text from elsewhere\n"});
}

TEST_F(NotebookPages, FileThatIsNoPageSourceIsNotAvailable) {
    // Written directly, so that the file lacks the header that marks a page. Its name alone would
    // fit page "Foo".
    dir.write("Foo.txt", "plain text without header\n");
    open();
    try {
        notebook->get_page(Path("Foo"));
        FAIL() << "no error";
    } catch (const PageNotAvailableError& e) {
        // The error carries the file that is in the way, so that a caller can show it.
        EXPECT_EQ(e.file()->basename(), "Foo.txt");
    }
}

// An export takes its pages from the index's walk: each is the page its
// name gives, and a file that stopped being a page source since it was
// indexed is refused just the same.
TEST_F(NotebookPages, PagesOfAnIndexWalkAreThePagesOfTheirNames) {
    write_page("A", "Parent\n");
    write_page("A:Child", "Child\n");
    write_page("Foo", "Foo\n");
    open();
    // Replaced after open() has indexed it: the index still lists "Foo", though its file has
    // stopped being a page.
    dir.write("Foo.txt", "plain text without header\n");
    int walked = 0;
    for (const PageIndexRecord& record : notebook->pages()->walk()) {
        SCOPED_TRACE(record.name());
        ++walked;
        if (record.name() == "Foo") {
            // The record alone is not enough; the file is checked when the page is asked for.
            EXPECT_THROW(notebook->get_page(record), PageNotAvailableError);
            continue;
        }
        PagePtr page = notebook->get_page(record);
        EXPECT_EQ(page->name(), record.name());
        // Of the three pages only "A" has one below it, "A:Child".
        EXPECT_EQ(page->haschildren(), record.name() == "A");
        EXPECT_EQ(page->get_parsetree() != nullptr, true);
        // Asked by record or by name, the result is one object, because `page` still holds it
        // here.
        EXPECT_EQ(notebook->get_page(Path(record.name())).get(), page.get());
    }
    // Guards against a walk that yields nothing, in which case the loop would check nothing.
    EXPECT_EQ(walked, 3);
}

TEST_F(NotebookPages, NewPageTakesTheFirstFreeNumberedName) {
    write_page("Note", "Taken\n");
    write_page("Note 1", "Taken too\n");
    write_page("Memo:Child", "Memo has a sub-page\n");
    // The page "Other 1" would be stored in this very file, as spaces become underscores, so that
    // number is taken although no page has it.
    dir.write("Other_1.txt", "not a page file\n");
    open();
    // "Note" and "Note 1" exist, so the count goes on to 2.
    EXPECT_EQ(notebook->get_new_page(Path("Note"))->name(), "Note 2");
    // "Memo" has no file of its own, but its sub-page is enough for the name to count as taken.
    EXPECT_EQ(notebook->get_new_page(Path("Memo"))->name(), "Memo 1");
    EXPECT_EQ(notebook->get_new_page(Path("Fresh"))->name(), "Fresh");
    write_page("Other", "Taken\n");
    // The page was written after open(), so the index has to be brought up to date before it knows
    // the name.
    notebook->index()->check_and_update();
    EXPECT_EQ(notebook->get_new_page(Path("Other"))->name(), "Other 2");
}

TEST_F(NotebookPages, StoreWritesAnnouncesAndIndexes) {
    open();
    record({"store-page", "stored-page"});
    PagePtr page = notebook->get_page(Path("New"));
    page->set_parsetree(wiki("Link to [[Target]]\n"));
    notebook->store_page(*page);
    EXPECT_EQ(body("New.txt"), "Link to [[Target]]\n");
    // The first signal announces the store, the second its completion, in this order.
    EXPECT_EQ(signals, (std::vector<std::string>{"store-page", "stored-page"}));
    EXPECT_FALSE(page->modified());
    // The page is in the index, with its one link, as soon as store_page() returns; no update is
    // asked for here.
    EXPECT_TRUE(indexed("New"));
    EXPECT_EQ(notebook->links()->n_list_links(Path("New")), 1);
}

TEST_F(NotebookPages, RefusedStoreLeavesThePageModified) {
    PagePtr page = edited_page_changed_on_disk();
    // The file is newer than what the page has read. Writing would lose the other program's text,
    // so the store is refused and the edit stays in memory.
    EXPECT_THROW(notebook->store_page(*page), FileChangedError);
    EXPECT_TRUE(page->modified());
    EXPECT_TRUE(signals.empty());
}

// A received notebook with a folder "Ext" linked to a folder outside it and
// a page file "Twin.txt" linked to another page's file: no store writes
// outside, and the linked page file is read-only, its target untouched.
TEST_F(NotebookPages, StoresNeverReachOutsideTheNotebookThroughLinks) {
    namespace fs = std::filesystem;
    testing::TempDir outside;
    outside.write("Inner.txt", testing::wiki_page("Outside\n"));
    // The first argument is the target, the second the link to create.
    fs::create_directory_symlink(outside.path(), dir.path() / "Ext");
    write_page("A", "Page A\n");
    // A relative target is resolved from the link's own folder, so it leads to the "A.txt" in the
    // notebook.
    fs::create_symlink("A.txt", dir.path() / "Twin.txt");
    open();
    const std::string before = outside.read("Inner.txt");

    PagePtr inner = notebook->get_page(Path("Ext:Inner"));
    EXPECT_EQ(body("Ext/Inner.txt"), "Outside\n") << "reading through the link stays allowed";
    // This file does not exist yet: creating a file behind the link must be refused just as
    // overwriting one is.
    PagePtr fresh = notebook->get_page(Path("Ext:Fresh"));
    for (const PagePtr& page : {inner, fresh}) {
        SCOPED_TRACE(page->name());
        page->set_parsetree(wiki("Edited\n"));
        EXPECT_THROW(notebook->store_page(*page), Error);
        // The refusal comes from the call itself, not later through the operation's error event.
        EXPECT_THROW(notebook->store_page_async(page, wiki("Edited\n")), Error);
        EXPECT_TRUE(page->modified());
    }
    EXPECT_EQ(outside.read("Inner.txt"), before);
    // Still one entry: neither a new page nor a leftover of an attempted write. The empty braces
    // are the end iterator.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), {}), 1);

    PagePtr twin = notebook->get_page(Path("Twin"));
    EXPECT_TRUE(twin->readonly());
    ASSERT_NE(twin->get_parsetree(), nullptr);
    EXPECT_EQ(body("Twin.txt"), "Page A\n");
    EXPECT_THROW(notebook->store_page(*twin), PageReadOnlyError);
    // A store must not replace the link with a regular file either.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "Twin.txt"));
    // Being the target of a link does not make "A" read-only; only the page reached through the
    // link is.
    EXPECT_FALSE(notebook->get_page(Path("A"))->readonly());
}

// An open notebook guards its folder against every file object, also one
// made from a path as a dialog or a plugin makes it; once closed, such an
// object behaves as before. A notebook that lives behind a link ("~/Notes
// -> elsewhere") stores its pages and attachments as any other.
TEST_F(NotebookPages, TheOpenNotebookGuardsItsFolderForObjectsMadeFromPaths) {
    namespace fs = std::filesystem;
    testing::TempDir outside, home;
    outside.write("a.txt", "outside\n");
    fs::create_directory_symlink(outside.path(), dir.path() / "Ext");
    // A second way into the same notebook folder, used below to open it as "Notes".
    fs::create_directory_symlink(dir.path(), home.path() / "Notes");
    write_page("A", "Page A\n");
    open();
    // Made from a plain path, without going through the notebook, and while it is open.
    const LocalFile through_link(at("Ext/a.txt"));
    EXPECT_THROW(through_link.write("x"), OutsideNotebookError);
    EXPECT_THROW(through_link.remove(), OutsideNotebookError);
    EXPECT_EQ(outside.read("a.txt"), "outside\n");

    // A second notebook on the same files, opened by the path of the link. Its writes land in the
    // folder that body() and read() look at.
    NotebookPtr linked = Notebook::new_from_dir(FilePath((home.path() / "Notes").string()));
    PagePtr page = linked->get_page(Path("B"));
    page->set_parsetree(wiki("Page B\n"));
    linked->store_page(*page);
    EXPECT_EQ(body("B.txt"), "Page B\n");
    linked->get_attachments_dir(Path("B"))->file("note.txt")->write("attached\n");
    LocalFile((home.path() / "Notes/B/typed.txt").string()).write("typed\n");
    EXPECT_EQ(read("B/note.txt"), "attached\n");
    EXPECT_EQ(read("B/typed.txt"), "typed\n");
    // The guard also holds for this other spelling of the path, which passes two links before it
    // leaves the folder.
    EXPECT_THROW(LocalFile((home.path() / "Notes/Ext/a.txt").string()).write("x"), OutsideNotebookError);

    // The page and both notebooks go before the last write.
    linked.reset();
    page.reset();
    notebook.reset();
    // The same file object that was refused above can now write: the guard is looked up at the
    // time of the write, not fixed when the object is made.
    through_link.write("changed\n");
    EXPECT_EQ(outside.read("a.txt"), "changed\n");
}

TEST_F(NotebookPages, SubPageFlagFollowsTheIndex) {
    write_page("A", "Parent\n");
    open();
    PagePtr parent = notebook->get_page(Path("A"));
    EXPECT_FALSE(parent->haschildren());
    int announced = 0;
    // Counts only signals for the very object held as `parent`; the comparison of addresses adds 1
    // or 0.
    notebook->connect("page-info-changed", [&](Page& page) { announced += &page == parent.get(); });
    PagePtr child = notebook->get_page(Path("A:Child"));
    child->set_parsetree(wiki("Child\n"));
    notebook->store_page(*child);
    // Storing the child updated the parent object already held, without another get_page() call.
    EXPECT_TRUE(parent->haschildren());
    // More than none is enough: how often the signal comes is left open.
    EXPECT_GT(announced, 0);
    EXPECT_TRUE(notebook->get_page(Path("A"))->haschildren());
}

// Adds nothing to the fixture; it gives the background tests a suite name of their own.
class BackgroundStore : public NotebookPages {};

TEST_F(BackgroundStore, HandBackOnTheMainLoop) {
    open();
    record({"store-page", "stored-page"});
    PagePtr page = notebook->get_page(Path("Async"));
    page->set_parsetree(wiki("Written in the background\n"));
    auto operation = notebook->store_page_async(page, *page->get_parsetree());
    // "store-page" is sent before the call returns, while "stored-page" has to wait for the main
    // loop.
    EXPECT_EQ(signals, (std::vector<std::string>{"store-page"}));
    // Runs the loop as an application would, instead of calling wait(). The checks below mean
    // nothing unless the operation has ended, hence the ASSERT.
    ASSERT_TRUE(testing::run_main_loop_until([&] { return operation->finished(); }));
    EXPECT_FALSE(operation->error_event());
    EXPECT_EQ(signals, (std::vector<std::string>{"store-page", "stored-page"}));
    EXPECT_FALSE(page->modified());
    EXPECT_EQ(body("Async.txt"), "Written in the background\n");
    EXPECT_TRUE(indexed("Async"));
}

TEST_F(BackgroundStore, EditDuringTheWriteKeepsThePageModified) {
    open();
    record({"stored-page"});
    PagePtr page = notebook->get_page(Path("Async"));
    page->set_parsetree(wiki("First\n"));
    auto operation = notebook->store_page_async(page, *page->get_parsetree());
    // The edit comes after the store began, so the tree being written is no longer the page's
    // current one.
    page->set_parsetree(wiki("Second, typed while saving\n"));
    operation->wait();
    // The write succeeded, but clearing the flag would mark the newer text as saved. For the same
    // reason "stored-page" is not sent.
    EXPECT_TRUE(page->modified());
    EXPECT_TRUE(signals.empty());
    // The file has the tree handed over at the start, untouched by the later edit.
    EXPECT_EQ(body("Async.txt"), "First\n");
}

TEST_F(BackgroundStore, FailedWriteSetsTheErrorEvent) {
    PagePtr page = edited_page_changed_on_disk();
    // Set up before the store starts, so that nothing logged by the worker is missed.
    LogCapture log;
    auto operation = notebook->store_page_async(page, *page->get_parsetree());
    // Returns normally although the write failed. Where store_page() throws FileChangedError, the
    // background store reports through its error event and the log.
    operation->wait();
    EXPECT_TRUE(operation->error_event());
    EXPECT_TRUE(page->modified());
    EXPECT_TRUE(signals.empty());
    EXPECT_TRUE(log.contains("Error in background save"));
    EXPECT_EQ(body("A.txt"), "Changed by another program\n");
}

TEST_F(BackgroundStore, ForegroundStoreWaitsForIt) {
    open();
    PagePtr first = notebook->get_page(Path("First"));
    first->set_parsetree(wiki("One\n"));
    auto operation = notebook->store_page_async(first, *first->get_parsetree());
    PagePtr second = notebook->get_page(Path("Second"));
    second->set_parsetree(wiki("Two\n"));
    // Nothing here waits for the first store: this call has to do so itself before it writes.
    notebook->store_page(*second);
    EXPECT_TRUE(operation->finished());
    // The first store was brought fully to its end, including the update of its page object, not
    // merely its file.
    EXPECT_FALSE(first->modified());
    EXPECT_EQ(body("First.txt"), "One\n");
    EXPECT_EQ(body("Second.txt"), "Two\n");
    // Runs what is still queued on the main loop while the notebook exists.
    testing::run_pending_events();
}

// The index's rows, by names rather than row ids (a rebuild numbers rows
// anew) and without times.
std::vector<std::string> index_rows(Notebook& notebook) {
    std::vector<std::string> rows;
    sqlite::Database& db = notebook.index()->db();
    // Each query builds a row as one string. In SQL, joining NULL to text gives NULL, so columns
    // that may be empty go through coalesce. The left joins keep pages that have no parent or no
    // file, such as placeholders.
    const std::pair<const char*, const char*> queries[] = {
        {"page", "SELECT p.name || ' parent=' || coalesce(q.name, '-') || ' children=' || p.n_children || "
                 "' placeholder=' || p.is_link_placeholder || ' file=' || coalesce(f.path, '-') || ' key=' || p.sortkey "
                 "FROM pages p LEFT JOIN pages q ON q.id = p.parent LEFT JOIN files f ON f.id = p.source_file"},
        {"link", "SELECT s.name || ' -> ' || t.name || ' rel=' || l.rel || ' names=' || l.names || ' key=' || "
                 "coalesce(l.anchorkey, '-') || ' check=' || l.needscheck "
                 "FROM links l JOIN pages s ON s.id = l.source JOIN pages t ON t.id = l.target"},
        {"tag", "SELECT name || ' ' || lowername || ' ' || sortkey FROM tags"},
        {"tagged", "SELECT p.name || ' @' || t.name FROM tagsources s JOIN pages p ON p.id = s.source "
                   "JOIN tags t ON t.id = s.tag"},
    };
    for (const auto& [kind, sql] : queries) {
        // A row then reads like "tagged Home @one", with the kind in front so that rows of
        // different tables cannot be mixed up.
        auto stmt = db.prepare(sql);
        while (stmt.step()) rows.push_back(std::string(kind) + " " + stmt.get<std::string>(0));
    }
    // The queries set no order, and row ids differ between builds; sorting makes two lists
    // comparable.
    std::sort(rows.begin(), rows.end());
    return rows;
}

TEST_F(BackgroundStore, IndexRowsEqualThoseOfAForegroundStoreAndOfAFullReindex) {
    // Between the two texts links go ("Gone", "Other:Deep"), come ("New one", ":Other") and stay.
    // "Target" is linked twice in the second one, and "@Three" and "@three" differ only in case.
    const std::string before =
        "====== Home ======\n[[Target]] [[+Sub]] [[Gone]] [[Other:Deep]] @one @two\n";
    const std::string after =
        "====== Home, renamed ======\n[[Target]] [[+Sub]] [[+Sub:Below]] [[New one]] [[:Other]] @two @Three @three\n"
        "===== Part =====\n[[Target|twice]] @one\n";
    write_page("Home", before);
    write_page("Home:Sub", "Sub-page with [[Home]]\n");
    write_page("Home:Sub:Below", "Deeper @two\n");
    write_page("Target", "Target\n");
    write_page("Other:Deep", "Deep @one\n");
    open();
    Index& index = *notebook->index();
    // Both must end at exactly 1: one store gives one "page-changed" for Home and one "changed" of
    // the index.
    int page_changed = 0, index_changed = 0;
    bool made_by_the_worker = false;
    PagesIndexer& pages = index.update_iter()->pages();
    pages.connect("page-changed", [&](const PageRow& row, const ParseTree& tree) {
        page_changed += row.name == "Home";
        // Set anew at each "page-changed", so it tells about the latest one: whether the indexer
        // has content prepared for this tree.
        made_by_the_worker = pages.content_of(tree) != nullptr;
    });
    index.connect("changed", [&] { ++index_changed; });
    record({"stored-page"});
    PagePtr page = notebook->get_page(Path("Home"));
    page->get_parsetree();  // read before it is replaced, as the editor does

    page->set_parsetree(wiki(after));
    auto operation = notebook->store_page_async(page, *page->get_parsetree());
    // When this returns, the file is written and the index is updated, as the checks right after
    // it require.
    operation->wait();
    ASSERT_FALSE(operation->error_event());
    EXPECT_EQ(signals, (std::vector<std::string>{"stored-page"}));
    EXPECT_EQ(page_changed, 1);
    EXPECT_TRUE(made_by_the_worker);  // the file was not read again
    EXPECT_EQ(index_changed, 1);
    const std::vector<std::string> background = index_rows(*notebook);
    // The links were resolved: a placeholder for the new target.
    EXPECT_TRUE(std::any_of(background.begin(), background.end(), [](const std::string& row) {
        // The row shows the link in its final state, with check=0: nothing is left for a later
        // pass to resolve.
        return row.starts_with("link Home -> New one rel=1 names=New one ") && row.ends_with(" check=0");
    })) << ::testing::PrintToString(background);

    // The same change stored in the foreground.
    page->set_parsetree(wiki(before));
    // Takes the index back to the old text, so that the next store has the same change to make as
    // the background one had.
    notebook->store_page(*page);
    // Proves that the rows do differ between the two texts; otherwise the comparison below would
    // hold even if the store changed nothing.
    EXPECT_NE(index_rows(*notebook), background);
    page->set_parsetree(wiki(after));
    notebook->store_page(*page);
    // In the foreground there is no worker to prepare the content, so the other way through the
    // indexer is tested here.
    EXPECT_FALSE(made_by_the_worker);
    EXPECT_EQ(index_rows(*notebook), background);

    // And the index built anew from the files.
    index.flush();
    index.update();
    // A full build knows only the files as they are now. Equal rows mean the single updates left
    // nothing behind, such as a placeholder for "Gone", which only the old text linked to.
    EXPECT_EQ(index_rows(*notebook), background);
}

}  // namespace
}  // namespace quenzo
