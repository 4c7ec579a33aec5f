// "quenzo --index" run as a program on a copy of the demo notebook: the
// index follows files added, changed and removed between runs, and a
// damaged or old index file is rebuilt without user action.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "notebook/index/sqlite.h"
#include "support/run_program.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;
using namespace quenzo;

namespace {

// Runs the real program through a shell on a private copy of the demo notebook and judges it by
// its exit status and by the SQLite file it leaves behind. SetUp makes the copy; each test then
// alters notebook files, the database or links, runs the program again and reads the tables over a
// connection of its own. The runs of one test share a cache folder inside the temporary folder, so
// a later run meets the index of the earlier one.
class IndexCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        notebook = dir.path() / "notebook";
        fs::copy(quenzo::testing::demo_notebook_dir(), notebook, fs::copy_options::recursive);
    }

    // Returns the raw status of std::system, so compare it only with zero. The options go in
    // unquoted so that an empty string adds no argument; the paths are single-quoted and must not
    // contain that character.
    int run_index(const std::string& options = "") {
        const std::string command = "env XDG_CACHE_HOME='" + (dir.path() / "cache").string() + "' XDG_CONFIG_HOME='" +
                                    (dir.path() / "config").string() + "' '" + quenzo::testing::quenzo_program() +
                                    "' --index " + options + " '" + notebook.string() + "' >/dev/null 2>&1";
        return std::system(command.c_str());
    }

    // Searches by file name because the folders below the cache are the program's choice. An empty
    // path means no index there, and the first check is needed because the iterator throws on a
    // missing folder.
    fs::path dbfile() const {
        if (!fs::exists(dir.path() / "cache")) return {};
        for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "cache"))
            if (entry.path().filename() == "index.db") return entry.path();
        return {};
    }

    // Opens the file anew for each call, so the rows are those of the latest run, and returns the
    // first column only.
    std::vector<std::string> query(const std::string& sql) {
        sqlite::Database db(dbfile().string());
        std::vector<std::string> values;
        auto stmt = db.prepare(sql);
        while (stmt.step()) values.push_back(stmt.get<std::string>(0));
        return values;
    }

    void write(const std::string& relpath, const std::string& text) {
        std::ofstream(notebook / relpath) << text;
    }

    quenzo::testing::TempDir dir;
    fs::path notebook;
};

// The fixed order lets two results be compared as whole vectors.
const char* const PAGES = "SELECT name FROM pages WHERE id <> 1 AND is_link_placeholder = 0 ORDER BY name";

TEST_F(IndexCommandTest, FollowsChangesMadeBetweenRuns) {
    ASSERT_EQ(run_index(), 0);
    ASSERT_FALSE(dbfile().empty());
    const auto pages = query(PAGES);
    EXPECT_NE(std::find(pages.begin(), pages.end(), "Projects:Big plan"), pages.end());
    EXPECT_EQ(query("SELECT name FROM tags WHERE name = 'todo'").size(), 1u);

    write("Added.txt", "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n@fresh [[Home]]\n");
    fs::remove(notebook / "Notes" / "Page_10.txt");
    std::ofstream(notebook / "Home.txt", std::ios::app) << "\n@changed\n";
    // Times are set after all the edits, since adding or removing a file touches its folder's time
    // again. Five seconds ahead makes the change visible even where file times are coarse.
    const auto later = fs::last_write_time(notebook / "Home.txt") + std::chrono::seconds(5);
    for (const fs::path& path : {notebook / "Home.txt", notebook, notebook / "Notes"}) fs::last_write_time(path, later);

    ASSERT_EQ(run_index(), 0);
    const auto after = query(PAGES);
    EXPECT_NE(std::find(after.begin(), after.end(), "Added"), after.end());
    EXPECT_EQ(std::find(after.begin(), after.end(), "Notes:Page 10"), after.end());
    EXPECT_EQ(query("SELECT name FROM tags WHERE name IN ('fresh', 'changed') ORDER BY name"),
              (std::vector<std::string>{"changed", "fresh"}));
}

TEST_F(IndexCommandTest, DamagedOrOldIndexIsRebuilt) {
    ASSERT_EQ(run_index(), 0);
    const auto pages = query(PAGES);
    ASSERT_FALSE(pages.empty());
    {
        // The inner block closes this connection before the program runs. No notebook file changes
        // here, so the deleted row for Home can come back only if the old version number causes a
        // full rebuild.
        sqlite::Database db(dbfile().string());
        db.execute("UPDATE quenzo_index SET value = '0.8' WHERE key = 'db_version'");
        db.execute("DELETE FROM pages WHERE name = 'Home'");
        db.commit();
    }
    ASSERT_EQ(run_index(), 0);
    EXPECT_EQ(query(PAGES), pages);

    std::ofstream(dbfile(), std::ios::trunc) << std::string(3000, 'x');
    ASSERT_EQ(run_index(), 0);
    EXPECT_EQ(query(PAGES), pages);

    ASSERT_EQ(run_index("--flush"), 0);
    EXPECT_EQ(query(PAGES), pages);
}

// A received notebook (not shared, so its index lives in its own ".quenzo")
// may bring a link where the index file or its folder should be; indexing
// never writes through it into the database outside.
TEST_F(IndexCommandTest, IndexFileOrCacheFolderLinkedOutsideIsNeverWrittenThrough) {
    struct Case {
        const char* what;
        const char* link;    // in the notebook
        const char* target;  // relative to the link
        const char* victim;  // the outside database, in the test folder
    };
    // Both targets lead to the same outside folder: from "notebook/.quenzo" it is two levels up,
    // from "notebook" one.
    const Case cases[] = {
        {"index file", ".quenzo/index.db", "../../outside/history.db", "outside/history.db"},
        {"cache folder", ".quenzo", "../outside", "outside/index.db"},
    };
    {
        std::ifstream in(notebook / "notebook.quenzo");
        std::string config((std::istreambuf_iterator<char>(in)), {});
        // 11 is the length of "shared=True"; were that text absent, replace would throw and the
        // test fail.
        config.replace(config.find("shared=True"), 11, "shared=False");
        std::ofstream(notebook / "notebook.quenzo", std::ios::trunc) << config;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a link itself, not what it points to, and clears the previous case so that
        // create_symlink finds the name free.
        fs::remove_all(notebook / ".quenzo");
        fs::remove_all(dir.path() / "outside");
        fs::create_directories(dir.path() / "outside");
        const fs::path victim = dir.path() / c.victim;
        {
            sqlite::Database db(victim.string());
            db.execute("CREATE TABLE secrets (value TEXT)");
            db.execute("INSERT INTO secrets VALUES ('kept')");
            db.commit();
        }
        const auto size = fs::file_size(victim);
        fs::create_directories((notebook / c.link).parent_path());
        fs::create_symlink(c.target, notebook / c.link);

        ASSERT_EQ(run_index(), 0);

        EXPECT_EQ(fs::file_size(victim), size);
        {
            sqlite::Database db(victim.string());
            // An added table or index would show up in this list, as in "secrets,pages".
            auto stmt = db.prepare("SELECT group_concat(name) FROM sqlite_master");
            ASSERT_TRUE(stmt.step());
            EXPECT_EQ(stmt.get<std::string>(0), "secrets");
        }
        // The notebook is indexed all the same, in a file of its own.
        const fs::path index = dbfile().empty() ? notebook / ".quenzo" / "index.db" : dbfile();
        // symlink_status does not follow links, so a link left in place fails here even if it
        // leads to a regular file.
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(index))) << index;
        ASSERT_FALSE(fs::is_symlink(index.parent_path())) << index;
        sqlite::Database db(index.string());
        auto stmt = db.prepare("SELECT count(*) FROM pages WHERE name = 'Projects:Big plan'");
        ASSERT_TRUE(stmt.step());
        EXPECT_EQ(stmt.get<int>(0), 1);
    }
}

TEST_F(IndexCommandTest, UnknownNotebookFails) {
    notebook = dir.path() / "does-not-exist";
    EXPECT_NE(run_index(), 0);
}

}  // namespace
