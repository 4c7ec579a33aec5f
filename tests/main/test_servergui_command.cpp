// "--server --gui" reads its options here and hands them to the window the
// GUI installs; the window itself is tested with the GUI.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "main/commands/servergui.h"
#include "main/main.h"
#include "newfs/errors.h"
#include "newfs/local.h"
#include "support/tempdir.h"
#include "templates/lookup.h"

namespace quenzo {
namespace {

// Runs the command on a notebook in a temporary directory, with a lambda in place of the GUI's
// window.
class ServerGuiCommandTest : public ::testing::Test {
protected:
    // The notebook.quenzo file makes nb a notebook, and templates are looked up in the data folder
    // of the source tree, so the name "Default" can be found there.
    void SetUp() override {
        dir.write("nb/notebook.quenzo", "[Notebook]\nname=Nb\n");
        set_template_data_dirs([] {
            return TemplateDataDirs{std::make_shared<LocalFolder>((testing::source_dir() / "data").string())};
        });
    }
    void TearDown() override {
        // Both hooks are set through free functions and would outlast the fixture, so each is
        // cleared here. IsNotAvailableWithoutTheGui relies on no opener being left over from an
        // earlier test.
        set_template_data_dirs({});
        set_server_window_opener({});
    }

    // Runs the command line and returns what the window was asked for.
    ServerWindowRequest opened(std::vector<std::string> words) {
        ServerWindowRequest seen;
        set_server_window_opener([&seen](const ServerWindowRequest& request) {
            seen = request;
            return 0;
        });
        // Callers give only what follows the two fixed words: {"nb"} runs as --server --gui nb.
        words.insert(words.begin(), {"--server", "--gui"});
        EXPECT_EQ(build_command(words, dir.str())->run(), 0);
        return seen;
    }

    testing::TempDir dir;
};

TEST_F(ServerGuiCommandTest, HandsTheOptionsToTheWindowWithPublicAccessOff) {
    ServerWindowRequest request = opened({"--port", "8765", dir.str() + "/nb"});
    ASSERT_TRUE(request.notebook);
    EXPECT_EQ(request.notebook->uri, "file://" + dir.str() + "/nb");
    EXPECT_EQ(request.port, 8765);
    EXPECT_FALSE(request.is_public);
    EXPECT_EQ(request.template_name, "Default");
    EXPECT_TRUE(request.tmpl);

    // Without --port the request carries 8080. The relative "nb" is resolved against the directory
    // given to build_command, so its URI equals that of the full path above.
    request = opened({"nb"});
    EXPECT_EQ(request.port, 8080);
    ASSERT_TRUE(request.notebook);
    EXPECT_EQ(request.notebook->uri, "file://" + dir.str() + "/nb");
}

TEST_F(ServerGuiCommandTest, BadOptionsFailBeforeAWindowOpens) {
    bool opened_window = false;
    set_server_window_opener([&](const ServerWindowRequest&) {
        opened_window = true;
        return 0;
    });
    EXPECT_THROW(build_command({"--server", "--gui", "--port", "eighty", "nb"}, dir.str())->run(), UsageError);
    EXPECT_THROW(build_command({"--server", "--gui", "--template", "NoSuchTemplate", "nb"}, dir.str())->run(),
                 FileNotFoundError);
    // Still false after both failures, so neither the bad port nor the unknown template got as far
    // as the opener.
    EXPECT_FALSE(opened_window);
}

// SetUp installs no opener, and that is all it takes to make the command unavailable.
TEST_F(ServerGuiCommandTest, IsNotAvailableWithoutTheGui) {
    EXPECT_THROW(build_command({"--server", "--gui", "nb"}, dir.str())->run(), CommandNotAvailableError);
}

}  // namespace
}  // namespace quenzo
