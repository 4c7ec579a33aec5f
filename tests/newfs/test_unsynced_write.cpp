// Writes for output that can be made again: as atomic as every write, just
// not synced to disk.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "newfs/local.h"
#include "newfs/mock.h"
#include "recorder.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class UnsyncedWrite : public ::testing::Test {
protected:
    testing::TempDir tmp;
    testing::WatcherRecorder recorder;

    std::string at(const std::string& relpath) const { return tmp.str() + "/" + relpath; }
    std::vector<std::string> names_in(const std::string& relpath) const {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(at(relpath))) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(UnsyncedWrite, CreatesFoldersWritesTheTextAndReportsLikeAWrite) {
    LocalFile file(FilePath(at("out/sub/page.html")), DEFAULT_EOL, recorder.watcher);
    file.write_unsynced("<p>one</p>\n");
    EXPECT_EQ(tmp.read("out/sub/page.html"), "<p>one</p>\n");
    file.write_unsynced("<p>two</p>\n");
    EXPECT_EQ(tmp.read("out/sub/page.html"), "<p>two</p>\n");
    EXPECT_THAT(names_in("out/sub"), ElementsAre("page.html"));  // no side file left
    EXPECT_THAT(recorder.events, ElementsAre("created " + at("out"), "created " + at("out/sub"),
                                             "created " + file.path(), "changed " + file.path()));
}

TEST_F(UnsyncedWrite, KeepsLineEndsAndPermissionsOfTheFileItReplaces) {
    tmp.write("dos.txt", "old\r\n");
    fs::permissions(at("dos.txt"), fs::perms::owner_read | fs::perms::owner_write);
    LocalFile file(FilePath(at("dos.txt")), EndOfLine::Dos);
    file.write_unsynced("a\nb\n");
    EXPECT_EQ(tmp.read("dos.txt"), "a\r\nb\r\n");
    struct stat st {};
    ::stat(at("dos.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UnsyncedWrite, ALinkInTheSideFilesPlaceDoesNotRedirectTheWrite) {
    tmp.write("victim.txt", "precious");
    fs::create_symlink(at("victim.txt"), at("page.html.quenzo-new~"));
    LocalFile(FilePath(at("page.html"))).write_unsynced("new");
    EXPECT_EQ(tmp.read("page.html"), "new");
    EXPECT_EQ(tmp.read("victim.txt"), "precious");
    EXPECT_THAT(names_in(""), ElementsAre("page.html", "victim.txt"));
}

TEST_F(UnsyncedWrite, AnUncommittedWriteLeavesTheOldText) {
    tmp.write("page.html", "old");
    {
        AtomicWriteContext context(FilePath(at("page.html")), AtomicWriteSync::None);
        context.write("ne");
    }
    EXPECT_EQ(tmp.read("page.html"), "old");
    EXPECT_THAT(names_in(""), ElementsAre("page.html"));
}

TEST_F(UnsyncedWrite, StoresWithoutDiskSyncWriteAsUsual) {
    auto root = std::make_shared<MockFolder>("/mock");
    FilePtr file = root->file("a/page.html");
    file->write_unsynced("text\n");
    EXPECT_EQ(file->read(), "text\n");
}

}  // namespace
}  // namespace quenzo
