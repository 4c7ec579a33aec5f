// Commands and the list of known notebooks: notebook arguments by name, the
// default or only notebook, and interwiki links in an export, in process
// and as a user runs the program with configuration folders of its own.

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/test_basedirs.h"
#include "main/notebook_command.h"
#include "notebook/notebook.h"
#include "support/run_program.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

constexpr const char* WIKI_HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";

// A command whose notebook may be left out, as the GUI's.
class OptionalNotebookCommand : public NotebookCommand {
public:
    OptionalNotebookCommand(std::vector<std::string> words, std::string pwd) : Command("test", std::move(pwd)) {
        parse_options(words);
    }
    const std::vector<std::string>& arguments() const override {
        static const std::vector<std::string> names{"[NOTEBOOK]", "[PAGE]"};
        return names;
    }
    int run() override { return 0; }
};

using Outcome = testing::ProgramRun;

// Two notebooks in "nb" (Work named "Daily" with the interwiki key "day",
// and Other), the configuration folders, and a list file naming both.
class KnownNotebookCommandTest : public ::testing::Test {
protected:
    KnownNotebookCommandTest() {
        dir.write("nb/Work/notebook.quenzo", "[Notebook]\nname=Daily\ninterwiki=day\nshared=False\n");
        dir.write("nb/Work/Home.txt", std::string(WIKI_HEADER) +
                                          "[[other?Projects:Plan 2]] [[wp?Big plan]] [[day?Home]] [[nokey?Page]]\n");
        dir.write("nb/Other/notebook.quenzo", "[Notebook]\nname=Other\nshared=False\n");
        dir.write("nb/Other/Start.txt", std::string(WIKI_HEADER) + "Start\n");
        for (const char* sub : {"config", "etc", "data", "share", "cache", "tmp"}) fs::create_directories(dir.path() / sub);
    }

    std::string at(const std::string& relpath) const { return (dir.path() / relpath).string(); }
    void write_list(const std::string& entries) { dir.write("config/quenzo/notebooks.list", "[NotebookList]\n" + entries); }
    std::string both_notebooks() const { return "1=" + at("nb/Work") + "\n2=" + at("nb/Other") + "\n"; }

    // The base folders of this test in this process.
    void use_test_folders() {
        for (auto [var, sub] : env_folders()) testing::ScopedBaseDirs::set(var, at(sub));
        set_basedirs();
    }

    // Runs the program in `cwd` (below the test folder) with the test's
    // configuration folders.
    Outcome run(const std::vector<std::string>& words, const std::string& cwd = "") {
        std::vector<std::string> argv{testing::quenzo_program()};
        argv.insert(argv.end(), words.begin(), words.end());
        testing::EnvChanges env;
        for (auto [var, sub] : env_folders()) env.emplace_back(var, at(sub));
        env.emplace_back("TMPDIR", at("tmp"));
        return testing::run_program(argv, env, at(cwd));
    }

    static std::vector<std::pair<const char*, const char*>> env_folders() {
        return {{"XDG_CONFIG_HOME", "config"}, {"XDG_CONFIG_DIRS", "etc"}, {"XDG_DATA_HOME", "data"},
                {"XDG_DATA_DIRS", "share"},    {"XDG_CACHE_HOME", "cache"}};
    }

    testing::ScopedBaseDirs scoped_basedirs;
    testing::TempDir dir;
};

TEST_F(KnownNotebookCommandTest, NotebookArgumentByNameOrPath) {
    use_test_folders();
    write_list(both_notebooks());
    struct Case {
        std::vector<std::string> words;
        std::string folder;  // "" when the lookup fails
        std::optional<std::string> page;
    };
    const Case cases[] = {
        {{"Daily", "Home"}, "nb/Work", "Home"},
        {{"daily", ":"}, "nb/Work", std::nullopt},
        {{"Other"}, "nb/Other", std::nullopt},
        {{"Other/"}, "nb/Other", std::nullopt},   // a path relative to pwd
        {{"./Work", "A:B"}, "nb/Work", "A:B"},
        {{"Work"}, "nb/Work", std::nullopt},      // no known name, but a folder in pwd
        {{"."}, "nb", std::nullopt},
        {{"Nothing"}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        OptionalNotebookCommand command(c.words, at("nb"));
        if (c.folder.empty()) {
            try {
                command.get_notebook_argument();
                FAIL() << "expected NotebookLookupError";
            } catch (const NotebookLookupError& e) {
                EXPECT_EQ(e.msg(), "Could not find notebook: " + c.words[0]);
            }
            continue;
        }
        auto [info, link] = command.get_notebook_argument();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->uri, FilePath(at(c.folder)).uri());
        EXPECT_EQ(link ? std::optional<std::string>(link->to_wiki_link()) : std::nullopt, c.page);
    }

    // A known name wins over a folder of that name.
    fs::create_directories(dir.path() / "nb/Work/Other");
    OptionalNotebookCommand command({"Other"}, at("nb/Work"));
    EXPECT_EQ(command.get_notebook_argument().first->uri, FilePath(at("nb/Other")).uri());

    // A page file in pwd opens its notebook at that page.
    OptionalNotebookCommand page_file({"Home.txt"}, at("nb/Work"));
    auto [notebook, link] = page_file.build_notebook(false);
    EXPECT_EQ(notebook->name(), "Daily");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->to_wiki_link(), "Home");
}

TEST_F(KnownNotebookCommandTest, DefaultOrOnlyNotebook) {
    use_test_folders();
    OptionalNotebookCommand command({}, at("nb"));
    EXPECT_FALSE(command.get_default_or_only_notebook()) << "no list";

    write_list("1=" + at("nb/Other") + "\n");
    ASSERT_TRUE(command.get_default_or_only_notebook());
    EXPECT_EQ(command.get_default_or_only_notebook()->uri, FilePath(at("nb/Other")).uri());

    write_list(both_notebooks());
    EXPECT_FALSE(command.get_default_or_only_notebook()) << "two and no default";
    try {
        command.build_notebook();
        FAIL() << "expected NotebookLookupError";
    } catch (const NotebookLookupError& e) {
        EXPECT_EQ(e.msg(), "Please specify a notebook");
    }

    write_list("Default=" + at("nb/Work") + "\n" + both_notebooks());
    ASSERT_TRUE(command.get_default_or_only_notebook());
    EXPECT_EQ(command.get_default_or_only_notebook()->uri, FilePath(at("nb/Work")).uri());
    auto [notebook, link] = command.build_notebook();
    EXPECT_EQ(notebook->folder()->path(), at("nb/Work"));
    EXPECT_FALSE(link);

    // A notebook given wins over the default.
    OptionalNotebookCommand named({"Other", "Start"}, at("nb"));
    auto [other, page] = named.build_notebook();
    EXPECT_EQ(other->name(), "Other");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->to_wiki_link(), "Start");
}

TEST_F(KnownNotebookCommandTest, ProgramOpensAKnownNotebookByName) {
    write_list(both_notebooks());
    Outcome o = run({"--search", "Daily", "Home"}, "nb");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Home\n");

    o = run({"--index", "Nothing"}, "nb");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Could not find notebook: Nothing\n\nCould not find the file or folder for this notebook\n");
    o = run({"--index", "Other/"}, "nb");
    EXPECT_EQ(o.status, 0) << o.err;
}

TEST_F(KnownNotebookCommandTest, ExportResolvesInterwikiLinks) {
    write_list(both_notebooks());
    dir.write("config/quenzo/urls.list", "wp https://wiki.example/{NAME}\n");
    Outcome o = run({"--export", "-o", at("out"), "Daily"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string html = dir.read("out/Home.html");
    // Into the other notebook: its page file; to the web through
    // "urls.list"; a key nobody has gives no target.
    EXPECT_NE(html.find("href=\"" + FilePath(at("nb/Other")).uri() + "/Projects/Plan_2.txt\""), std::string::npos)
        << html;
    EXPECT_NE(html.find("href=\"https://wiki.example/Big%20plan\""), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"" + FilePath(at("nb/Work")).uri() + "/Home.txt\""), std::string::npos) << html;
    // Through the pipe, on standard error.
    EXPECT_NE(o.err.find("WARNING: No URL found for interwiki link \"nokey?Page\""), std::string::npos) << o.err;
}

}  // namespace
}  // namespace quenzo
