// mtime_if_exists: the same answer as exists() and mtime() together, on
// the local disk and in memory.

#include <gtest/gtest.h>
#include <unistd.h>

#include "newfs/local.h"
#include "newfs/mock.h"
#include "newfs/status.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

// Compared exactly: callers store the time and compare it with mtime().
void expect_as_exists_and_mtime(const FSObjectBase& object) {
    // The status is asked first and then held against the two separate calls, so the object must
    // not change in between. ASSERT_TRUE leaves this function when there is no value, which keeps
    // *got from being read empty.
    const auto got = mtime_if_exists(object);
    if (object.exists()) {
        ASSERT_TRUE(got.has_value()) << object.path();
        EXPECT_EQ(*got, object.mtime()) << object.path();
    } else {
        EXPECT_FALSE(got.has_value()) << object.path();
    }
}

TEST(MtimeIfExists, LocalObjectsOfEachKind) {
    testing::TempDir tmp;
    LocalFolder root{FilePath(tmp.str())};
    root.file("file.txt")->write("text");
    root.folder("folder")->touch();
    // The fraction matters: if one of the two ways cut the time to 1234567890 whole seconds, the
    // exact comparison would fail.
    root.file("file.txt")->set_mtime(1234567890.123456);
    ASSERT_EQ(::symlink((tmp.str() + "/file.txt").c_str(), (tmp.str() + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink((tmp.str() + "/gone").c_str(), (tmp.str() + "/broken.txt").c_str()), 0);

    // Besides plain hits these cover the folder itself, a path asked as the wrong kind, names
    // missing at one or more levels, and links with and without a target.
    const std::vector<FSObjectPtr> objects = {
        root.file("file.txt"),   root.folder("folder"),   root.clone(),
        root.folder("file.txt"), root.file("folder"),     // the other kind
        root.file("missing"),    root.folder("missing"),  root.file("folder/missing/deeper"),
        root.file("link.txt"),   root.file("broken.txt"),
    };
    for (const auto& object : objects) expect_as_exists_and_mtime(*object);
    // A link gives the time of the file it leads to, here the one set above, not the time at which
    // the link was made.
    EXPECT_EQ(mtime_if_exists(*root.file("link.txt")), root.file("file.txt")->mtime());
    EXPECT_FALSE(mtime_if_exists(*root.folder("file.txt")));
}

// Asked through the folder, children give what asking each by path gives;
// so does a folder that cannot be opened, and one in memory.
TEST(MtimeIfExists, ChildrenAskedThroughTheirFolder) {
    testing::TempDir tmp;
    LocalFolder root{FilePath(tmp.str())};
    root.file("file.txt")->write("text");
    root.file("file.txt")->set_mtime(1234567890.123456);
    root.folder("folder")->file("inner.txt")->write("x");
    ASSERT_EQ(::symlink((tmp.str() + "/file.txt").c_str(), (tmp.str() + "/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink((tmp.str() + "/gone").c_str(), (tmp.str() + "/broken.txt").c_str()), 0);
    auto store = std::make_shared<MockFS>();
    // Both objects are given the same store, so the MockFolder for "/a" made below finds them as
    // its children.
    MockFile(FilePath("/a/file.txt"), nullptr, store).write("x");
    MockFolder(FilePath("/a/folder"), nullptr, store).touch();

    const std::vector<FolderPtr> folders = {std::make_shared<LocalFolder>(FilePath(tmp.str())), root.folder("folder"), root.folder("missing"),
                                            std::make_shared<MockFolder>(FilePath("/a"), nullptr, store)};
    for (const auto& folder : folders) {
        // One ChildrenStatus answers for all the names in its folder, so an earlier question must
        // not disturb a later one.
        const ChildrenStatus children(folder);
        for (const char* name : {"file.txt", "folder", "inner.txt", "link.txt", "broken.txt", "missing"}) {
            // The second argument says whether a folder is meant. Each name is asked both ways in
            // each folder, so "folder" asked as a file must give what root.file("folder") gives,
            // and "inner.txt" is there in only one of the four folders.
            EXPECT_EQ(children.mtime_if_exists(name, false), mtime_if_exists(*folder->file(name)))
                << folder->path() << " " << name;
            EXPECT_EQ(children.mtime_if_exists(name, true), mtime_if_exists(*folder->folder(name)))
                << folder->path() << " " << name;
        }
    }
}

TEST(MtimeIfExists, InMemoryObjects) {
    auto store = std::make_shared<MockFS>();
    MockFile(FilePath("/a/file"), nullptr, store).write("x");
    // The same comparison as on disk, for a file, its folder, the file's path asked as a folder,
    // and a missing name. The list is a temporary, which the range-based loop keeps alive until it
    // ends.
    for (const FSObjectPtr& object :
         std::vector<FSObjectPtr>{std::make_shared<MockFile>(FilePath("/a/file"), nullptr, store),
                                  std::make_shared<MockFolder>(FilePath("/a"), nullptr, store),
                                  std::make_shared<MockFolder>(FilePath("/a/file"), nullptr, store),
                                  std::make_shared<MockFile>(FilePath("/a/missing"), nullptr, store)})
        expect_as_exists_and_mtime(*object);
}

}  // namespace
}  // namespace quenzo
