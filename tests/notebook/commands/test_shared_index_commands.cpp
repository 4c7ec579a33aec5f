// Two processes on one notebook's index: "--index --flush" (which drops and
// rebuilds every table) beside "--search", and beside a second "--index",
// round after round. Each waits for the other where they meet: no command
// fails, and no index is taken for damaged and set aside.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

constexpr int ROUNDS = 50;

class SharedIndex : public ::testing::Test {
protected:
    void SetUp() override {
        notebook.write("notebook.quenzo", "[Notebook]\nname=Shared\n");
        for (int i = 0; i < 20; ++i) {
            const std::string name = "Page" + std::to_string(i);
            notebook.write(name + ".txt", "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n"
                                          "Some words about apples [[Page" +
                                              std::to_string((i + 1) % 20) + "]] @tag" + std::to_string(i % 3) + "\n");
        }
        for (auto [name, sub] : {std::pair{"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"}, {"TMPDIR", "tmp"}}) {
            fs::create_directories(home.path() / sub);
            env.emplace_back(name, (home.path() / sub).string());
        }
    }

    std::vector<std::string> command(std::vector<std::string> words) const {
        words.insert(words.begin(), testing::quenzo_program());
        words.push_back(notebook.str());
        return words;
    }

    // Index files set aside as damaged, anywhere in the cache.
    int set_aside() const {
        int found = 0;
        for (const auto& entry : fs::recursive_directory_iterator(home.path() / "cache"))
            if (entry.path().filename().string().ends_with(".damaged")) ++found;
        return found;
    }

    static std::vector<std::string> sorted_lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    testing::TempDir notebook;
    testing::TempDir home;
    testing::EnvChanges env;
};

TEST_F(SharedIndex, FlushBesideSearchAndBesideAnotherIndexFailsNothing) {
    ASSERT_EQ(testing::run_program(command({"--index"}), env).status, 0);
    auto search = command({"--search"});
    search.push_back("apples");
    const std::vector<std::vector<std::vector<std::string>>> pairs = {
        {command({"--index", "--flush"}), search},
        {command({"--index", "--flush"}), command({"--index"})},
    };
    std::vector<std::string> all_pages;
    for (int i = 0; i < 20; ++i) all_pages.push_back("Page" + std::to_string(i));
    std::sort(all_pages.begin(), all_pages.end());
    int failed = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        for (const auto& pair : pairs) {
            const auto runs = testing::run_programs_together(pair, env);
            for (std::size_t i = 0; i < runs.size(); ++i) {
                // "--index" tells what it indexes; nothing more is said.
                const bool said_more = runs[i].err.find("WARNING") != std::string::npos ||
                                       runs[i].err.find("ERROR") != std::string::npos;
                if (runs[i].status == 0 && !said_more) continue;
                ++failed;
                ADD_FAILURE() << "round " << round << ": " << pair[i][1] << " " << pair[i][2] << " exited "
                              << runs[i].status << ":\n"
                              << runs[i].err;
            }
            // The search lists every page, each once, while another process
            // rebuilds: it finds the old index whole or the new one.
            if (pair[1] == search) {
                EXPECT_EQ(sorted_lines(runs[1].out), all_pages) << "round " << round;
            }
        }
        if (failed > 3) break;
    }
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(set_aside(), 0);
}

}  // namespace
}  // namespace quenzo
