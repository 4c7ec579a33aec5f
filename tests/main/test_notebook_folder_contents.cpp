// The commands that read a whole notebook ("--index", "--search" and
// "--export") on notebook folders that hold more than pages: a named pipe,
// a link to a device, a link of thousands of levels, a file name that is
// not UTF-8, a page file too large to read as text. Each command ends,
// reads the rest of the notebook, and says what it left out.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

const std::string PAGE_FILE_HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";

class NotebookFolderContents : public ::testing::Test {
protected:
    void SetUp() override {
        notebook.write("notebook.quenzo", "[Notebook]\nname=Contents\n");
        notebook.write("Home.txt", PAGE_FILE_HEADER + "Home with the word kiwi\n");
        notebook.write("Other/Page.txt", PAGE_FILE_HEADER + "Another kiwi\n");
        for (auto [name, sub] : {std::pair{"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"}, {"TMPDIR", "tmp"}}) {
            fs::create_directories(home.path() / sub);
            env.emplace_back(name, (home.path() / sub).string());
        }
    }

    // The command, ended after a minute when it hangs (status 124 then).
    testing::ProgramRun run(const std::vector<std::string>& words) {
        std::vector<std::string> argv{"timeout", "-s", "KILL", "60", testing::quenzo_program()};
        argv.insert(argv.end(), words.begin(), words.end());
        argv.front() = "/usr/bin/timeout";
        return testing::run_program(argv, env, home.path());
    }

    testing::TempDir notebook;
    testing::TempDir home;
    testing::EnvChanges env;
};

TEST_F(NotebookFolderContents, CommandsEndAndReadTheRest) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> add;
        int status;        // of each command
        std::string said;  // on standard error by --index, when not empty
    };
    const std::string deep_link = [] {
        std::string link = "[[b";
        for (int i = 1; i < 12000; ++i) link += ":b";
        return link + "]]";
    }();
    const std::vector<Case> cases = {
        {"a named pipe",
         [](const fs::path& nb) { ASSERT_EQ(::mkfifo((nb / "Fifo.txt").c_str(), 0600), 0); }, 0, ""},
        {"a link to a device",
         [](const fs::path& nb) { fs::create_symlink("/dev/zero", nb / "Zero.txt"); }, 0, ""},
        {"a link of 12,000 levels",
         [&](const fs::path& nb) { std::ofstream(nb / "Deep.txt") << PAGE_FILE_HEADER << "kiwi " << deep_link << "\n"; }, 0,
         ""},
        {"a name that is not UTF-8",
         [](const fs::path& nb) {
             std::ofstream(nb / "caf\xE9.png") << "bytes";
             std::ofstream(nb / "Other" / "caf\xE9.txt") << PAGE_FILE_HEADER << "kiwi\n";
         },
         0, "its name is not UTF-8 text"},
        {"a page too large to read",
         [](const fs::path& nb) {
             std::ofstream(nb / "Huge.txt") << PAGE_FILE_HEADER << "kiwi\n";
             fs::resize_file(nb / "Huge.txt", 60'000'000);  // sparse: no room taken
         },
         1, "File too large to read as text: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir each;
        fs::copy(notebook.path(), each.path() / "nb", fs::copy_options::recursive);
        const fs::path nb = each.path() / "nb";
        c.add(nb);

        // Errors only where something was left out that should not be.
        auto expect_outcome = [&](const testing::ProgramRun& run) {
            EXPECT_EQ(run.status, c.status) << run.err;
            EXPECT_EQ(run.err.find("ERROR") != std::string::npos, c.status != 0) << run.err;
            EXPECT_EQ(run.err.find("found a bug"), std::string::npos) << run.err;
        };
        const auto index = run({"--index", nb.string()});
        expect_outcome(index);
        if (!c.said.empty()) {
            EXPECT_NE(index.err.find(c.said), std::string::npos) << index.err;
        }

        const auto search = run({"--search", nb.string(), "kiwi"});
        expect_outcome(search);
        EXPECT_NE(search.out.find("Home\n"), std::string::npos) << search.out;
        EXPECT_NE(search.out.find("Other:Page\n"), std::string::npos) << search.out;

        const auto exported =
            run({"--export", "--format", "html", "--output", (each.path() / "out").string(), nb.string()});
        expect_outcome(exported);
        EXPECT_TRUE(fs::exists(each.path() / "out" / "Home.html"));
        EXPECT_TRUE(fs::exists(each.path() / "out" / "Other" / "Page.html"));
    }
}

}  // namespace
}  // namespace quenzo
