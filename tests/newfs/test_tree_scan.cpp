// TreeScan: on one thread or many, every folder that a walk enters is
// listed with the names list_names() gives and the answers that
// mtime_if_exists() gives; folders that link back up are not entered.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "newfs/local.h"
#include "newfs/mock.h"
#include "newfs/status.h"
#include "newfs/tree_scan.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

// Everything a scan holds, as text: folder, name, kind, time.
std::map<std::string, std::vector<std::string>> dump(const TreeScan& scan, const std::vector<std::string>& folders) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& folder : folders) {
        const TreeScan::Listing* listing = scan.listing(folder);
        if (!listing) continue;
        auto& lines = out[folder];
        for (const auto& entry : listing->entries)
            lines.push_back(entry.name + " " + std::to_string(static_cast<int>(entry.kind)) + " " +
                            std::to_string(entry.mtime));
    }
    return out;
}

class TreeScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Folders below folders, pages and attachments, hidden names, links
        // to files and folders, a dangling link, a special file, and links
        // back up that a walk must not enter.
        for (int a = 0; a < 4; ++a) {
            for (int b = 0; b < 5; ++b) {
                const std::string folder = "Area_" + std::to_string(a) + "/Project_" + std::to_string(b);
                for (int c = 0; c < 3; ++c) write(folder + "/Note_" + std::to_string(c) + ".txt");
            }
            write("Area_" + std::to_string(a) + ".txt");
        }
        root.file("Area_1/Project_2/Note_1.txt")->set_mtime(1234567890.123456);
        write(".hidden.txt");
        write("backup.txt~");
        write(".quenzo/index.db");
        write("~old/page.txt");
        link("Area_0.txt", "Link.txt");
        link("gone", "Broken.txt");
        link("../Area_1", "Area_0/Aside");
        link(".", "Loop");
        link("..", "Area_2/Up");
        link("../..", "Area_3/Project_0/Top2");
        link("/", "Top");
        ASSERT_EQ(::mkfifo((tmp.str() + "/Pipe.txt").c_str(), 0600), 0);
    }

    // Written without the sync of the file layer's writes, which the
    // test does not need.
    void write(const std::string& path) {
        const std::filesystem::path file = std::filesystem::path(tmp.str()) / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(::symlink(target.c_str(), (tmp.str() + "/" + name).c_str()), 0) << name;
    }

    // The folders a walk enters, by path relative to the root.
    std::vector<std::string> walked_folders() const {
        std::vector<std::string> folders{"."};
        for (const auto& object : root.walk())
            if (fs_isinstance<Folder>(*object) && !static_cast<const Folder&>(*object).links_to_ancestor())
                folders.push_back(object->relpath(root));
        return folders;
    }

    testing::TempDir tmp;
    LocalFolder root{FilePath(tmp.str())};
};

TEST_F(TreeScanTest, ListsWhatListNamesAndMtimeIfExistsGive) {
    const auto folders = walked_folders();
    for (unsigned threads : {0u, 1u, 3u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        TreeScan scan(root, threads);
        ASSERT_TRUE(scan.work_for(std::chrono::seconds(30)));
        EXPECT_EQ(scan.size(), folders.size());
        for (const auto& path : folders) {
            const FolderPtr folder = path == "." ? std::make_shared<LocalFolder>(root.path()) : root.folder(path);
            const TreeScan::Listing* listing = scan.listing(path);
            ASSERT_NE(listing, nullptr) << path;
            std::vector<std::string> names;
            for (const auto& entry : listing->entries) {
                names.push_back(entry.name);
                EXPECT_EQ(TreeScan::mtime_if_kind(entry, false), mtime_if_exists(*folder->file(entry.name)))
                    << path << " " << entry.name;
                EXPECT_EQ(TreeScan::mtime_if_kind(entry, true), mtime_if_exists(*folder->folder(entry.name)))
                    << path << " " << entry.name;
                // A named pipe is left out, as list_names() leaves it out.
                EXPECT_NE(entry.name, "Pipe.txt") << path;
            }
            EXPECT_EQ(names, folder->list_names()) << path;
            EXPECT_EQ(listing->find("Loop") != nullptr, path == ".");
            EXPECT_EQ(listing->find(".hidden.txt"), nullptr);
        }
        // Links back up are listed in their folder but not entered; a link
        // aside is entered as the folder it leads to.
        for (const char* loop : {"Loop", "Area_2/Up", "Area_3/Project_0/Top2", "Top"})
            EXPECT_EQ(scan.listing(loop), nullptr) << loop;
        ASSERT_NE(scan.listing("Area_0/Aside/Project_2"), nullptr);
        EXPECT_NE(scan.listing("Area_0/Aside/Project_2")->find("Note_1.txt"), nullptr);
        EXPECT_EQ(scan.listing(".quenzo"), nullptr);
        EXPECT_EQ(scan.listing("~old"), nullptr);
    }
}

TEST_F(TreeScanTest, OneThreadAndManyGiveTheSameListings) {
    const auto folders = walked_folders();
    TreeScan serial(root, 0);
    TreeScan parallel(root, 8);
    ASSERT_TRUE(serial.work_for(std::chrono::seconds(30)));
    ASSERT_TRUE(parallel.work_for(std::chrono::seconds(30)));
    EXPECT_EQ(serial.size(), parallel.size());
    EXPECT_EQ(dump(serial, folders), dump(parallel, folders));
}

TEST_F(TreeScanTest, AFolderThatCannotBeListedHasNoListing) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    const std::string closed = tmp.str() + "/Area_1";
    ASSERT_EQ(::chmod(closed.c_str(), 0), 0);
    TreeScan scan(root, 4);
    ASSERT_TRUE(scan.work_for(std::chrono::seconds(30)));
    ::chmod(closed.c_str(), 0755);
    EXPECT_EQ(scan.listing("Area_1"), nullptr);
    EXPECT_EQ(scan.listing("Area_1/Project_0"), nullptr);
    ASSERT_NE(scan.listing("."), nullptr);
    EXPECT_NE(scan.listing(".")->find("Area_1"), nullptr);
}

TEST(TreeScan, FoldersNotOnTheLocalDiskAreNotScanned) {
    auto store = std::make_shared<MockFS>();
    MockFile(FilePath("/a/file"), nullptr, store).write("x");
    TreeScan scan(MockFolder(FilePath("/a"), nullptr, store));
    EXPECT_TRUE(scan.work_for(std::chrono::milliseconds(0)));
    EXPECT_EQ(scan.listing("."), nullptr);

    testing::TempDir tmp;
    TreeScan missing(LocalFolder(FilePath(tmp.str() + "/missing")));
    EXPECT_TRUE(missing.work_for(std::chrono::milliseconds(0)));
    EXPECT_EQ(missing.size(), 0u);
}

// Stopped early, the scan lets its threads go without waiting for the end.
TEST_F(TreeScanTest, EndsWhileScanning) {
    for (int i = 0; i < 20; ++i) TreeScan scan(root, 4);
}

std::size_t open_handles() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// More folders side by side than are opened ahead: the rest are opened by
// path. Every handle is closed, also when the scan stops early.
TEST(TreeScan, WideFoldersAreAllListedAndNoHandleStaysOpen) {
    testing::TempDir tmp;
    for (int i = 0; i < 150; ++i) std::filesystem::create_directories(tmp.path() / ("F" + std::to_string(i)) / "G");
    LocalFolder root{FilePath(tmp.str())};
    const std::size_t before = open_handles();
    for (unsigned threads : {0u, 4u}) {
        TreeScan scan(root, threads);
        ASSERT_TRUE(scan.work_for(std::chrono::seconds(30)));
        EXPECT_EQ(scan.size(), 301u);
        EXPECT_NE(scan.listing("F149/G"), nullptr);
    }
    EXPECT_EQ(open_handles(), before);
    for (int i = 0; i < 5; ++i) {
        TreeScan scan(root, 2);
        scan.work_for(std::chrono::milliseconds(0));
    }
    EXPECT_EQ(open_handles(), before);
}

// Without threads the caller lists the folders, a few at a time when its
// time is short.
TEST_F(TreeScanTest, TheCallerAloneScansInSteps) {
    TreeScan scan(root, 0);
    int calls = 1;
    while (!scan.work_for(std::chrono::milliseconds(0))) ++calls;
    EXPECT_EQ(calls, static_cast<int>(walked_folders().size()));
    EXPECT_EQ(scan.size(), walked_folders().size());
}

}  // namespace
}  // namespace quenzo
