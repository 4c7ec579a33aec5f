#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/glib_ptr.h"
#include "newfs/local.h"
#include "newfs/mock.h"
#include "newfs/trash.h"
#include "recorder.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

// GIO puts files from the home file system into the trash of the user's
// data folder and reads that folder's place once; so the tests get a data
// folder of their own before anything runs, and never touch the user's.
struct TestTrashHome {
    std::string path;
    TestTrashHome() {
        GError* raw = nullptr;
        path = take_gchar(g_dir_make_tmp("quenzo-test-trash-XXXXXX", &raw));
        GErrorPtr error(raw);
        if (!error) g_setenv("XDG_DATA_HOME", path.c_str(), TRUE);
    }
    ~TestTrashHome() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};
const TestTrashHome trash_home;

class Trash : public ::testing::Test {
protected:
    testing::TempDir tmp;
    testing::WatcherRecorder recorder;
    LocalFolder root{FilePath(tmp.str()), recorder.watcher};
    TrashHelper helper;

    // Trashes, or skips the test where the machine has no trash.
    bool trash_or_skip(const FSObjectBase& object) {
        try {
            return helper.trash(object);
        } catch (const TrashNotSupportedError& e) {
            skipped_ = true;
            return false;
        }
    }
    bool skipped_ = false;
};

TEST_F(Trash, MovesAFileToTheTrashAndCleansUpEmptiedFolders) {
    tmp.write("keep", "x");
    auto file = root.file("a/b/page.txt");
    file->write("content");
    recorder.events.clear();
    bool trashed = trash_or_skip(*file);
    if (skipped_) GTEST_SKIP() << "this machine cannot trash files in " << tmp.str();
    EXPECT_TRUE(trashed);
    EXPECT_FALSE(file->exists());
    EXPECT_FALSE(root.folder("a")->exists());
    // Trashing itself reports nothing; the clean-up reports its removals.
    EXPECT_THAT(recorder.events, ::testing::ElementsAre("removed " + tmp.str() + "/a/b",
                                                        "removed " + tmp.str() + "/a"));
    if (fs::exists(trash_home.path + "/Trash/files")) {
        EXPECT_TRUE(fs::exists(trash_home.path + "/Trash/files/page.txt"));
    }
}

TEST_F(Trash, MovesAFolderWithItsContent) {
    tmp.write("keep", "x");
    root.file("folder/x.txt")->write("x");
    bool trashed = trash_or_skip(*root.folder("folder"));
    if (skipped_) GTEST_SKIP() << "this machine cannot trash folders in " << tmp.str();
    EXPECT_TRUE(trashed);
    EXPECT_FALSE(root.folder("folder")->exists());
}

TEST_F(Trash, AMissingObjectIsNotTrashed) {
    EXPECT_FALSE(helper.trash(*root.file("missing.txt")));
    tmp.write("folder/x", "x");
    EXPECT_FALSE(helper.trash(*root.file("folder")));  // a folder is no file
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(Trash, InMemoryObjectsCannotBeTrashed) {
    MockFile file(FilePath("/x.txt"));
    file.write("x");
    try {
        helper.trash(file);
        FAIL() << "trashed an in-memory file";
    } catch (const TrashNotSupportedError& e) {
        EXPECT_EQ(e.msg(), "cannot trash a non-local file or folder");
    }
    EXPECT_TRUE(file.exists());
}

}  // namespace
}  // namespace quenzo
