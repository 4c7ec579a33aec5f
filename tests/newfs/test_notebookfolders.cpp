// The folders of the open notebooks guard every change by its path: a file
// object made straight from a path (not from the notebook's folder) changes
// nothing outside through a link while the notebook is open, and behaves as
// before once it is closed; a notebook that itself lives behind a link is
// not mistaken for one that leads out.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "newfs/local.h"
#include "newfs/notebookfolders.h"
#include "newfs/trash.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Refusal {
    const char* what;
    std::string path;  // the object the message names, below the folder
    std::function<void()> action;
};

// "nb/Ext" links to the folder "outside", "nb/Link.txt" to a file there.
class OpenNotebookFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("outside/a.txt", "outside a\n");
        dir.write("outside/Sub/b.txt", "outside b\n");
        dir.write("nb/in.txt", "inside\n");
        dir.write("downloads/x.txt", "dropped\n");
        fs::create_directory_symlink(dir.path() / "outside", dir.path() / "nb/Ext");
        fs::create_symlink(dir.path() / "outside/a.txt", dir.path() / "nb/Link.txt");
    }
    std::string at(const std::string& relpath) const { return (dir.path() / relpath).string(); }
    std::shared_ptr<LocalFile> file(const std::string& relpath) const { return std::make_shared<LocalFile>(at(relpath)); }
    std::shared_ptr<LocalFolder> folder(const std::string& relpath) const {
        return std::make_shared<LocalFolder>(at(relpath));
    }

    // Every change a file object can make, each through the link, by
    // objects made from paths.
    std::vector<Refusal> through_the_link() const {
        return {
            {"write a new file", "nb/Ext/new.txt", [this] { file("nb/Ext/new.txt")->write("x"); }},
            {"write a file there", "nb/Ext/a.txt", [this] { file("nb/Ext/a.txt")->write("x"); }},
            {"write a linked file", "nb/Link.txt", [this] { file("nb/Link.txt")->write_binary("x"); }},
            {"touch a file", "nb/Ext/c.txt", [this] { file("nb/Ext/c.txt")->touch(); }},
            {"make a folder", "nb/Ext/New", [this] { folder("nb/Ext/New")->touch(); }},
            {"set the time", "nb/Ext/a.txt", [this] { file("nb/Ext/a.txt")->set_mtime(1000); }},
            {"copy in", "nb/Ext/copy.txt", [this] { file("nb/in.txt")->copyto(*file("nb/Ext/copy.txt")); }},
            {"copy into the folder", "nb/Ext/in.txt", [this] { file("nb/in.txt")->copyto(*folder("nb/Ext")); }},
            {"copy from elsewhere", "nb/Ext/x.txt", [this] { file("downloads/x.txt")->copyto(*file("nb/Ext/x.txt")); }},
            {"copy a folder in", "nb/Ext/Copied", [this] { folder("downloads")->copyto(*folder("nb/Ext/Copied")); }},
            {"move in", "nb/Ext/moved.txt", [this] { file("nb/in.txt")->moveto(*file("nb/Ext/moved.txt")); }},
            {"move out", "nb/Ext/a.txt", [this] { file("nb/Ext/a.txt")->moveto(*file("nb/a.txt")); }},
            {"rename", "nb/Ext/a.txt", [this] { file("nb/Ext/a.txt")->moveto(*file("nb/Ext/renamed.txt")); }},
            {"move a folder out", "nb/Ext/Sub", [this] { folder("nb/Ext/Sub")->moveto(*folder("nb/Sub")); }},
            {"remove", "nb/Ext/a.txt", [this] { file("nb/Ext/a.txt")->remove(); }},
            {"remove a tree", "nb/Ext/Sub", [this] { folder("nb/Ext/Sub")->remove_tree(); }},
            {"empty the folder", "nb/Ext", [this] { folder("nb/Ext")->remove_children(); }},
            {"trash", "nb/Ext/a.txt", [this] { TrashHelper().trash(*file("nb/Ext/a.txt")); }},
            {"replace", "nb/Ext/a.txt", [this] {
                 file("nb/side.txt")->write("side\n");
                 replace_file(FilePath(at("nb/side.txt")), FilePath(at("nb/Ext/a.txt")));
             }},
            {"user path", "nb/Ext/a.txt", [this] { localFileOrFolder(at("nb/Ext/a.txt"))->remove(); }},
        };
    }

    TempDir dir;
};

TEST_F(OpenNotebookFolderTest, AnObjectMadeFromAPathChangesNothingOutsideWhileTheNotebookIsOpen) {
    const auto before = dir.tree("outside");
    {
        const OpenNotebookFolder open(FilePath(at("nb")));
        for (const Refusal& refusal : through_the_link()) {
            SCOPED_TRACE(refusal.what);
            try {
                refusal.action();
                ADD_FAILURE() << "not refused";
            } catch (const OutsideNotebookError& error) {
                EXPECT_EQ(std::string(error.what()), "Can not write outside the notebook: " + at(refusal.path));
            }
            EXPECT_EQ(dir.tree("outside"), before);
        }
        EXPECT_EQ(dir.read("nb/in.txt"), "inside\n");
        EXPECT_EQ(dir.read("downloads/x.txt"), "dropped\n");

        // Inside, everything goes on as before: links are removed as links,
        // an emptied folder goes, the notebook's own folder stays.
        file("nb/Deep/er/note.txt")->write("note\n");
        file("nb/in.txt")->moveto(*file("nb/Deep/in.txt"));
        file("downloads/x.txt")->copyto(*file("nb/Deep/x.txt"));
        folder("nb/Deep")->remove_tree();
        file("nb/Link.txt")->remove();
        folder("nb/Ext")->remove_tree();
        file("nb/side.txt")->remove();
        EXPECT_TRUE(fs::is_directory(dir.path() / "nb"));
        EXPECT_TRUE(fs::is_empty(dir.path() / "nb"));
        EXPECT_EQ(dir.tree("outside"), before);
    }
}

TEST_F(OpenNotebookFolderTest, OnceTheNotebookIsClosedPathsBehaveAsBefore) {
    { const OpenNotebookFolder open(FilePath(at("nb"))); }
    file("nb/Ext/a.txt")->write("changed\n");
    EXPECT_EQ(dir.read("outside/a.txt"), "changed\n");
    file("nb/Ext/a.txt")->moveto(*file("nb/Ext/renamed.txt"));
    EXPECT_EQ(dir.read("outside/renamed.txt"), "changed\n");
    file("nb/Ext/renamed.txt")->remove();
    EXPECT_FALSE(fs::exists(dir.path() / "outside/renamed.txt"));
    // Another notebook open elsewhere governs nothing here.
    const OpenNotebookFolder other(FilePath(at("downloads")));
    folder("nb/Ext/New")->touch();
    EXPECT_TRUE(fs::is_directory(dir.path() / "outside/New"));
}

// A notebook reached through a link ("~/Notes -> elsewhere") or below a
// linked folder is written as any other, whichever of its paths an object
// is made from; a link in it that leads out is still refused on the paths
// that the open notebook governs.
TEST_F(OpenNotebookFolderTest, ANotebookThatLivesBehindALinkIsWrittenAsAnyOther) {
    dir.write("data/Notes/page.txt", "page\n");
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "data/Notes/Ext");
    fs::create_directory_symlink(dir.path() / "data/Notes", dir.path() / "Notes");
    fs::create_directory_symlink(dir.path() / "data", dir.path() / "linked");
    const auto before = dir.tree("outside");
    for (const char* given : {"Notes", "linked/Notes", "data/Notes"}) {
        SCOPED_TRACE(given);
        const OpenNotebookFolder open(FilePath(at(given)));
        for (const char* via : {"Notes", "linked/Notes", "data/Notes"}) {
            SCOPED_TRACE(via);
            const std::string base = std::string(via) + "/";
            file(base + "page.txt")->write("written\n");
            file(base + "Sub/new.txt")->write("new\n");
            folder(base + "Folder")->touch();
            file(base + "page.txt")->copyto(*file(base + "Folder/copy.txt"));
            file(base + "Sub/new.txt")->moveto(*file(base + "Folder/moved.txt"));
            file(base + "Folder/moved.txt")->set_mtime(1000);
            folder(base + "Folder")->remove_tree();
            file(base + "page.txt")->write("page\n");
            EXPECT_EQ(dir.read("data/Notes/page.txt"), "page\n");
            EXPECT_FALSE(fs::exists(dir.path() / "data/Notes/Sub"));
            EXPECT_FALSE(fs::exists(dir.path() / "data/Notes/Folder"));
            // Governed are the paths below the folder as given and as it
            // lies on disk; a third way there is not looked at.
            if (std::string(via) != given && std::string(via) != "data/Notes") continue;
            EXPECT_THROW(file(base + "Ext/a.txt")->write("x"), OutsideNotebookError);
            EXPECT_THROW(file(base + "Ext/a.txt")->remove(), OutsideNotebookError);
        }
    }
    EXPECT_EQ(dir.tree("outside"), before);
}

// Notebooks open and close on any thread while workers write.
TEST_F(OpenNotebookFolderTest, OpeningAndClosingWhileOthersWrite) {
    const OpenNotebookFolder open(FilePath(at("nb")));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 200; ++i) {
                const OpenNotebookFolder other(FilePath(at("other" + std::to_string(t))));
                EXPECT_THROW(file("nb/Ext/a.txt")->remove(), OutsideNotebookError);
                file("nb/t" + std::to_string(t) + ".txt")->write("x");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(dir.read("outside/a.txt"), "outside a\n");
}

}  // namespace
}  // namespace quenzo
