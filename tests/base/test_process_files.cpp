/*
 * Checks the process's private temporary folder, the removal of whole folder trees and logging to
 * a file. The removal and log file tests work in a TempDir of their own. The log file is a setting
 * of the whole process, so that test switches it off again before it ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/error.h"
#include "base/log.h"
#include "base/tmpdir.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

TEST(ProcessTmpdirTest, CreatedOncePrivateAndNamed) {
    const std::string& dir = process_tmpdir();
    // Equal addresses show that both calls return the same string, so later calls make no second
    // folder.
    EXPECT_EQ(&dir, &process_tmpdir());
    std::filesystem::path path(dir);
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(path.filename().string().rfind("quenzo-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask 077 picks the permission bits of group and others; all must be clear.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(ProcessTmpdirTest, TreeRemovalTakesEverythingAndFollowsNoLink) {
    testing::TempDir tmp;
    tmp.write("outside/keep.txt", "keep");
    tmp.write("tree/a.txt", "a");
    tmp.write("tree/.hidden", "h");
    tmp.write("tree/sub/deeper/b.txt", "b");
    std::filesystem::create_directories(tmp.path() / "tree/empty");
    // The removal has to delete this link itself without going through it, or keep.txt outside the
    // tree would be lost.
    std::filesystem::create_directory_symlink(tmp.path() / "outside", tmp.path() / "tree/sub/link");
    // More entries than one read of the folder returns.
    for (int i = 0; i < 300; ++i) tmp.write("tree/many/file-with-a-long-name-" + std::to_string(i), "x");

    EXPECT_TRUE(remove_tree_signal_safe((tmp.path() / "tree").c_str()));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "tree"));
    EXPECT_EQ(tmp.read("outside/keep.txt"), "keep");
    // The tree is already gone, and a missing folder is reported as failure.
    EXPECT_FALSE(remove_tree_signal_safe((tmp.path() / "tree").c_str()));
}

TEST(LogFileTest, LinesGoToTheFile) {
    testing::TempDir tmp;
    auto path = (tmp.path() / "quenzo.log").string();
    tmp.write("quenzo.log", "old content\n");
    set_log_file(path);  // created empty
    Logger("quenzo.test").warning("written %s", "here");
    Logger("quenzo.test").info("below the level");
    EXPECT_EQ(tmp.read("quenzo.log"), "WARNING: written here\n");
    // The parent folder does not exist and is not created; the failure reaches the caller as an
    // Error.
    EXPECT_THROW(set_log_file((tmp.path() / "missing" / "x.log").string()), Error);
    set_log_file("");
    Logger("quenzo.test").warning("back on standard error");
    // Unchanged, so the warning logged after the switch did not reach the file.
    EXPECT_EQ(tmp.read("quenzo.log"), "WARNING: written here\n");
}

}  // namespace
}  // namespace quenzo
