// "--search": in the process for the orderings, and as a user runs the
// program on a copy of the demo notebook.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings.h"
#include "main/commands/search.h"
#include "search_fixtures.h"
#include "support/run_program.h"

namespace quenzo {
namespace {

using testing::SearchNotebook;

std::string run_search(const std::string& notebook, std::vector<std::string> words) {
    SearchCommand command("search", "/");
    words.insert(words.begin(), notebook);
    command.parse_options(words);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(command.run(), 0);
    return ::testing::internal::GetCapturedStdout();
}

class SearchCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        nb.write_page("Beta", "apple apple apple\n");
        nb.write_page("Alpha", "apple\n");
        nb.write_page("Gamma", "apple\n");
        nb.write_page("Apple", "nothing here\n");
        nb.open();
    }
    std::string location() const { return nb.folder->path(); }
    SearchNotebook nb;
};

TEST_F(SearchCommandTest, OrdersAsAsked) {
    // As produced: the name match first, then the text matches in walk order.
    EXPECT_EQ(run_search(location(), {"apple"}), "Apple\nAlpha\nBeta\nGamma\n");
    EXPECT_EQ(run_search(location(), {"apple", "--sorted"}), "Alpha\nApple\nBeta\nGamma\n");
    EXPECT_EQ(run_search(location(), {"apple", "-s"}), "11\tApple\n2\tAlpha\n4\tBeta\n2\tGamma\n");
    // Highest score first; equal scores keep the order of the search.
    EXPECT_EQ(run_search(location(), {"apple", "-s", "--sorted"}), "11\tApple\n4\tBeta\n2\tAlpha\n2\tGamma\n");
}

TEST_F(SearchCommandTest, FlagsAndEmptyQuery) {
    EXPECT_EQ(run_search(location(), {"text:Apple", "-c"}), "");
    EXPECT_EQ(run_search(location(), {"text:appl"}), "Alpha\nBeta\nGamma\n");
    EXPECT_EQ(run_search(location(), {"text:appl", "-w"}), "");
    for (const std::string blank : {"", "   ", "\t"}) {
        SearchCommand command("search", "/");
        command.parse_options({location(), blank});
        try {
            command.run();
            ADD_FAILURE() << "no error for «" << blank << "»";
        } catch (const Error& error) {
            EXPECT_EQ(error.msg(), "Empty query");
        }
    }
}

// The index is checked as the page files are read: whatever changed since
// the last update (a page's text, a page added in a folder old or new, a
// page gone) shows in the results as after a full check, the scores that
// come from the index (tags) included.
TEST(SearchCommandChanges, FollowFilesChangedSinceTheLastUpdate) {
    struct Case {
        const char* what;
        std::function<void(SearchNotebook&)> change;
        const char* found;  // by "apple", with scores
    };
    const Case cases[] = {
        {"changed",
         [](SearchNotebook& nb) {
             // Written in place, as some editors do, so that its folder
             // keeps its time; and a time of its own, since a write in the
             // same clock tick may keep the time the index saw.
             const FilePtr file = nb.folder->file("Alpha.txt");
             std::ofstream(file->path(), std::ios::binary | std::ios::trunc)
                 << testing::WIKI_HEADER << "@apple pear\n";
             file->set_mtime(file->mtime() + 5);
         },
         "10\tAlpha\n11\tApple\n4\tBeta\n2\tGamma\n"},
        {"added", [](SearchNotebook& nb) { nb.write_page("Delta", "apple\n"); },
         "11\tApple\n2\tAlpha\n4\tBeta\n2\tDelta\n2\tGamma\n"},
        {"added in a new folder", [](SearchNotebook& nb) { nb.write_page("Beta:Inner", "apple\n"); },
         "11\tApple\n2\tAlpha\n4\tBeta\n2\tBeta:Inner\n2\tGamma\n"},
        {"removed", [](SearchNotebook& nb) { nb.folder->file("Gamma.txt")->remove(); },
         "11\tApple\n2\tAlpha\n4\tBeta\n"},
        {"nothing", [](SearchNotebook&) {}, "11\tApple\n2\tAlpha\n4\tBeta\n2\tGamma\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SearchNotebook nb;
        nb.write_page("Beta", "apple apple apple\n");
        nb.write_page("Alpha", "apple\n");
        nb.write_page("Gamma", "apple\n");
        nb.write_page("Apple", "nothing here\n");
        nb.open();
        c.change(nb);
        EXPECT_EQ(run_search(nb.folder->path(), {"apple", "-s"}), c.found);
        // Brought up to date on the way: a second search finds the same.
        EXPECT_EQ(run_search(nb.folder->path(), {"apple", "-s"}), c.found);
    }
}

// --- The program ----------------------------------------------------------------------------

using Outcome = testing::ProgramRun;

class SearchExecutableTest : public ::testing::Test {
protected:
    void SetUp() override {
        notebook_ = home_.path() / "Demo";
        std::filesystem::copy(testing::demo_notebook_dir(), notebook_, std::filesystem::copy_options::recursive);
    }

    Outcome run(const std::vector<std::string>& words) {
        std::vector<std::string> argv{testing::quenzo_program(), "--search", notebook_.string()};
        argv.insert(argv.end(), words.begin(), words.end());
        testing::EnvChanges env;
        for (const char* var : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            const auto folder = home_.path() / var;
            std::filesystem::create_directories(folder);
            env.emplace_back(var, folder.string());
        }
        return testing::run_program(argv, env);
    }

    testing::TempDir home_;
    std::filesystem::path notebook_;
};

TEST_F(SearchExecutableTest, PrintsTheMatchingPages) {
    Outcome o = run({"tag:todo"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Projects:Big plan\nProjects\nHome:Welcome\n");
    EXPECT_EQ(o.err, "");

    o = run({"tag:todo", "--sorted"});
    EXPECT_EQ(o.out, "Home:Welcome\nProjects\nProjects:Big plan\n");

    o = run({"-s", "@demo@"});
    EXPECT_EQ(o.out, "10\tProjects:Big plan\n10\tHome\n10\tHome:Welcome\n");

    o = run({"namespace:Notes", "-s", "--sorted"});
    EXPECT_EQ(o.out, "11\tNotes\n11\tNotes:Markup examples\n11\tNotes:Page 2\n11\tNotes:Page 10\n");
}

TEST_F(SearchExecutableTest, ScoresSortedHighestFirst) {
    Outcome o = run({"--scores", "--sorted", "plan"});
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<std::string> names;
    int previous = 1 << 30;
    for (const auto& line : split(rstrip(o.out, "\n"), "\n")) {
        auto fields = split(line, "\t");
        ASSERT_EQ(fields.size(), 2u) << line;
        const int score = std::stoi(fields[0]);
        EXPECT_LE(score, previous) << o.out;
        previous = score;
        names.push_back(fields[1]);
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "Projects:Big plan") << o.out;
}

TEST_F(SearchExecutableTest, FlagsFromTheCommandLine) {
    EXPECT_EQ(run({"text:Plan", "-c"}).out, "Projects\n");
    EXPECT_EQ(run({"--match-case", "text:Plan"}).out, "Projects\n");
    EXPECT_EQ(run({"text:exampl", "-w"}).out, "");
    EXPECT_NE(run({"text:exampl"}).out, "");
}

TEST_F(SearchExecutableTest, FindsWordsInAPageWithBytesThatAreNoUtf8AndInTableCells) {
    // Written by another program in Latin-1, as the index reads it: the
    // byte that is no UTF-8 counts as U+FFFD, the rest is searched.
    {
        std::ofstream page(notebook_ / "Latin.txt", std::ios::binary);
        page << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nCaf\xE9 orchidaceous\n";
    }
    // Words of neighbouring table cells are words of their own.
    {
        std::ofstream page(notebook_ / "Prices.txt", std::ios::binary);
        page << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n"
                "|Alpenrose|Quokkas|\n|---|---|\n|orchardist|125987|\n";
    }
    struct Case {
        const char* query;
        const char* found;
    };
    for (const Case& c : {Case{"orchidaceous", "Latin\n"}, Case{"-w Alpenrose", "Prices\n"},
                          Case{"-w Quokkas", "Prices\n"}, Case{"-w orchardist", "Prices\n"},
                          Case{"-w 125987", "Prices\n"}, Case{"-w AlpenroseQuokkas", ""}}) {
        SCOPED_TRACE(c.query);
        std::vector<std::string> words;
        for (const std::string& word : split(c.query, " ")) words.push_back(word);
        Outcome o = run(words);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.found);
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(SearchExecutableTest, EmptyQueryFails) {
    Outcome o = run({"   "});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Empty query\n");
}

}  // namespace
}  // namespace quenzo
