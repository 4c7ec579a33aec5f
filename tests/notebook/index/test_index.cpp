// The index database: creation, rebuilds, recovery, the chain and the
// operations that the notebook and the GUI call.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <iterator>
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/natural_sort.h"
#include "index_fixtures.h"
#include "newfs/local.h"
#include "base/workers.h"
#include "notebook/index/read_ahead.h"
#include "notebook/index/reader.h"
#include "notebook/index/reader_worker.h"
#include "notebook/main_loop.h"

using namespace quenzo;
using namespace quenzo::testing;

namespace {

std::set<std::string> table_names(sqlite::Database& db) {
    auto names = column_values(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    return {names.begin(), names.end()};
}

TEST(Index, NewDatabaseHasTheTablesAndWaitsForItsFirstPass) {
    IndexFixture nb(false);
    EXPECT_TRUE(std::filesystem::exists(nb.dbfile()));
    EXPECT_EQ(table_names(nb.db()),
              (std::set<std::string>{"quenzo_index", "files", "pages", "links", "tags", "tagsources"}));
    EXPECT_EQ(nb.index->get_property("db_version"), "0.9");
    EXPECT_EQ(nb.index->get_property("db_sortkey_format"), natural_sort_key(DB_SORTKEY_CONTENT));
    EXPECT_FALSE(nb.index->is_uptodate());
    nb.write_page("Home", "hello");
    nb.index->update();
    EXPECT_TRUE(nb.index->is_uptodate());
    EXPECT_EQ(nb.page_names(), std::vector<std::string>{"Home"});
}

// Every index costs time on each insert: none may duplicate another or be
// a leading part of a wider one on the same table (a partial index holds
// only some rows, so it stands in for no other).
TEST(Index, NoIndexRepeatsTheLeadingColumnsOfAnother) {
    IndexFixture nb(false);
    for (const std::string& table : column_values(nb.db(), "SELECT name FROM sqlite_master WHERE type = 'table'")) {
        std::map<std::string, std::vector<std::string>> columns;  // by index name
        std::set<std::string> partial;
        for (const std::string& index : column_values(nb.db(), "SELECT name FROM pragma_index_list('" + table +
                                                                   "') WHERE partial = 1"))
            partial.insert(index);
        for (const std::string& index :
             column_values(nb.db(), "SELECT name FROM pragma_index_list('" + table + "')")) {
            auto stmt = nb.db().prepare("SELECT coalesce(name, '<expr>') FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno");
            stmt.bind_all(index);
            while (stmt.step()) columns[index].push_back(stmt.get<std::string>(0));
        }
        for (const auto& [narrow, narrow_columns] : columns)
            for (const auto& [wide, wide_columns] : columns) {
                // A partial index holds fewer rows, which is what it is for.
                if (narrow == wide || partial.count(wide) || partial.count(narrow) ||
                    narrow_columns.size() > wide_columns.size())
                    continue;
                EXPECT_FALSE(std::equal(narrow_columns.begin(), narrow_columns.end(), wide_columns.begin()))
                    << table << ": " << narrow << " repeats the leading columns of " << wide;
            }
    }
}

TEST(Index, KeepsItsDataAcrossOpenings) {
    std::string dbfile;
    {
        IndexFixture nb(false);
        nb.write_page("Home", "[[Other]] @tag");
        nb.index->update();
        // Reopen on the same file with the same layout.
        Index again(FilePath(nb.dbfile()), nb.layout);
        EXPECT_TRUE(again.is_uptodate());
        EXPECT_EQ(new_from_index<PagesView>(again).n_all_pages(), 2);  // Home and the placeholder Other
    }
}

// An old version, a key made under another collation and a file that is
// no database are all rebuilt without a word to the user beyond the log.
TEST(Index, StaleOrDamagedDatabasesAreRebuilt) {
    struct Case {
        const char* name;
        std::function<void(IndexFixture&)> spoil;
        const char* message;
        LogLevel level;
    };
    const std::vector<Case> cases = {
        {"old version",
         [](IndexFixture& nb) {
             nb.db().execute("UPDATE quenzo_index SET value = '0.8' WHERE key = 'db_version'");
             nb.db().commit();
         },
         "Index db_version out of date", LogLevel::Info},
        {"other collation",
         [](IndexFixture& nb) {
             nb.db().execute("UPDATE quenzo_index SET value = 'zz' WHERE key = 'db_sortkey_format'");
             nb.db().commit();
         },
         "Index db_sortkey_format out of date", LogLevel::Info},
        {"garbage file",
         [](IndexFixture& nb) {
             nb.index.reset();
             std::ofstream(nb.dbfile(), std::ios::trunc) << std::string(5000, '#');
         },
         "Overwriting possibly corrupt database", LogLevel::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IndexFixture nb(false);
        nb.write_page("Home", "[[Other]]");
        nb.index->update();
        nb.db().execute("CREATE TABLE plugin_stuff (x INTEGER)");
        nb.db().commit();
        c.spoil(nb);
        nb.index.reset();

        LogCapture capture;
        Index index(FilePath(nb.dbfile()), nb.layout);
        EXPECT_TRUE(capture.contains(c.message, c.level));
        EXPECT_EQ(index.dbpath(), nb.dbfile());
        EXPECT_FALSE(table_names(index.db()).contains("plugin_stuff"));
        EXPECT_EQ(index.get_property("db_version"), "0.9");
        EXPECT_FALSE(index.is_uptodate());
        index.update();
        EXPECT_EQ(new_from_index<PagesView>(index).n_all_pages(), 2);
    }
}

TEST(Index, UnreplaceableFileFallsBackToMemory) {
    IndexFixture nb;
    // A folder where the database file should be: it can neither be
    // opened nor removed.
    std::filesystem::create_directories(nb.dir.path() / "db-is-a-folder" / "child");
    LogCapture capture;
    Index index(FilePath(nb.dir.str() + "/db-is-a-folder"), nb.layout);
    EXPECT_EQ(index.dbpath(), ":memory:");
    EXPECT_TRUE(capture.contains("Could not access database file, running in-memory database", LogLevel::Error));
    nb.write_page("Home");
    index.update();
    EXPECT_EQ(new_from_index<PagesView>(index).n_all_pages(), 1);
}

// An index file of many database pages, of pages with links and 13 tags,
// closed; gives the page names.
std::vector<std::string> index_closed_on_many_pages(IndexFixture& nb) {
    for (int i = 0; i < 300; ++i)
        nb.write_page("Area " + std::to_string(i % 7) + ":Page " + std::to_string(i),
                      "[[Missing " + std::to_string(i) + "]] @tag" + std::to_string(i % 13));
    nb.index->update();
    auto names = nb.page_names();
    nb.index.reset();
    return names;
}

// A few 4 KB pages of the file overwritten: the file still opens and its
// metadata reads fine, but queries that reach the damaged pages fail with
// "database disk image is malformed".
TEST(Index, DamagedPagesInsideTheFileAreFoundAndTheIndexRebuilt) {
    IndexFixture nb(false);
    const auto expected = index_closed_on_many_pages(nb);
    const auto size = std::filesystem::file_size(nb.dbfile());
    ASSERT_GT(size, 20 * 4096u);
    const std::string pristine = [&] {
        std::ifstream in(nb.dbfile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();

    // Pages spread over the file (page 0 is the header, which other tests
    // cover): each case hits other tables and indexes.
    const std::size_t n_pages = size / 4096;
    for (std::size_t first = 1; first < n_pages; first += n_pages / 6) {
        SCOPED_TRACE("damage from page " + std::to_string(first));
        {
            std::ofstream out(nb.dbfile(), std::ios::binary | std::ios::trunc);
            out << pristine;
            for (std::size_t page = first; page < n_pages && page < first + 3; ++page) {
                out.seekp(static_cast<std::streamoff>(page * 4096));
                out << std::string(4096, static_cast<char>(0x5a + page));
            }
        }
        LogCapture capture;
        Index index(FilePath(nb.dbfile()), nb.layout);
        index.check_and_update();
        EXPECT_EQ(index.dbpath(), nb.dbfile());
        EXPECT_EQ(column_values(index.db(), "SELECT name FROM pages WHERE id <> 1 ORDER BY name"), expected);
        EXPECT_EQ(new_from_index<LinksView>(index).n_list_links(Path("Area 1:Page 1")), 1);
        EXPECT_EQ(new_from_index<TagsView>(index).n_list_all_tags(), 13);
        if (capture.contains("Overwriting possibly corrupt database", LogLevel::Warning)) {
            EXPECT_TRUE(std::filesystem::exists(nb.dbfile() + ".damaged"));
        }
    }
}

// The check at opening is left out only for a file as the last run left
// it: damage written in place, with the file's time set back, is still
// found.
TEST(Index, DamageBehindAnUnchangedFileTimeIsFound) {
    IndexFixture nb(false);
    const auto expected = index_closed_on_many_pages(nb);
    const auto size = std::filesystem::file_size(nb.dbfile());
    const auto mtime = std::filesystem::last_write_time(nb.dbfile());
    {
        std::fstream out(nb.dbfile(), std::ios::binary | std::ios::in | std::ios::out);
        for (std::size_t page = 1; page < size / 4096; page += 2) {
            out.seekp(static_cast<std::streamoff>(page * 4096));
            out << std::string(4096, '\x5a');
        }
    }
    std::filesystem::last_write_time(nb.dbfile(), mtime);
    ASSERT_EQ(std::filesystem::file_size(nb.dbfile()), size);

    LogCapture capture;
    Index index(FilePath(nb.dbfile()), nb.layout);
    EXPECT_TRUE(capture.contains("Overwriting possibly corrupt database", LogLevel::Warning));
    index.check_and_update();
    EXPECT_EQ(column_values(index.db(), "SELECT name FROM pages WHERE id <> 1 ORDER BY name"), expected);
    EXPECT_EQ(new_from_index<TagsView>(index).n_list_all_tags(), 13);
}

// An intact file that cannot be written (another user's, or immutable):
// the run goes on with an index in memory and leaves the file alone.
TEST(Index, ReadOnlyFileGivesAnInMemoryIndexForTheRun) {
    IndexFixture nb(false);
    nb.write_page("Home", "[[Other]]");
    nb.index->update();
    nb.index.reset();
    const auto before = std::filesystem::last_write_time(nb.dbfile());

    // Root ignores permission bits; the immutable flag binds root too.
    const std::string file = nb.dbfile();
    bool immutable = std::system(("chattr +i '" + file + "' 2>/dev/null").c_str()) == 0;
    const auto folder = std::filesystem::path(file).parent_path();
    if (!immutable) {
        if (geteuid() == 0) GTEST_SKIP() << "running as root without chattr: file modes do not bind";
        std::filesystem::permissions(file, std::filesystem::perms::owner_read);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[&] {
        if (immutable) (void)std::system(("chattr -i '" + file + "'").c_str());
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }};

    nb.write_page("New page");
    LogCapture capture;
    Index index(FilePath(file), nb.layout);
    EXPECT_EQ(index.dbpath(), ":memory:");
    EXPECT_TRUE(capture.contains("Index file is read-only, running in-memory database", LogLevel::Warning));
    index.check_and_update();
    EXPECT_EQ(column_values(index.db(), "SELECT name FROM pages WHERE id <> 1 ORDER BY name"),
              (std::vector<std::string>{"Home", "New page", "Other"}));
    EXPECT_EQ(std::filesystem::last_write_time(file), before);
}

TEST(Index, FlushDropsEverythingAndBuildsANewChain) {
    IndexFixture nb;
    nb.write_page("Home", "@tag [[Other]]");
    nb.index->update();
    nb.db().execute("CREATE TABLE plugin_stuff (x INTEGER)");
    const IndexUpdateIter* old_chain = nb.index->update_iter().get();
    std::vector<IndexUpdateIterPtr> announced;
    nb.index->connect("new-update-iter", [&](const IndexUpdateIterPtr& chain) { announced.push_back(chain); });
    nb.index->flush();
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_NE(announced[0].get(), old_chain);
    EXPECT_EQ(announced[0], nb.index->update_iter());
    EXPECT_FALSE(table_names(nb.db()).contains("plugin_stuff"));
    EXPECT_EQ(nb.pages().n_all_pages(), 0);
    EXPECT_EQ(nb.tags().n_list_all_tags(), 0);
    nb.index->update();
    EXPECT_EQ(nb.pages().n_all_pages(), 2);
}

// A flush and the pass that follows it reach another connection (another
// process searching the notebook) as one change: at every step it reads
// the whole old index, and once the pass has ended the whole new one,
// never an empty or half-built index, even where every step may commit.
TEST(Index, FlushShowsOtherConnectionsTheOldIndexUntilTheRebuildEnds) {
    IndexFixture nb(false);
    auto name = [](int i) { return "Page" + std::to_string(i); };
    for (int i = 0; i < 30; ++i) nb.write_page(name(i), "[[" + name((i + 1) % 30) + "]] @tag" + std::to_string(i % 3));
    nb.index->update();
    const std::vector<std::string> old_names = nb.page_names();
    ASSERT_EQ(old_names.size(), 30u);
    // Only the rebuilt index has it.
    nb.write_page("Zebra");
    std::vector<std::string> new_names = old_names;
    new_names.push_back("Zebra");

    sqlite::Database other(nb.dbfile(), sqlite::Database::Access::ReadOnly);
    auto seen = [&] { return column_values(other, "SELECT name FROM pages WHERE id <> 1 ORDER BY name"); };
    nb.db().set_commit_interval(std::chrono::milliseconds(0));
    nb.index->flush();
    EXPECT_EQ(nb.page_names(), std::vector<std::string>{});
    EXPECT_EQ(seen(), old_names);
    int steps = 0;
    for (Steps pass = nb.index->update_steps(); pass.next();) {
        ++steps;
        ASSERT_EQ(seen(), old_names) << "after step " << steps;
    }
    EXPECT_GT(steps, 30);
    EXPECT_FALSE(nb.db().in_transaction());
    EXPECT_EQ(seen(), new_names);

    // The next writes commit as before.
    nb.write_page("Yak");
    nb.index->check_and_update();
    EXPECT_EQ(seen().size(), 32u);
}

// Freed pages are left as they are rather than overwritten with zeros (the
// engine's default here): a flush would otherwise write, and journal, every
// page of the old index before the first new row. Deleted rows are still
// blanked within the pages that stay in use.
TEST(Index, FreedPagesAreNotRewrittenAlsoAfterARebuild) {
    IndexFixture nb(false);
    auto secure_delete = [&] { return nb.db().query_value<std::int64_t>("PRAGMA secure_delete"); };
    EXPECT_EQ(secure_delete(), 2);  // FAST
    nb.write_page("Home", "[[Other]]");
    nb.index->update();
    std::ofstream(nb.dbfile(), std::ios::binary | std::ios::in | std::ios::out).write(std::string(4096, 'x').data(), 4096);
    nb.index->update();
    EXPECT_EQ(nb.pages().n_all_pages(), 2);
    EXPECT_EQ(secure_delete(), 2);
}

TEST(Index, UnattendedUpdatesCommitFurtherApartAlsoAfterARebuild) {
    IndexFixture nb(false);
    const auto attended = nb.db().commit_interval();
    nb.index->run_unattended();
    const auto unattended = nb.db().commit_interval();
    EXPECT_GT(unattended, attended);
    // Still committed before another process waiting for the index gives up.
    EXPECT_LT(unattended, sqlite::BUSY_TIMEOUT);
    nb.write_page("Home", "[[Other]]");
    // A file damaged under the open index is set aside and the
    // connection made anew.
    std::ofstream(nb.dbfile(), std::ios::binary | std::ios::in | std::ios::out).write(std::string(4096, 'x').data(), 4096);
    nb.index->update();
    EXPECT_EQ(nb.pages().n_all_pages(), 2);
    EXPECT_EQ(nb.db().commit_interval(), unattended);
}

// Every row of every table, ids included, in table and row order; the
// content stamp (new in every run) left out.
std::vector<std::string> whole_tables(sqlite::Database& db) {
    std::vector<std::string> rows;
    for (const auto& table : column_values(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        std::string columns;
        for (const auto& column : column_values(db, "SELECT name FROM pragma_table_info('" + table + "')"))
            columns += (columns.empty() ? "quote(" : " || '|' || quote(") + column + ")";
        const std::string where = table == "quenzo_index" ? " WHERE key <> 'content_stamp'" : "";
        for (auto& row : column_values(db, "SELECT " + columns + " FROM " + table + where + " ORDER BY rowid"))
            rows.push_back(table + ": " + row);
    }
    return rows;
}

// More pages than are read ahead at once, in folders, with links and tags;
// a page that cannot be parsed, one with bytes that are not UTF-8, a name
// that leads nowhere; every file and folder with the same fixed time.
void write_many_pages(const IndexFixture& nb) {
    namespace fs = std::filesystem;
    nb.write_page("Aaa", "[[Victim]] @start");
    nb.write_page("Vanish", "[[Area1:Page1]] @gone");
    nb.write_page("Victim", "[[Area2:Page2]] @before");
    for (int i = 0; i < 300; ++i) {
        const std::string name = "Area" + std::to_string(i % 7) + ":Page" + std::to_string(i);
        std::string text = "[[Area" + std::to_string((i + 3) % 7) + ":Page" + std::to_string((i * 13) % 300) +
                           "]] [[Page" + std::to_string(i + 1) + "]] [[Nowhere" + std::to_string(i % 11) + "]] @t" +
                           std::to_string(i % 5);
        if (i % 100 == 7) text += " @@fail";
        nb.write_page(i % 50 == 3 ? name + ":Sub" : name, text);
    }
    std::ofstream(nb.dir.str() + "/Area3/Bytes.txt", std::ios::binary)
        << WIKI_HEADER << "[[Victim]] \xff\xfe\xfd @bytes";
    fs::create_symlink(nb.dir.str() + "/nothing-there.txt", nb.dir.str() + "/Dangling.txt");
    const auto time = fs::file_time_type(std::chrono::seconds(1'600'000'000));
    for (const auto& entry : fs::recursive_directory_iterator(nb.dir.str()))
        if (!entry.is_symlink()) fs::last_write_time(entry.path(), time);
    fs::last_write_time(nb.dir.str(), time);
}

TEST(Index, UnattendedUpdateReadsAheadAndWritesTheTablesOfTheStepwiseOne) {
    ParseRecord& record = parse_record();
    const auto run = [&](bool unattended) {
        IndexFixture nb;
        write_many_pages(nb);
        if (unattended) nb.index->run_unattended();
        bool changed_files = false;
        // Once the walk has begun, with the pages after it read ahead: a
        // page file goes and another is rewritten, as by another program.
        nb.index->update_iter()->files().connect("file-row-changed", [&](const FileRow&) {
            if (std::exchange(changed_files, true)) return;
            const auto read_ahead = [&] {
                const std::lock_guard lock(record.mutex);
                return std::ranges::any_of(record.parsed, [](const auto& parsed) {
                    return parsed.first != std::this_thread::get_id() && parsed.second.find("@before") != std::string::npos;
                });
            };
            if (unattended) {
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!read_ahead() && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_TRUE(read_ahead()) << "no page was read ahead on another thread";
            }
            nb.remove_page("Vanish");
            nb.write_page("Victim", "[[Area4:Page4]] @after");
            std::filesystem::last_write_time(nb.dir.str() + "/Victim.txt",
                                             std::filesystem::file_time_type(std::chrono::seconds(1'600'000'100)));
        });
        {
            const std::lock_guard lock(record.mutex);
            record.parsed.clear();
        }
        record.on = true;
        const int failures_before = skipped_failures();
        if (unattended) {
            nb.index->update();
        } else {
            // As the editor runs it: one step per turn of the main loop.
            Steps steps = nb.index->update_steps();
            while (steps.next()) {
            }
        }
        record.on = false;
        EXPECT_TRUE(changed_files);
        return std::pair(whole_tables(nb.db()), skipped_failures() - failures_before);
    };
    const auto [stepwise, stepwise_failures] = run(false);
    const auto [unattended, unattended_failures] = run(true);
    EXPECT_EQ(unattended, stepwise);
    // What could not be read or parsed is met as in the stepwise update.
    EXPECT_EQ(unattended_failures, stepwise_failures);
    // The rewritten page's rows are those of its new text.
    const auto has = [&stepwise_rows = stepwise](std::string_view text) {
        return std::ranges::any_of(stepwise_rows, [&](const std::string& row) { return row.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("'after'"));
    EXPECT_FALSE(has("'before'"));
    EXPECT_FALSE(has("'Vanish"));
}

// A new index built unattended writes the links that reach a page as their
// source is parsed, since every page has its row by then; the rest wait
// for the resolution pass. Each link ends where the stepwise build, which
// resolves all of them in that pass, puts it.
TEST(Index, LinksResolvedAsTheyAreParsedEndWhereThePassPutsThem) {
    const std::vector<std::pair<const char*, const char*>> pages{
        {"Home", "[[Projects:Alpha]] [[projects:alpha]] [[Alpha]] [[Nowhere:Deep]] [[Ghost:Child]] [[:Home]]"},
        {"Projects:Alpha", "[[Beta]] [[+Notes]] [[Projects]] [[Gamma:Task]] [[Missing]] [[missing]] [[Alpha:Notes]]"},
        {"Projects:Beta", "[[Alpha]] [[Gamma]] [[Nowhere]] [[:Projects:Alpha:Notes]] [[Home]]"},
        {"Projects:Alpha:Notes", "[[Alpha]] [[Beta]] [[Notes]] [[Missing:Child]]"},
        {"Projects:Gamma:Task", "[[Missing]] [[Projects:Missing]] [[Gamma]]"},
        {"Ghost:Child:Deep", "[[Ghost]] [[Child]] [[Nowhere:Deep]]"},
    };
    const auto run = [&](bool unattended) {
        IndexFixture nb;
        for (const auto& [name, text] : pages) nb.write_page(name, text);
        // The same times in both runs, so that the rows compare.
        const auto time = std::filesystem::file_time_type(std::chrono::seconds(1'600'000'000));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(nb.dir.str()))
            std::filesystem::last_write_time(entry.path(), time);
        std::filesystem::last_write_time(nb.dir.str(), time);
        if (unattended) nb.index->run_unattended();
        std::int64_t written_resolved = 0;
        // After the links indexer has written the page's rows.
        nb.index->update_iter()->pages().connect("page-changed", [&](const PageRow& row, const ParseTree&) {
            written_resolved += nb.db()
                                    .query_value<std::int64_t>(
                                        "SELECT count(*) FROM links WHERE source = ? AND needscheck = 0", row.id)
                                    .value_or(0);
        });
        nb.index->update();
        return std::pair(whole_tables(nb.db()), written_resolved);
    };
    const auto [stepwise, stepwise_resolved] = run(false);
    const auto [unattended, unattended_resolved] = run(true);
    EXPECT_EQ(unattended, stepwise);
    EXPECT_EQ(stepwise_resolved, 0);
    EXPECT_GT(unattended_resolved, 15);
}

// The walk scans the folders before any file and tells page files from
// attachments by their first line. A worker reads those lines ahead, in
// the folders that wait after the walk's and were never scanned, and each
// line answers only while its file is unchanged.
TEST(Index, FirstLinesAheadOfTheFolderScanAnswerForUnchangedFilesOnly) {
    IndexFixture nb;
    for (const char* name : {"A:One", "B:Two", "B:Three", "C:Four", "D:Five"}) nb.write_page(name);
    nb.root->file("B/notes.txt")->write("plain notes\n");
    nb.root->file("B/photo.png")->write("bytes");
    // The rows a scan of the notebook folder leaves: folders that wait.
    nb.index->update_iter()->files().update_folder(1, *nb.root);
    nb.db().execute("UPDATE files SET mtime = 1 WHERE path = 'D'");  // as if scanned before
    const auto folder_id = [&](const char* path) {
        return nb.db().query_value<std::int64_t>("SELECT id FROM files WHERE path = ?", std::string(path)).value();
    };

    FirstLinesAhead ahead(nb.db(), nb.layout);
    ahead.at_folder(folder_id("A"));
    // B's three text files and C's page: not A's (the walk is there), not
    // D's, not the picture.
    const std::size_t expected = 4;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ahead.lines()->size() < expected && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ahead.lines()->size(), expected);

    nb.root->file("B/Three.txt")->write("no longer a page\n");
    nb.root->file("B/notes.txt")->write(std::string(WIKI_HEADER) + "now a page\n");
    const LocalFirstLines::Use sharing(ahead.lines());
    for (const auto& [path, is_page] : std::vector<std::pair<const char*, bool>>{
             {"B/Two.txt", true}, {"B/Three.txt", false}, {"B/notes.txt", true}, {"C/Four.txt", true}}) {
        const LocalReadMemo reads;
        EXPECT_EQ(nb.layout->is_source_file(*nb.root->file(path)), is_page) << path;
    }
    // Two lines were taken; the two rewritten files were read again, and
    // their new lines are held as this thread read them.
    EXPECT_EQ(ahead.lines()->size(), 2u);
}

TEST(Index, PropertiesAreSetReplacedAndDeleted) {
    IndexFixture nb;
    EXPECT_EQ(nb.index->get_property("plugin_format"), std::nullopt);
    nb.index->set_property("plugin_format", "1");
    nb.index->set_property("plugin_format", "2");
    EXPECT_EQ(nb.index->get_property("plugin_format"), "2");
    nb.index->set_property("plugin_format", std::nullopt);
    EXPECT_EQ(nb.index->get_property("plugin_format"), std::nullopt);
}

// A widget's worker reads the index file through a connection of its own
// and sees what the main thread wrote, also in a transaction still open;
// an index kept in memory is read on the main thread. Of a widget's
// requests only the newest counts, also to a job handed out before.
TEST(Index, ReadingWorkerSeesWhatTheMainThreadWroteAndOnlyTheNewestRequestCounts) {
    IndexReadingWorker worker;
    IndexFixture memory;
    EXPECT_EQ(worker.for_index(memory.index.get()), nullptr);
    EXPECT_EQ(worker.for_index(nullptr), nullptr);

    IndexFixture nb(false);
    nb.index->update();
    nb.index->set_property("reader_test", "written");
    ASSERT_TRUE(nb.index->db().in_transaction()) << "the write is not committed yet";
    WorkerPool* pool = worker.for_index(nb.index.get());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(worker.for_index(nb.index.get()), pool) << "one worker per index";
    const Index* index = nb.index.get();
    const sqlite::Database* main_db = &nb.index->db();
    auto read = [index, main_db] {
        sqlite::Database& db = IndexReadingWorker::reader(*index).db();
        EXPECT_NE(&db, main_db) << "the worker's own connection";
        EXPECT_EQ(&reading_db(*index), &db);
        return column_values(db, "SELECT value FROM quenzo_index WHERE key = 'reader_test'");
    };
    EXPECT_EQ(pool->submit(read).get(), std::vector<std::string>{"written"});
    EXPECT_THROW(IndexReadingWorker::reader(*index), Error) << "no reader on the main thread";

    NewestRequest requests;
    const std::uint64_t first = requests.renew();
    const NewestRequest::Ticket ticket = requests.ticket();
    EXPECT_TRUE(ticket.current());
    EXPECT_TRUE(requests.is_newest(first));
    requests.renew();
    EXPECT_FALSE(pool->submit([ticket] { return ticket.current(); }).get()) << "superseded on the worker too";
    EXPECT_FALSE(requests.is_newest(first));
}

TEST(Index, ChangedSignalFollowsPassesButNotNoops) {
    IndexFixture nb;
    nb.write_page("Home");
    int changed = 0;
    nb.index->connect("changed", [&] { ++changed; });
    nb.index->update();
    EXPECT_EQ(changed, 1);
    nb.index->remove_file(*nb.root->file("Not/indexed.txt"));
    EXPECT_EQ(changed, 1);
}

TEST(Index, UpdateFileAndRemoveFileFollowProgramChanges) {
    IndexFixture nb;
    nb.write_page("Home", "[[Work:Tasks]]");
    nb.index->update();
    auto file = nb.write_page("Work:Tasks", "@todo");
    nb.index->update_file(*file);
    EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"Home", "Work", "Work:Tasks"}));
    EXPECT_TRUE(nb.pages().lookup_by_pagename(Path("Work:Tasks")).exists());
    EXPECT_EQ(nb.tags().n_list_pages(std::string("todo")), 1);

    // A whole new folder with pages.
    auto folder = nb.root->folder("Projects");
    nb.write_page("Projects:A", "");
    nb.write_page("Projects:A:B", "");
    nb.index->update_file(*folder);
    EXPECT_TRUE(nb.pages().lookup_by_pagename(Path("Projects:A:B")).hascontent());

    file->remove(false);
    nb.index->update_file(*file);  // gone: removed from the index
    // The link from Home keeps Work:Tasks as a placeholder.
    EXPECT_FALSE(nb.pages().lookup_by_pagename(Path("Work:Tasks")).exists());
    EXPECT_EQ(nb.tags().n_list_all_tags(), 0);

    auto moved_from = nb.root->file("Projects/A/B.txt");
    auto moved_to = nb.root->file("Projects/C.txt");
    moved_from->moveto(*moved_to);
    nb.index->file_moved(*moved_from, *moved_to);
    EXPECT_THROW(nb.pages().lookup_by_pagename(Path("Projects:A:B")), IndexNotFoundError);
    EXPECT_TRUE(nb.pages().lookup_by_pagename(Path("Projects:C")).hascontent());
}

TEST(Index, UpdateFileTakesContentMadeWhenTheFileWasWrittenAndStepsBeforeResolvingLinks) {
    IndexFixture nb;
    nb.write_page("Home", "[[A]] [[B]] @x");
    nb.index->update();
    int changed = 0;
    nb.index->connect("changed", [&] { ++changed; });
    auto links_of_home = [&] {
        std::vector<std::string> names;
        for (const IndexLink& link : nb.links().list_links(Path("Home"))) names.push_back(link.target.name());
        return names;
    };

    const LinkTagPageFormat format;
    FilePtr file = nb.rewrite_page("Home", "[[A]] [[C]] @y");
    auto content = PageIndexContent::read(*file, format);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->links.size(), 2u);
    auto steps = nb.index->update_file_iter(file, content);
    ASSERT_TRUE(steps.next());
    // The page's rows are written; the links wait for resolution.
    EXPECT_EQ(nb.tags().n_list_pages(std::string("y")), 1);
    EXPECT_FALSE(nb.index->is_uptodate());
    EXPECT_EQ(changed, 0);
    steps.run_to_end();
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(nb.index->is_uptodate());
    EXPECT_EQ(links_of_home(), (std::vector<std::string>{"A", "C"}));

    // Content of a file that was written again since is not taken.
    auto stale = PageIndexContent::read(*file, format);
    nb.rewrite_page("Home", "[[D]]");
    nb.index->update_file(*file, stale);
    EXPECT_EQ(links_of_home(), (std::vector<std::string>{"D"}));
    EXPECT_EQ(nb.tags().n_list_all_tags(), 0);
    EXPECT_FALSE(PageIndexContent::read(*nb.root->file("Gone.txt"), format));
}

TEST(Index, CurrentPagePlaceholderFollowsTheOpenPage) {
    IndexFixture nb;
    nb.write_page("Home", "[[Linked]]");
    nb.index->update();
    nb.index->touch_current_page_placeholder(Path("Open:A"));
    EXPECT_FALSE(nb.pages().lookup_by_pagename(Path("Open:A")).exists());
    nb.index->touch_current_page_placeholder(Path("Open:B"));
    EXPECT_THROW(nb.pages().lookup_by_pagename(Path("Open:A")), IndexNotFoundError);
    EXPECT_FALSE(nb.pages().lookup_by_pagename(Path("Open:B")).exists());
    // Backlinks never show the root's link.
    EXPECT_EQ(nb.links().n_list_links(Path("Open:B"), LINK_DIR_BACKWARD), 0);
    EXPECT_TRUE(nb.links().list_links(Path("Open:B"), LINK_DIR_BACKWARD).empty());

    // A page that is linked anyway keeps its placeholder when left.
    nb.index->touch_current_page_placeholder(Path("Linked"));
    nb.index->touch_current_page_placeholder(Path("Home"));
    EXPECT_FALSE(nb.pages().lookup_by_pagename(Path("Linked")).exists());
    EXPECT_THROW(nb.pages().lookup_by_pagename(Path("Open:B")), IndexNotFoundError);
    EXPECT_TRUE(nb.index->is_uptodate());
}

TEST(Index, FlagReindexParsesEveryPageAgain) {
    IndexFixture nb;
    nb.write_page("A", "@one");
    nb.write_page("B:C", "");
    nb.index->update();
    std::vector<std::string> parsed;
    nb.index->update_iter()->pages().connect("page-changed",
                                             [&](const PageRow& row, const ParseTree&) { parsed.push_back(row.name); });
    nb.index->flag_reindex();
    EXPECT_FALSE(nb.index->is_uptodate());
    nb.index->update();
    std::sort(parsed.begin(), parsed.end());
    EXPECT_EQ(parsed, (std::vector<std::string>{"A", "B:C"}));
    EXPECT_EQ(nb.tags().n_list_all_tags(), 1);
}

// A pass run to its end reads the file through a mapping; the connection
// kept open afterwards (the editor's) maps nothing.
TEST(Index, CheckAndUpdateFindsChangesMadeBehindItsBack) {
    IndexFixture nb;
    nb.write_page("A", "@one");
    nb.write_page("B", "");
    nb.index->update();
    nb.rewrite_page("A", "@two");
    nb.remove_page("B");
    nb.write_page("New:Page", "");
    nb.bump_parents(*nb.root->file("New/Page.txt"));
    EXPECT_TRUE(nb.index->is_uptodate());  // nothing knows yet
    nb.index->check_and_update();
    EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"A", "New", "New:Page"}));
    EXPECT_EQ(nb.tags().list_all_tags(), std::vector<IndexTag>{IndexTag("two", 0)});
}

TEST(Index, OperationsStepTheChainOnTheMainLoop) {
    IndexFixture nb;
    nb.write_page("A");
    NotebookOperationSlot notebook;
    auto operation = std::make_shared<IndexUpdateOperation>(notebook, *nb.index);
    EXPECT_EQ(operation->message(), "Updating index");
    operation->run_on_idle();
    ASSERT_TRUE(run_main_loop_until([&] { return operation->finished(); }));
    EXPECT_EQ(nb.page_names(), std::vector<std::string>{"A"});

    nb.write_page("B");
    nb.bump_parents(*nb.root->file("B.txt"));
    auto check = std::make_shared<IndexCheckAndUpdateOperation>(notebook, *nb.index);
    check->wait();
    EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"A", "B"}));
}

TEST(Index, BackgroundCheckStartsAnUpdateForWhatChanged) {
    IndexFixture nb;
    nb.write_page("A");
    nb.index->update();
    NotebookOperationSlot notebook;

    // Nothing changed: the check finishes by itself.
    LogCapture capture;
    nb.index->start_background_check(notebook);
    nb.index->start_background_check(notebook);  // one idle callback only
    ASSERT_TRUE(run_main_loop_until([&] { return !nb.index->background_check().running(); }));
    EXPECT_TRUE(capture.contains("BackgroundCheck finished"));
    EXPECT_EQ(capture.messages().size(), 2u);  // started, finished

    nb.write_page("Work:New", "@found");
    nb.bump_parents(*nb.root->file("Work/New.txt"));
    capture.clear();
    nb.index->check_async(notebook, {Path("Work:New")}, false);
    ASSERT_TRUE(run_main_loop_until([&] { return nb.tags().n_list_all_tags() == 1; }));
    EXPECT_TRUE(capture.contains("BackgroundCheck found out-of-date"));
    // The update operation restarts the check when it finishes.
    ASSERT_TRUE(run_main_loop_until([&] { return capture.contains("BackgroundCheck finished"); }));
    EXPECT_TRUE(nb.index->is_uptodate());

    nb.index->start_background_check(notebook);
    nb.index->stop_background_check();
    run_pending_events();
    EXPECT_FALSE(nb.index->background_check().running());
}

}  // namespace
