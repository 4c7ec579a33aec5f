// The files table and the pages table that follows it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "index_fixtures.h"

using namespace quenzo;
using namespace quenzo::testing;

namespace {

std::vector<std::string> file_paths(sqlite::Database& db) {
    return column_values(db, "SELECT path FROM files ORDER BY path");
}

// Records the signals of a chain's files and pages indexers in order.
struct SignalLog {
    explicit SignalLog(Index& index) {
        auto& chain = *index.update_iter();
        for (const char* signal : {"file-row-inserted", "file-row-changed", "file-row-deleted"})
            chain.files().connect(signal, [this, signal](const FileRow& row) { events.push_back(std::string(signal) + " " + row.path); });
        for (const char* signal : {"page-row-inserted", "page-row-delete", "page-row-deleted"})
            chain.pages().connect(signal, [this, signal](const PageRow& row) { events.push_back(std::string(signal) + " " + row.name); });
        chain.pages().connect("page-changed", [this](const PageRow& row, const ParseTree& tree) {
            events.push_back("page-changed " + row.name + (tree.hascontent() ? "" : " (empty)"));
        });
        chain.pages().connect("page-row-changed", [this](const PageRow& row, const PageRow& old) {
            changed.emplace_back(row, old);
        });
    }
    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    std::vector<std::string> events;
    std::vector<std::pair<PageRow, PageRow>> changed;
};

TEST(FilesIndexer, FirstWalkScansFoldersBeforeReadingFilesAndSkipsHiddenNames) {
    IndexFixture nb;
    nb.write_page("A", "");
    nb.write_page("B:C:D", "");
    nb.dir.write("x~", "");
    nb.dir.write(".x", "");
    nb.dir.write(".hidden/page.txt", "");
    nb.dir.write("B/attachment.png", "png");
    SignalLog signals(*nb.index);
    std::vector<std::string> steps;
    for (auto passes = nb.index->update_steps(); auto step = passes.next();) steps.push_back(step->message);

    // Every folder row, then the files, by row id.
    const std::vector<std::string> folders_first = {".", "B", "B/C"};
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 3), folders_first);
    EXPECT_EQ(file_paths(nb.db()),
              (std::vector<std::string>{".", "A.txt", "B", "B/C", "B/C/D.txt", "B/attachment.png"}));
    EXPECT_EQ(nb.db().query_value<std::int64_t>("SELECT count(*) FROM files WHERE index_status <> 0"), 0);
    EXPECT_TRUE(signals.has("file-row-changed B/attachment.png"));
    EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"A", "B", "B:C", "B:C:D"}));
}

TEST(FilesIndexer, ChecksCompareTimesNotContent) {
    IndexFixture nb;
    auto file = nb.write_page("A", "@one");
    nb.index->update();
    const double mtime = file->mtime();
    file->write(std::string(WIKI_HEADER) + "@two");
    file->set_mtime(mtime);
    nb.index->check_and_update();
    EXPECT_EQ(nb.tags().list_all_tags(), std::vector<IndexTag>{IndexTag("one", 0)});

    file->set_mtime(mtime + 5);
    nb.index->check_and_update();
    EXPECT_EQ(nb.tags().list_all_tags(), std::vector<IndexTag>{IndexTag("two", 0)});
}

TEST(FilesIndexer, RemovedFilesAndFoldersDropTheirRows) {
    IndexFixture nb;
    nb.write_page("Keep", "");
    nb.write_page("Gone:Sub", "");
    nb.write_page("Gone:Sub:Deep", "");
    nb.dir.write("Gone/Sub/file.png", "");
    nb.index->update();
    SignalLog signals(*nb.index);
    std::filesystem::remove_all(nb.dir.path() / "Gone");
    std::filesystem::remove(nb.dir.path() / "Gone.txt");
    nb.root->set_mtime(nb.root->mtime() + 1);
    nb.index->check_and_update();
    EXPECT_EQ(file_paths(nb.db()), (std::vector<std::string>{".", "Keep.txt"}));
    for (const char* path : {"Gone/Sub.txt", "Gone/Sub/Deep.txt", "Gone/Sub/file.png"})
        EXPECT_TRUE(signals.has(std::string("file-row-deleted ") + path)) << path;
    EXPECT_FALSE(signals.has("file-row-deleted Gone"));
    EXPECT_FALSE(signals.has("file-row-deleted Gone/Sub"));
    EXPECT_EQ(nb.page_names(), std::vector<std::string>{"Keep"});
}

TEST(FilesIndexer, QueueCheckFlagsTheNearestIndexedFolder) {
    IndexFixture nb;
    nb.write_page("A:B", "");
    nb.index->update();
    FilesIndexChecker checker(nb.db(), nb.root);
    checker.queue_check(nb.root->file("A/new/deeper.txt").get(), false);
    EXPECT_EQ(nb.db().query_value<int>("SELECT index_status FROM files WHERE path = 'A'"), STATUS_CHECK);
    EXPECT_EQ(nb.db().query_value<int>("SELECT index_status FROM files WHERE path = 'A/B.txt'"), STATUS_UPTODATE);
    checker.queue_check(nb.root->folder("A").get(), true);
    EXPECT_EQ(nb.db().query_value<int>("SELECT index_status FROM files WHERE path = 'A/B.txt'"), STATUS_CHECK);
    EXPECT_THROW(checker.queue_check(std::make_shared<LocalFile>("/elsewhere/x.txt").get()), std::invalid_argument);

    // Nothing changed on disk: the check finds every row up to date.
    auto steps = checker.check_iter();
    int out_of_date = 0;
    while (auto step = steps.next()) out_of_date += *step;
    EXPECT_EQ(out_of_date, 0);
    EXPECT_TRUE(nb.index->is_uptodate());
}

// The check in two halves finds what the whole check finds: folders at
// once (their times and their names), files from the times readers report
// or, for those no reader reported, asked at the end.
TEST(FilesIndexer, SplitCheckFindsWhatTheWholeCheckFinds) {
    enum class Seen { None, AsTheyAre, AsIndexed };
    struct Case {
        const char* what;
        std::function<void(IndexFixture&)> change;
        Seen seen;
        bool split;   // the folders matched and no row waited
        bool holds;   // finish() found every file as indexed
    };
    const auto later = [](const FilePtr& file) { file->set_mtime(file->mtime() + 5); };
    const Case cases[] = {
        {"nothing, every page seen", [](IndexFixture&) {}, Seen::AsTheyAre, true, true},
        {"nothing, nothing seen", [](IndexFixture&) {}, Seen::None, true, true},
        {"page changed in place, seen", [&](IndexFixture& nb) { later(nb.root->file("B/C.txt")); }, Seen::AsTheyAre,
         true, false},
        {"page changed in place, not seen", [&](IndexFixture& nb) { later(nb.root->file("B/C.txt")); }, Seen::None,
         true, false},
        // Read before it changed: as if the whole check had run first.
        {"page changed after it was seen", [&](IndexFixture& nb) { later(nb.root->file("A.txt")); }, Seen::AsIndexed,
         true, true},
        {"attachment changed", [&](IndexFixture& nb) { later(nb.root->file("B/file.png")); }, Seen::AsTheyAre, true,
         false},
        {"folder time changed", [&](IndexFixture& nb) { nb.root->folder("B")->set_mtime(nb.root->folder("B")->mtime() + 5); },
         Seen::None, false, false},
        {"page added, folder time kept",
         [](IndexFixture& nb) {
             const double mtime = nb.root->folder("B")->mtime();
             nb.write_page("B:New");
             nb.root->folder("B")->set_mtime(mtime);
         },
         Seen::None, false, false},
        {"page removed, folder time kept",
         [](IndexFixture& nb) {
             const double mtime = nb.root->mtime();
             nb.root->file("A.txt")->remove(false);
             nb.root->set_mtime(mtime);
         },
         Seen::None, false, false},
        {"row waiting for its check",
         [](IndexFixture& nb) { nb.db().execute("UPDATE files SET index_status = ? WHERE path = 'A.txt'", STATUS_CHECK); },
         Seen::None, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IndexFixture nb;
        nb.write_page("A");
        nb.write_page("B:C");
        nb.dir.write("B/file.png", "png");
        nb.index->update();
        std::map<std::string, double> indexed;
        for (const char* path : {"A.txt", "B/C.txt"}) indexed[path] = nb.root->file(path)->mtime();
        c.change(nb);
        const std::unique_ptr<SplitFilesCheck> check = nb.index->checker().split_check();
        ASSERT_EQ(check != nullptr, c.split);
        if (!check) continue;
        for (const auto& [path, mtime] : indexed) {
            if (c.seen == Seen::AsTheyAre) check->saw(path, nb.root->file(path)->mtime());
            if (c.seen == Seen::AsIndexed) check->saw(path, mtime);
        }
        EXPECT_EQ(check->finish(), c.holds);
    }

    // A file no row knows differs at once.
    IndexFixture nb;
    nb.write_page("A");
    nb.index->update();
    const std::unique_ptr<SplitFilesCheck> check = nb.index->checker().split_check();
    ASSERT_NE(check, nullptr);
    check->saw("Other.txt", 1);
    EXPECT_TRUE(check->differs());
    EXPECT_FALSE(check->finish());
}

// A process that searches holds no lock on the index while it reads the
// page files and writes its results: another may update the index then.
TEST(FilesIndexer, SplitCheckHoldsNoLockOnTheIndex) {
    IndexFixture nb(false);
    nb.write_page("A");
    nb.index->update();
    nb.index = std::make_unique<Index>(FilePath(nb.dbfile()), nb.layout);
    ASSERT_TRUE(nb.index->start_split_check());
    EXPECT_FALSE(nb.db().in_transaction());
    EXPECT_TRUE(nb.index->end_split_check());
}

// The index ends a split check up to date either way.
TEST(FilesIndexer, SplitCheckThatFindsAChangeUpdatesTheIndex) {
    IndexFixture nb;
    auto file = nb.write_page("A", "@one");
    nb.index->update();
    ASSERT_TRUE(nb.index->start_split_check());
    EXPECT_TRUE(nb.index->end_split_check());
    EXPECT_EQ(nb.index->split_check(), nullptr);

    ASSERT_TRUE(nb.index->start_split_check());
    // Written in place, so that the folder keeps its time.
    std::ofstream(file->path(), std::ios::binary | std::ios::trunc) << WIKI_HEADER << "@two";
    file->set_mtime(file->mtime() + 5);
    EXPECT_EQ(nb.tags().list_all_tags(), std::vector<IndexTag>{IndexTag("one", 0)});
    EXPECT_FALSE(nb.index->end_split_check());
    EXPECT_EQ(nb.tags().list_all_tags(), std::vector<IndexTag>{IndexTag("two", 0)});
    // Nothing to split when the folders differ: the whole check runs at once.
    nb.write_page("B", "@three");
    nb.root->set_mtime(nb.root->mtime() + 5);
    EXPECT_FALSE(nb.index->start_split_check());
    EXPECT_EQ(nb.index->split_check(), nullptr);
    EXPECT_EQ(nb.tags().list_all_tags().size(), 2u);
    // Nothing to split while a row waits: the whole check runs at once.
    nb.db().execute("UPDATE files SET index_status = ? WHERE path = 'B.txt'", STATUS_CHECK);
    EXPECT_FALSE(nb.index->start_split_check());
    EXPECT_EQ(nb.index->split_check(), nullptr);
    EXPECT_EQ(nb.db().query_value<std::int64_t>("SELECT count(*) FROM files WHERE index_status <> 0"), 0);
}

// A folder's time answers for its names without a listing only when it is
// older, by more than the file system's time step, than a moment at which
// a check found its names as its rows: an entry added in the step of the
// folder's last change may leave its time as it was (here the time is set
// back), so any other folder is listed and the change found.
TEST(FilesIndexer, SplitCheckListsFoldersWhoseTimesAreNotSettled) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    struct Case {
        const char* what;
        double age;          // of the folder's time when indexed, seconds
        bool checked_before; // a split check found the folders as their rows
        bool found;
    };
    const Case cases[] = {
        {"old time, never checked since indexed", 60, false, true},
        {"time within a step of the check", 1, true, true},
        {"time ahead of the clock", -30, true, true},
        {"time settled by the check", 60, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IndexFixture nb;
        nb.write_page("A");
        nb.write_page("B:C");
        nb.root->folder("B")->set_mtime(now - c.age);
        nb.root->set_mtime(now - 60);
        nb.index->update();
        if (c.checked_before) {
            ASSERT_TRUE(nb.index->start_split_check());
            ASSERT_TRUE(nb.index->end_split_check());
        }
        const double mtime = nb.root->folder("B")->mtime();
        nb.write_page("B:New");
        nb.root->folder("B")->set_mtime(mtime);
        EXPECT_EQ(nb.index->start_split_check(), !c.found);
        nb.index->end_split_check();
        const auto names = nb.page_names();
        EXPECT_EQ(std::find(names.begin(), names.end(), "B:New") != names.end(), c.found);
    }
}

TEST(FilesIndexer, ChildWaitingForUpdateStaysWaitingDuringItsFolderUpdate) {
    IndexFixture nb;
    auto file = nb.write_page("A", "@one");
    nb.index->update();
    auto& files = nb.index->update_iter()->files();
    auto row = files.get_row("A.txt");
    nb.db().execute("UPDATE files SET index_status = ? WHERE id = ?", STATUS_NEED_UPDATE, row->id);
    files.update_folder(1, *nb.root);
    EXPECT_EQ(files.get_row("A.txt")->index_status, STATUS_NEED_UPDATE);
    EXPECT_EQ(files.get_row("A.txt")->id, row->id);
}

TEST(FilesIndexer, OddBytesAreReadAndFailuresAreLoggedAndTheWalkGoesOn) {
    IndexFixture nb;
    nb.write_page("Good", "@fine");
    // Not UTF-8: read as the parsers read it (U+FFFD), not left out.
    nb.dir.write("Bad.txt", std::string(WIKI_HEADER) + "\xff\xfe broken @odd");
    LogCapture capture;
    nb.index->update();
    EXPECT_TRUE(nb.index->is_uptodate());
    EXPECT_EQ(nb.tags().n_list_all_tags(), 2);
    EXPECT_TRUE(capture.messages(LogLevel::Error).empty());

    // The notebook folder going missing is refused, logged, and the rest
    // of the index stays as it was.
    capture.clear();
    auto& files = nb.index->update_iter()->files();
    EXPECT_THROW(files.delete_folder(1), AssertionError);
    nb.db().execute("UPDATE files SET index_status = ? WHERE id = 1", STATUS_NEED_UPDATE);
    std::filesystem::remove_all(nb.dir.path());
    nb.index->update();
    EXPECT_TRUE(capture.contains("Error while indexing: .", LogLevel::Error));
    EXPECT_EQ(nb.tags().n_list_all_tags(), 2);
    std::filesystem::create_directories(nb.dir.path());
}

TEST(PagesIndex, FileDeepDownCreatesParentsThatGoWithIt) {
    IndexFixture nb;
    nb.write_page("Work:Alpha:Notes", "");
    nb.index->update();
    auto pages = nb.pages();
    for (const char* name : {"Work", "Work:Alpha"}) {
        auto record = pages.lookup_by_pagename(Path(name));
        EXPECT_FALSE(record.hascontent()) << name;
        EXPECT_TRUE(record.exists()) << name;  // pages without file, not placeholders
        EXPECT_EQ(record.n_children(), 1) << name;
    }
    EXPECT_TRUE(pages.lookup_by_pagename(Path("Work:Alpha:Notes")).hascontent());
    EXPECT_EQ(pages.n_all_pages(), 3);

    nb.remove_page("Work:Alpha:Notes");
    nb.index->check_and_update();
    EXPECT_EQ(pages.n_all_pages(), 0);
    EXPECT_EQ(nb.db().query_value<std::int64_t>("SELECT n_children FROM pages WHERE id = 1"), 0);
}

// The same page with links to pages that do not exist: the placeholders
// hang below the page and beside it, the parents stay pages, and removing
// the one file takes every row along.
TEST(PagesIndex, PlaceholdersAroundADeepPageGoWithItsFile) {
    IndexFixture nb;
    nb.write_page("Work:Alpha:Notes", "[[+Sub:Deep]] [[Elsewhere:Missing]]");
    nb.index->update();
    struct Expected {
        const char* name;
        bool hascontent;
        bool placeholder;
        std::int64_t n_children;
    };
    const Expected expected[] = {
        {"Work", false, false, 1},
        {"Work:Alpha", false, false, 2},
        {"Work:Alpha:Elsewhere", false, true, 1},
        {"Work:Alpha:Elsewhere:Missing", false, true, 0},
        {"Work:Alpha:Notes", true, false, 1},
        {"Work:Alpha:Notes:Sub", false, true, 1},
        {"Work:Alpha:Notes:Sub:Deep", false, true, 0},
    };
    auto pages = nb.pages();
    std::vector<std::string> names;
    for (const Expected& row : expected) {
        names.push_back(row.name);
        auto record = pages.lookup_by_pagename(Path(row.name));
        EXPECT_EQ(record.hascontent(), row.hascontent) << row.name;
        EXPECT_EQ(record.is_link_placeholder(), row.placeholder) << row.name;
        EXPECT_EQ(record.n_children(), row.n_children) << row.name;
    }
    EXPECT_EQ(nb.page_names(), names);
    EXPECT_EQ(nb.links().n_list_links(Path("Work:Alpha:Notes")), 2);

    nb.remove_page("Work:Alpha:Notes");
    nb.index->check_and_update();
    EXPECT_EQ(nb.page_names(), std::vector<std::string>{});
    EXPECT_EQ(nb.db().query_value<std::int64_t>("SELECT count(*) FROM links"), 0);
    EXPECT_TRUE(nb.index->is_uptodate());
}

TEST(PagesIndex, PageThatLosesItsFileKeepsItsChildren) {
    IndexFixture nb;
    nb.write_page("Parent", "@tag [[Elsewhere]]");
    nb.write_page("Parent:Child", "");
    nb.index->update();
    const auto before = nb.pages().lookup_by_pagename(Path("Parent"));
    SignalLog signals(*nb.index);
    nb.remove_page("Parent");
    nb.index->check_and_update();
    const auto after = nb.pages().lookup_by_pagename(Path("Parent"));
    EXPECT_EQ(after.id(), before.id());
    EXPECT_FALSE(after.hascontent());
    EXPECT_EQ(after.mtime(), std::nullopt);
    EXPECT_TRUE(after.haschildren());
    EXPECT_TRUE(signals.has("page-changed Parent (empty)"));
    EXPECT_EQ(nb.tags().n_list_all_tags(), 0);
    EXPECT_EQ(nb.links().n_list_links(Path("Parent")), 0);
}

TEST(PagesIndex, PlaceholderBecomesAPageInItsOwnRow) {
    IndexFixture nb;
    nb.write_page("Home", "[[Later]]");
    nb.index->update();
    const auto placeholder = nb.pages().lookup_by_pagename(Path("Later"));
    EXPECT_FALSE(placeholder.exists());
    SignalLog signals(*nb.index);
    auto file = nb.write_page("Later", "");
    nb.index->update_file(*file);
    const auto page = nb.pages().lookup_by_pagename(Path("Later"));
    EXPECT_EQ(page.id(), placeholder.id());
    EXPECT_TRUE(page.exists());
    auto became_page = std::find_if(signals.changed.begin(), signals.changed.end(), [](const auto& change) {
        return change.first.name == "Later" && change.second.is_link_placeholder && !change.first.is_link_placeholder;
    });
    EXPECT_NE(became_page, signals.changed.end());
}

// Pages inserted one after another below one parent, with the parent's
// row written in between (by a statement of its own, a rollback): each
// parent row handed out is the row as it is stored then.
TEST(PagesIndex, ParentRowsHandedOutBetweenInsertsAreTheStoredRows) {
    IndexFixture nb;
    nb.write_page("P", "");
    nb.index->update();
    PagesIndexer& pages = nb.index->update_iter()->pages();
    sqlite::Database& db = nb.db();
    int handed_out = 0;
    pages.connect("page-row-changed", [&](const PageRow& row, const PageRow&) {
        if (row.name != "P") return;
        ++handed_out;
        EXPECT_EQ(row, pages.get_row("P")) << "after " << handed_out << " inserts";
    });
    struct Step {
        const char* page;
        std::function<void()> then;
    };
    const std::vector<Step> steps = {
        {"P:A", [&] { db.execute("UPDATE pages SET mtime = 42 WHERE name = 'P'"); }},
        {"P:B", [&] { db.commit(); }},
        {"P:C", [&] { db.rollback(); }},
        {"P:D", [&] { db.execute("UPDATE files SET mtime = NULL WHERE path = 'P.txt'"); }},
        {"P:E", [] {}},
    };
    for (const Step& step : steps) {
        pages.insert_page(Path(step.page), std::nullopt);
        step.then();
    }
    EXPECT_EQ(handed_out, 5);
    EXPECT_EQ(pages.get_row("P")->n_children, 4);  // C went with the rollback
}

TEST(PagesIndex, SecondSourceFileForOnePageIsLoggedAndIgnored) {
    IndexFixture nb;
    nb.write_page("Same", "@first");
    nb.dir.write("Same.md", "@second");
    LogCapture capture;
    nb.index->update();
    EXPECT_EQ(nb.pages().n_all_pages(), 1);
    EXPECT_EQ(nb.tags().list_all_tags(), std::vector<IndexTag>{IndexTag("first", 0)});
}

class PagesViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"Alpha", "Alpha:One", "Alpha:Two", "beta", "Beta:Sub", "Gamma", "Page 2", "Page 10",
                                 "Page 10:Deep"})
            nb.write_page(name, "");
        nb.index->update();
    }
    std::vector<std::string> names(const std::vector<PageIndexRecord>& records) {
        std::vector<std::string> out;
        for (const auto& record : records) out.push_back(record.name());
        return out;
    }
    IndexFixture nb;
};

TEST(PagesIndex, LinksOfManyLevelsAndNamesNoPageCanHave) {
    IndexFixture nb;
    // Twelve thousand levels overflowed the stack of the one thread: the
    // link is none, and the page indexes as any other.
    std::string deep = "b";
    for (int i = 1; i < 12000; ++i) deep += ":b";
    nb.write_page("Deep", "[[" + deep + "]] @deep");
    // A link as deep as a name may go: its placeholders are made one level
    // at a time.
    std::string below = "c";
    for (int i = 1; i < 999; ++i) below += ":c";
    nb.write_page("Rel", "[[+" + below + "]]");
    // Files whose names make no page name: said, and nothing of a page.
    nb.dir.write("_x.txt", std::string(WIKI_HEADER) + "text\n");
    nb.dir.write("_y/a.png", "bytes");
    LogCapture capture;
    nb.index->update();
    EXPECT_TRUE(nb.index->is_uptodate());
    EXPECT_TRUE(capture.messages(LogLevel::Error).empty()) << capture.messages(LogLevel::Error).front();
    EXPECT_TRUE(capture.contains("Skipped _x.txt: Not a valid page name", LogLevel::Warning));
    EXPECT_TRUE(capture.contains("Skipped _y/a.png: Not a valid page name", LogLevel::Warning));
    auto pages = nb.pages();
    EXPECT_TRUE(pages.lookup_by_pagename(Path("Deep")).hascontent());
    EXPECT_THROW(pages.lookup_by_pagename(Path("b")), IndexNotFoundError);
    EXPECT_EQ(nb.tags().n_list_all_tags(), 1);
    // The deepest is a placeholder the link holds.
    EXPECT_NO_THROW(pages.lookup_by_pagename(Path("Rel:" + below)));
    EXPECT_EQ(pages.n_all_pages(), 2 + 999);
}


TEST_F(PagesViewTest, ListsAndMatchesInNaturalOrder) {
    auto pages = nb.pages();
    EXPECT_EQ(names(pages.list_pages()), (std::vector<std::string>{"Alpha", "Beta", "beta", "Gamma", "Page 2", "Page 10"}));
    EXPECT_EQ(pages.n_list_pages(Path("Alpha")), 2);
    EXPECT_THROW(pages.list_pages(Path("Nope")), IndexNotFoundError);
    EXPECT_EQ(names(pages.match_pages(std::nullopt, "ET")), (std::vector<std::string>{"Beta", "beta"}));
    EXPECT_EQ(names(pages.match_all_pages("o")), (std::vector<std::string>{"Alpha:One", "Alpha:Two"}));
    EXPECT_EQ(names(pages.match_all_pages("e", 3)), (std::vector<std::string>{"Beta", "beta", "Page 2"}));
    // Wildcards typed by the user are plain characters.
    EXPECT_TRUE(pages.match_all_pages("%").empty());
    EXPECT_TRUE(pages.match_all_pages("_").empty());
    EXPECT_EQ(names(pages.match_all_pages_by_words({"PAGE", "deep"})), std::vector<std::string>{"Page 10:Deep"});
    // The root has an empty name: it matches the empty text first.
    EXPECT_EQ(names(pages.match_all_pages("", 1)), std::vector<std::string>{""});
    EXPECT_EQ(names(pages.match_all_pages_by_words({}, 1)), std::vector<std::string>{""});
    EXPECT_EQ(pages.n_all_pages(), 10);
}

TEST_F(PagesViewTest, WalksAndStepsThroughThePageTree) {
    auto pages = nb.pages();
    std::vector<std::string> order;
    for (auto walk = pages.walk(); auto record = walk.next();) order.push_back(record->name());
    const std::vector<std::string> expected = {"Alpha", "Alpha:One", "Alpha:Two", "Beta",  "Beta:Sub",
                                               "beta",  "Gamma",     "Page 2",    "Page 10", "Page 10:Deep"};
    EXPECT_EQ(order, expected);
    std::vector<std::string> bottomup;
    for (auto walk = pages.walk_bottomup(Path("Alpha")); auto record = walk.next();) bottomup.push_back(record->name());
    EXPECT_EQ(bottomup, (std::vector<std::string>{"Alpha:One", "Alpha:Two"}));
    // The names of the walk, read from the parent index alone.
    std::vector<std::string> names;
    for (const auto& [id, name, hascontent] : pages.internal().walk_names()) {
        names.push_back(name);
        const PageIndexRecord record = pages.lookup_by_pagename(Path(name));
        EXPECT_EQ(id, record.id()) << name;
        EXPECT_EQ(hascontent, record.hascontent()) << name;
    }
    EXPECT_EQ(names, expected);
    // The whole notebook: each page after the pages below it.
    bottomup.clear();
    for (auto walk = pages.walk_bottomup(); auto record = walk.next();) bottomup.push_back(record->name());
    EXPECT_EQ(bottomup, (std::vector<std::string>{"Alpha:One", "Alpha:Two", "Alpha", "Beta:Sub", "Beta", "beta", "Gamma",
                                                  "Page 2", "Page 10:Deep", "Page 10"}));

    // get_next and get_previous follow the walk order both ways.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto next = pages.get_next(Path(expected[i]));
        auto previous = pages.get_previous(Path(expected[i]));
        EXPECT_EQ(next ? next->name() : "-", i + 1 < expected.size() ? expected[i + 1] : "-") << expected[i];
        // Going back from a first child reaches its parent.
        EXPECT_EQ(previous ? previous->name() : "-", i > 0 ? expected[i - 1] : "-") << expected[i];
        // Both at once, as a rendered page asks, give the same pair.
        auto [both_previous, both_next] = pages.get_neighbours(Path(expected[i]));
        EXPECT_EQ(both_previous ? both_previous->name() : "-", previous ? previous->name() : "-") << expected[i];
        EXPECT_EQ(both_next ? both_next->name() : "-", next ? next->name() : "-") << expected[i];
    }
    // The last top-level page has sub-pages: next goes there, but the
    // flags say there is no next page.
    EXPECT_EQ(pages.get_has_previous_has_next(Path("Page 10")), std::make_pair(true, false));
    EXPECT_EQ(pages.get_has_previous_has_next(Path("Alpha")), std::make_pair(false, true));
    EXPECT_EQ(pages.get_has_previous_has_next(Path("Not:Indexed")), std::make_pair(true, true));
    EXPECT_THROW(pages.get_next(Path()), std::invalid_argument);
    EXPECT_THROW(pages.get_previous(Path("Nope")), IndexNotFoundError);
    EXPECT_THROW(pages.get_neighbours(Path("Nope")), IndexNotFoundError);
}

TEST_F(PagesViewTest, RecentChangesNewestFirstWithoutTheRoot) {
    auto file = nb.rewrite_page("Gamma", "changed");
    file->set_mtime(file->mtime() + 100);
    nb.index->check_and_update();
    auto pages = nb.pages();
    auto recent = pages.list_recent_changes();
    EXPECT_EQ(recent.size(), 10u);
    EXPECT_EQ(recent.front().name(), "Gamma");
    EXPECT_FALSE(recent.back().mtime());  // pages without file come last
    EXPECT_EQ(names(pages.list_recent_changes(2, 0)).front(), "Gamma");
    EXPECT_EQ(pages.list_recent_changes(2, 9).size(), 1u);
    EXPECT_THROW(pages.list_recent_changes(std::nullopt, 5), std::invalid_argument);
}

}  // namespace

namespace {

// Folder links that lead back to a folder above them would make the walk
// index the notebook again inside itself, without end.
TEST(FilesIndexer, FolderLinksBackUpAreNotEnteredButOtherLinksAre) {
    IndexFixture nb;
    nb.write_page("Home", "[[Sub:Page]]");
    nb.write_page("Sub:Page", "@tagged");
    nb.write_page("Other:Leaf");
    namespace fs = std::filesystem;
    fs::create_directory_symlink(".", nb.dir.path() / "Loop");
    fs::create_directory_symlink("..", nb.dir.path() / "Sub" / "Up");
    fs::create_directory_symlink("/", nb.dir.path() / "Top");
    // A link sideways leads to other folders: its pages are indexed there.
    fs::create_directory_symlink("../Other", nb.dir.path() / "Sub" / "Aside");
    // ... unless they lead back up from there.
    fs::create_directory_symlink("../Sub", nb.dir.path() / "Other" / "Back");

    LogCapture capture;
    nb.index->check_and_update();
    EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"Home", "Other", "Other:Back", "Other:Back:Page", "Other:Leaf",
                                                         "Sub", "Sub:Aside", "Sub:Aside:Leaf", "Sub:Page"}));
    for (const char* link : {"/Loop:", "/Sub/Up:", "/Top:", "/Other/Back/Up:", "/Other/Back/Aside:", "/Sub/Aside/Back:"})
        EXPECT_TRUE(capture.contains(link, LogLevel::Warning)) << link;

    // Nothing changed: the next check finds nothing to do and writes nothing.
    const long commits = nb.db().commit_count();
    nb.index->check_and_update();
    EXPECT_EQ(nb.db().commit_count(), commits);
}

}  // namespace
