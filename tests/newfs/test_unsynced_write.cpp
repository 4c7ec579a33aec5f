// Writes for output that can be made again: as atomic as every write, just
// not synced to disk.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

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

// A creation is what an export writes into its own output, where it has
// just removed or found missing each file; should the file be there after
// all, it is replaced.
TEST_F(UnsyncedWrite, CreatesFoldersWritesTheTextAndReportsLikeAWrite) {
    struct Case {
        const char* name;
        void (File::*write)(std::string_view) const;
        const char* second_event;
    };
    for (const Case& c : {Case{"write", &File::write_unsynced, "changed "},
                          Case{"creation", &File::create_unsynced, "created "}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = std::string(c.name) + "/sub";
        recorder.events.clear();
        LocalFile file(FilePath(at(folder + "/page.html")), DEFAULT_EOL, recorder.watcher);
        (file.*c.write)("<p>one</p>\n");
        EXPECT_EQ(tmp.read(folder + "/page.html"), "<p>one</p>\n");
        (file.*c.write)("<p>two</p>\n");
        EXPECT_EQ(tmp.read(folder + "/page.html"), "<p>two</p>\n");
        EXPECT_THAT(names_in(folder), ElementsAre("page.html"));  // no side file left
        EXPECT_THAT(recorder.events, ElementsAre("created " + at(c.name), "created " + at(folder),
                                                 "created " + file.path(), c.second_event + file.path()));
    }
}

// An export's worker threads create the files of one new folder at once:
// each finds the folder missing, one makes it, and every file lands. Where
// no folder can be made, the creation fails and leaves nothing.
TEST_F(UnsyncedWrite, CreationsIntoOneNewFolderFromManyThreadsAllLandOrFailCleanly) {
    constexpr int THREADS = 8;
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < THREADS; ++i)
            threads.emplace_back([this, i] {
                LocalFile(FilePath(at("new/deep/page" + std::to_string(i) + ".html"))).create_unsynced("p");
            });
    }
    EXPECT_EQ(names_in("new/deep").size(), static_cast<std::size_t>(THREADS));
    for (int i = 0; i < THREADS; ++i) EXPECT_EQ(tmp.read("new/deep/page" + std::to_string(i) + ".html"), "p");

    tmp.write("plain", "a file, not a folder");
    LocalFile blocked(FilePath(at("plain/sub/page.html")));
    EXPECT_THROW(blocked.create_unsynced("x"), std::system_error);
    EXPECT_EQ(tmp.read("plain"), "a file, not a folder");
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
    FilePtr created = root->file("b/page.html");
    created->create_unsynced("made\n");
    EXPECT_EQ(created->read(), "made\n");
}

}  // namespace
}  // namespace quenzo
