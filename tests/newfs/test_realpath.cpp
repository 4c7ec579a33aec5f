// Where names really lead: links inside a folder, links out of it, links
// that lead nowhere, and names not yet on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "newfs/realpath.h"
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

}  // namespace
}  // namespace quenzo
