// Where names really lead: links inside a folder, links out of it, links
// that lead nowhere, and names not yet on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "newfs/local.h"
#include "newfs/realpath.h"
#include "newfs/trash.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

TEST(LiesWithin, FollowsLinksAndTakesMissingNamesAsWritten) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    const fs::path root = dir.path();
    dir.write("nb/Page/real.png", "x");
    dir.write("outside/victim.png", "x");
    fs::create_symlink(root / "outside/victim.png", root / "nb/Page/out.png");
    fs::create_symlink(root / "nb/Page/real.png", root / "nb/Page/in.png");
    fs::create_directory_symlink(root / "outside", root / "nb/Page/outdir");
    fs::create_symlink(root / "gone/nowhere.png", root / "nb/Page/dangling.png");
    fs::create_symlink(root / "nb/Page/loop.png", root / "nb/Page/loop.png");
    fs::create_directory_symlink(root / "nb", root / "nb_link");

    const FilePath notebook((root / "nb").string());
    struct Case {
        std::string path;  // below the temporary folder
        bool within;
    };
    const Case cases[] = {
        {"nb/Page/real.png", true},
        {"nb/Page/in.png", true},
        {"nb/Page/new/not-yet.png", true},
        {"nb", true},
        {"nb/Page/out.png", false},
        {"nb/Page/outdir/victim.png", false},
        {"nb/Page/outdir/new.png", false},
        {"nb/Page/dangling.png", false},
        {"nb/Page/loop.png", false},
        {"nb/../outside/victim.png", false},
        {"nb_link/Page/real.png", true},
        {"outside/victim.png", false},
        {"nbx/file.png", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lies_within(FilePath((root / c.path).string()), notebook), c.within) << c.path;
        // A folder reached through a link is the folder itself.
        EXPECT_EQ(lies_within(FilePath((root / c.path).string()), FilePath((root / "nb_link").string())), c.within)
            << c.path;
    }
}

// A folder that carries a jail changes nothing outside it through a link,
// whatever object of its tree is asked: "Ext" links to a folder outside,
// "Link.txt" to a file there.
TEST(WriteJail, NoObjectOfTheTreeChangesAnythingOutside) {
    namespace fs = std::filesystem;
    testing::TempDir dir;
    dir.write("outside/a.txt", "outside a\n");
    dir.write("outside/Sub/b.txt", "outside b\n");
    dir.write("nb/in.txt", "inside\n");
    fs::create_directory_symlink(dir.path() / "outside", dir.path() / "nb/Ext");
    fs::create_symlink(dir.path() / "outside/a.txt", dir.path() / "nb/Link.txt");
    const auto before = dir.tree("outside");

    auto nb = std::make_shared<LocalFolder>((dir.path() / "nb").string());
    nb->set_jail(std::make_shared<WriteJail>(*nb));
    const FolderPtr ext = nb->folder("Ext");
    ASSERT_TRUE(ext->jail()) << "objects made from the folder carry its jail";
    const FilePtr inner = ext->file("a.txt");
    const TrashHelper trash;
    const std::function<void()> refused[] = {
        [&] { ext->file("new.txt")->write("x"); },
        [&] { inner->write("x"); },
        [&] { nb->file("Link.txt")->write("x"); },
        [&] { ext->file("c.txt")->touch(); },
        [&] { ext->folder("New")->touch(); },
        [&] { inner->set_mtime(1000); },
        [&] { nb->file("in.txt")->copyto(*ext->file("copy.txt")); },
        [&] { nb->file("in.txt")->copyto(*ext); },
        [&] { nb->file("in.txt")->moveto(*ext->file("moved.txt")); },
        [&] { inner->moveto(*nb->file("a.txt")); },
        [&] { ext->folder("Sub")->moveto(*nb->folder("Sub")); },
        [&] { inner->remove(); },
        [&] { ext->folder("Sub")->remove_tree(); },
        [&] { ext->remove_children(); },
        [&] { trash.trash(*inner); },
        [&] { nb->parent()->file("outside/a.txt")->write("x"); },
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        try {
            refused[i]();
            ADD_FAILURE() << "not refused";
        } catch (const OutsideNotebookError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("Can not write outside the notebook: ", 0), 0u) << error.what();
        }
        EXPECT_EQ(dir.tree("outside"), before);
    }
    EXPECT_EQ(dir.read("nb/in.txt"), "inside\n");

    // A link is removed as the link, and what it led to stays.
    nb->file("Link.txt")->remove();
    ext->remove_tree();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "nb/Ext")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "nb/Link.txt")));
    EXPECT_EQ(dir.tree("outside"), before);
    // Inside, everything goes on as before; an emptied folder goes, the
    // jail's own folder stays.
    nb->file("Deep/er/note.txt")->write("note\n");
    nb->file("in.txt")->moveto(*nb->file("Deep/in.txt"));
    nb->folder("Deep")->remove_tree();
    nb->file("last.txt")->write("x");
    nb->file("last.txt")->remove();
    EXPECT_TRUE(fs::is_directory(dir.path() / "nb"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "nb"));
}

}  // namespace
}  // namespace quenzo
