// The index file spoiled while the index is open (garbage written over
// it, removed, replaced by another file), met first by each of the ways
// in: the index is made anew once, with a line in the log, and works on;
// and an index that another process keeps locked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/log.h"
#include "index_fixtures.h"
#include "index_spoils.h"
#include "notebook/index/treemodels.h"
#include "notebook/main_loop.h"
#include "support/tempdir.h"

using namespace quenzo;
using namespace quenzo::testing;

namespace {

namespace fs = std::filesystem;

constexpr const char* REMADE = "made anew";

// A page tree as a side pane has one, without a toolkit.
class PaneTree : public PagesTreeModelMixin {
public:
    using PagesTreeModelMixin::PagesTreeModelMixin;
    std::vector<std::string> top_names() {
        std::vector<std::string> names;
        for (int i = 0; i < n_children_top(); ++i)
            if (MyTreeIter* iter = get_mytreeiter({i})) names.push_back(iter->page_row()->name);
        return names;
    }

protected:
    void row_inserted(const TreePath&, MyTreeIter&) override {}
    void row_changed(const TreePath&, MyTreeIter&) override {}
    void row_has_child_toggled(const TreePath&, MyTreeIter&) override {}
    void row_deleted(const TreePath&) override {}
};

int count_lines(const LogCapture& log, const std::string& text) {
    const auto messages = log.messages(LogLevel::Warning);
    return static_cast<int>(
        std::count_if(messages.begin(), messages.end(), [&](const std::string& m) { return m.find(text) != m.npos; }));
}

struct Spoil {
    const char* name;
    std::function<void(const std::string& dbfile)> apply;
};

const std::vector<Spoil>& spoils() {
    static const std::vector<Spoil> table = {
        // In place: the open file itself holds the garbage.
        {"garbage written over it",
         [](const std::string& dbfile) {
             std::ofstream(dbfile, std::ios::binary | std::ios::trunc) << std::string(8192, '#');
         }},
        {"removed", [](const std::string& dbfile) { fs::remove(dbfile); }},
        // As a sync tool does: another file renamed onto the path.
        {"replaced",
         [](const std::string& dbfile) {
             std::ofstream(dbfile + ".new", std::ios::binary) << std::string(8192, '#');
             fs::rename(dbfile + ".new", dbfile);
         }},
    };
    return table;
}

// The file keeps being a database, only without the index's tables: the
// engine's error codes say nothing of damage, its statements fail for
// the tables they name.
const std::vector<Spoil>& schema_spoils() {
    static const std::vector<Spoil> table = {
        // As a full disk or a sync tool leaves it.
        {"emptied to zero bytes", [](const std::string& dbfile) { fs::resize_file(dbfile, 0); }},
        {"tables dropped by another connection", &drop_index_tables},
    };
    return table;
}

// Every spoil that the index makes anew.
std::vector<Spoil> all_spoils() {
    std::vector<Spoil> all = spoils();
    all.insert(all.end(), schema_spoils().begin(), schema_spoils().end());
    return all;
}

struct Entry {
    const char* name;
    // Meets the spoiled index. A reader may fail once: it has nothing to
    // read in place of the rows lost.
    std::function<void(IndexFixture&)> meet;
    // Runs the pass itself, so the new index is up to date afterwards.
    bool passes;
};

const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = {
        {"step-by-step update",
         [](IndexFixture& nb) {
             nb.index->update_steps().run_to_end();
         },
         true},
        {"step-by-step check and update",
         [](IndexFixture& nb) {
             nb.index->check_and_update_iter().run_to_end();
         },
         true},
        {"update of one file",
         [](IndexFixture& nb) {
             nb.index->update_file(*nb.rewrite_page("Home", "[[Other]] @again"));
         },
         false},
        {"update of one file in steps",
         [](IndexFixture& nb) {
             nb.index->update_file_iter(nb.rewrite_page("Home", "[[Other]] @again")).run_to_end();
         },
         false},
        {"removal of one file",
         [](IndexFixture& nb) {
             nb.remove_page("Other");
             nb.index->remove_file(*nb.root->file("Other.txt"));
         },
         false},
        {"page view lookup",
         [](IndexFixture& nb) {
             try {
                 nb.pages().lookup_by_pagename(Path("Home"));
             } catch (const Error&) {
             }
         },
         false},
        {"side pane's page tree",
         [](IndexFixture& nb) {
             try {
                 PaneTree tree(*nb.index);
                 tree.top_names();
             } catch (const Error&) {
             }
         },
         false},
    };
    return table;
}

TEST(IndexRecovery, EveryWayInMakesASpoiledIndexAnewOnce) {
    for (const Entry& entry : entries()) {
        for (const Spoil& spoil : all_spoils()) {
            SCOPED_TRACE(std::string(entry.name) + ", file " + spoil.name);
            IndexFixture nb(false);
            nb.write_page("Home", "[[Other]] @tag");
            nb.write_page("Other", "text");
            nb.write_page("Deep:Page", "[[Home]]");
            nb.index->update();
            int flagged = 0;
            nb.index->connect("reindex-flagged", [&flagged] { ++flagged; });
            std::vector<IndexUpdateIterPtr> chains;
            nb.index->connect("new-update-iter", [&chains](const IndexUpdateIterPtr& chain) { chains.push_back(chain); });

            spoil.apply(nb.dbfile());
            LogCapture log;
            entry.meet(nb);
            // A reader hands the remake to the main loop.
            if (!run_main_loop_until([&] { return count_lines(log, REMADE) > 0; })) {
                ADD_FAILURE() << "not made anew";
                continue;
            }
            run_pending_events();
            EXPECT_EQ(count_lines(log, REMADE), 1) << "made anew once";
            EXPECT_EQ(chains.size(), 1u) << "the followers of the tables are told";
            EXPECT_EQ(nb.index->dbpath(), nb.dbfile()) << "still on its file, not in memory";
            EXPECT_EQ(nb.index->is_uptodate(), entry.passes);
            if (!entry.passes) {
                EXPECT_GE(flagged, 1) << "the pass that the new index waits for is asked for";
            }

            // The new index works, on the file at the path, and reads the
            // files again as they are now.
            nb.index->update();
            EXPECT_TRUE(nb.index->is_uptodate());
            EXPECT_NO_THROW(nb.pages().lookup_by_pagename(Path("Deep:Page")));
            EXPECT_TRUE(nb.pages().lookup_by_pagename(Path("Home")).exists());
            sqlite::Database other(nb.dbfile());
            EXPECT_EQ(other.query_value<std::string>("SELECT value FROM quenzo_index WHERE key = 'db_version'"),
                      DB_VERSION);
            EXPECT_GE(other.query_value<std::int64_t>("SELECT count(*) FROM pages WHERE name = 'Deep:Page'"), 1);
            PaneTree tree(*nb.index);
            EXPECT_EQ(tree.top_names(), (std::vector<std::string>{"Deep", "Home", "Other"}));
            EXPECT_EQ(count_lines(log, REMADE), 1) << "and is not made anew again";
        }
    }
}

// The same spoils met when the index opens, and files that were never
// this index: set aside (kept beside as ".damaged") and made anew, with a
// line in the log; while an index of an older format of its own is simply
// rebuilt, and a new file made, without a word.
TEST(IndexRecovery, OpeningMakesAnewAFileWithoutTheTables) {
    struct Case {
        const char* name;
        std::function<void(const std::string& dbfile)> prepare;
        bool warned;
    };
    const std::vector<Case> cases = {
        {"emptied to zero bytes", [](const std::string& dbfile) { fs::resize_file(dbfile, 0); }, true},
        {"tables dropped by another connection", schema_spoils()[1].apply, true},
        {"garbage written over it", spoils()[0].apply, true},
        {"another program's database",
         [](const std::string& dbfile) {
             fs::remove(dbfile);
             sqlite::Database other(dbfile);
             other.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
             other.execute("INSERT INTO notes(body) VALUES ('kept')");
             other.commit();
         },
         true},
        {"an older format of its own",
         [](const std::string& dbfile) {
             sqlite::Database other(dbfile);
             other.execute("DROP TABLE tagsources");
             other.execute("UPDATE quenzo_index SET value = '0.8' WHERE key = 'db_version'");
             other.commit();
         },
         false},
        {"no file yet", [](const std::string& dbfile) { fs::remove(dbfile); }, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        IndexFixture nb(false);
        nb.write_page("Home", "[[Other]] @tag");
        nb.write_page("Other", "text");
        nb.index->update();
        nb.index.reset();
        item.prepare(nb.dbfile());

        LogCapture log;
        nb.index = std::make_unique<Index>(FilePath(nb.dbfile()), nb.layout);
        EXPECT_EQ(nb.index->dbpath(), nb.dbfile()) << "on its file, not in memory";
        EXPECT_EQ(count_lines(log, "Overwriting possibly corrupt database"), item.warned ? 1 : 0);
        EXPECT_EQ(fs::exists(nb.dbfile() + ".damaged"), item.warned);
        nb.index->update();
        EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"Home", "Other"}));
        EXPECT_EQ(nb.tags().list_all_tags().size(), 1u);
        if (std::string(item.name) == "another program's database") {
            sqlite::Database aside(nb.dbfile() + ".damaged");
            EXPECT_EQ(aside.query_value<std::string>("SELECT body FROM notes"), "kept") << "its data kept";
        }
        EXPECT_EQ(count_lines(log, REMADE), 0) << "nothing else made anew";
    }
}

// Damage after damage: each file set aside keeps a name of its own, so
// that another program's database that a sync tool put in the index's
// place is there to be found with all its rows after the index was made
// anew twice; the log names where each went.
TEST(IndexRecovery, EachDamagedFileSetAsideKeepsANameOfItsOwn) {
    IndexFixture nb(false);
    nb.write_page("Home", "[[Other]] @tag");
    nb.write_page("Other", "text");
    nb.index->update();
    LogCapture log;

    const std::string own = nb.dbfile() + ".own";
    {
        sqlite::Database other(own);
        other.execute("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
        for (int i = 0; i < 200; ++i) other.execute("INSERT INTO notes(body) VALUES (?)", "note " + std::to_string(i));
        other.commit();
    }
    fs::rename(own, nb.dbfile());
    nb.index->update();
    fs::resize_file(nb.dbfile(), 0);
    nb.index->update();

    EXPECT_EQ(count_lines(log, REMADE), 2);
    const std::string folder = fs::path(nb.dbfile()).parent_path().string();
    const std::string first = folder + "/index.db.damaged";
    const std::string second = folder + "/index-001.db.damaged";
    ASSERT_TRUE(fs::exists(first));
    ASSERT_TRUE(fs::exists(second));
    {
        sqlite::Database aside(first, sqlite::Database::Access::ReadOnly);
        EXPECT_EQ(aside.query_value<std::int64_t>("SELECT count(*) FROM notes"), 200) << "the other program's rows";
        EXPECT_EQ(aside.query_value<std::string>("SELECT body FROM notes WHERE id = 200"), "note 199");
    }
    EXPECT_EQ(fs::file_size(second), 0u) << "the emptied file";
    EXPECT_EQ(count_lines(log, "kept as " + first), 1);
    EXPECT_EQ(count_lines(log, "kept as " + second), 1);
    // The index works on in its own file.
    EXPECT_EQ(nb.page_names(), (std::vector<std::string>{"Home", "Other"}));
}

// Another program put the index file into write-ahead mode, in which
// every connection maps the shared-memory file beside it: the index takes
// it back to a journal of its own when it opens.
TEST(IndexRecovery, AnIndexFileInWriteAheadModeGetsItsJournalBack) {
    IndexFixture nb(false);
    nb.write_page("Home", "[[Other]] @tag");
    nb.index->update();
    nb.index.reset();
    {
        sqlite::Database other(nb.dbfile());
        EXPECT_EQ(other.query_value<std::string>("PRAGMA journal_mode=WAL"), "wal");
    }
    nb.index = std::make_unique<Index>(FilePath(nb.dbfile()), nb.layout);
    EXPECT_EQ(nb.index->db().query_value<std::string>("PRAGMA journal_mode"), "delete");
    EXPECT_EQ(nb.tags().list_all_tags().size(), 1u) << "with its rows";
    EXPECT_FALSE(fs::exists(nb.dbfile() + "-shm"));
}

// The connection learns that its file left the path (which the engine
// itself goes on reading) at the next transaction or statement, as
// damage, and tells its listener; a reader beside it reads on while the
// path holds no file, and follows the file that comes there.
TEST(IndexRecovery, ConnectionFindsItsFileRemovedOrReplaced) {
    for (const Spoil& spoil : spoils()) {
        SCOPED_TRACE(spoil.name);
        quenzo::testing::TempDir dir;
        const std::string path = dir.str() + "/x.db";
        sqlite::Database db(path);
        db.execute("CREATE TABLE t (n INTEGER)");
        db.execute("INSERT INTO t VALUES (1)");
        db.commit();
        sqlite::Database reader(path, sqlite::Database::Access::ReadOnly);
        EXPECT_EQ(reader.query_value<std::int64_t>("SELECT count(*) FROM t"), 1);
        int told = 0;
        db.set_damage_listener([&told] { ++told; });

        spoil.apply(path);
        for (const auto& [what, use] : std::vector<std::pair<const char*, std::function<void()>>>{
                 {"a read", [&db] { db.query_value<std::int64_t>("SELECT count(*) FROM t"); }},
                 {"a write", [&db] { db.execute("INSERT INTO t VALUES (2)"); }},
                 {"a transaction", [&db] { db.begin_write(); }},
             }) {
            SCOPED_TRACE(what);
            try {
                use();
                ADD_FAILURE() << "no failure";
            } catch (const sqlite::DatabaseError& error) {
                EXPECT_TRUE(sqlite::is_damage(error)) << error.msg();
            }
        }
        EXPECT_EQ(told, 3);
        if (std::string(spoil.name) == "removed") {
            EXPECT_EQ(reader.query_value<std::int64_t>("SELECT count(*) FROM t"), 1) << "the reader reads on";
        } else {
            EXPECT_THROW(reader.query_value<std::int64_t>("SELECT count(*) FROM t"), sqlite::DatabaseError)
                << "the reader reads the file there";
        }
        // Made anew on the path, the connection is whole again, and the
        // reader reads the new file.
        fs::remove(path);
        db.reopen(path);
        EXPECT_NO_THROW(db.execute("CREATE TABLE t (n INTEGER)"));
        db.execute("INSERT INTO t VALUES (7)");
        db.execute("INSERT INTO t VALUES (8)");
        db.commit();
        EXPECT_EQ(told, 3);
        EXPECT_EQ(reader.query_value<std::int64_t>("SELECT count(*) FROM t"), 2);
        EXPECT_EQ(reader.query_value<std::int64_t>("PRAGMA mmap_size"), 0) << "nor maps it";
    }
}

// Another process (a command beside the window) holds the index with a
// write of its own for longer than the index waits: the work is tried
// again, then fails with one message in words, not the engine's.
TEST(IndexRecovery, IndexLockedByAnotherProcessGivesOneMessageInWords) {
    const std::vector<std::pair<const char*, std::function<void(IndexFixture&)>>> ways = {
        {"update", [](IndexFixture& nb) { nb.index->update(); }},
        {"step-by-step update", [](IndexFixture& nb) { nb.index->update_steps().run_to_end(); }},
        {"update of one file",
         [](IndexFixture& nb) { nb.index->update_file(*nb.rewrite_page("Home", "[[Elsewhere]]")); }},
    };
    for (const auto& [name, work] : ways) {
        SCOPED_TRACE(name);
        IndexFixture nb(false);
        nb.write_page("Home", "[[Other]]");
        nb.index->update();
        nb.write_page("New", "text");
        nb.root->set_mtime(nb.root->mtime() + 1);
        nb.index->set_busy_timeout(std::chrono::milliseconds(50));

        sqlite::Database other(nb.dbfile());
        other.begin_write();
        LogCapture log;
        try {
            work(nb);
            ADD_FAILURE() << "no failure";
        } catch (const IndexBusyError& error) {
            EXPECT_EQ(error.msg(), "Another program is writing the index of this notebook");
            EXPECT_NE(error.description().find("try again when it is done"), std::string::npos);
            EXPECT_EQ(error.description().find("locked"), std::string::npos) << "not the engine's words";
        }
        EXPECT_TRUE(log.contains("trying again")) << "waited, and tried again";
        EXPECT_EQ(count_lines(log, REMADE), 0) << "a locked index is whole";

        // Once the other one is done, the same work goes through.
        other.rollback();
        EXPECT_NO_THROW(work(nb));
    }
}

}  // namespace
