#pragma once
// The built program's "--export" run on a copy of the demo notebook in a
// test folder, as a user would run it, and a generator of larger notebooks.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/regex.h"
#include "base/strings.h"
#include "parse/encode.h"
#include "support/run_program.h"
#include "support/tempdir.h"

namespace quenzo::testing {

namespace fs = std::filesystem;

using Outcome = ProgramRun;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<fs::path> files_below(const fs::path& dir, const std::string& extension = {}) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

class ExportCommandTest : public ::testing::Test {
protected:
    ExportCommandTest() {
        fs::copy(demo_notebook_dir(), notebook(), fs::copy_options::recursive);
        // Copies get new times; the exported attachments must keep the notebook's.
        fs::last_write_time(notebook() / "Projects/Big_plan/diagram.png",
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }

    fs::path notebook() const { return dir.path() / "notebook"; }
    fs::path path(const std::string& relpath) const { return dir.path() / relpath; }

    // Runs quenzo with the words, in the test folder, with verbose output
    // and a private temporary folder.
    Outcome run(std::vector<std::string> words) {
        std::vector<std::string> argv{quenzo_program(), "--export"};
        argv.insert(argv.end(), words.begin(), words.end());
        return run_program(argv, {{"TMPDIR", tmp.str()}, {"XDG_CACHE_HOME", (tmp.path() / "cache").string()}},
                           dir.path());
    }

    // What the runs left in their temporary folder.
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(tmp.path()))
            if (entry.path().filename() != "cache") found.push_back(entry.path());
        return found;
    }

    // Every local href and src of the HTML files below `out` that does not
    // lead to an existing file.
    static std::vector<std::string> broken_links(const fs::path& out) {
        static const Regex attribute_re(R"re((?:href|src)="([^"]*)")re");
        std::vector<std::string> broken;
        for (const auto& file : files_below(out, ".html")) {
            // Matches point into the text: it must outlive them.
            const std::string html = read_file(file);
            for (const auto& match : attribute_re.find_all(html)) {
                std::string target(match.str(1));
                if (target.empty() || target.starts_with("#") || target.find(':') != std::string::npos) continue;
                target = target.substr(0, target.find('#'));
                fs::path resolved = file.parent_path() / url_decode(target);
                if (!fs::exists(resolved)) broken.push_back(file.string() + " -> " + target);
            }
        }
        return broken;
    }

    TempDir dir;
    TempDir tmp;
};

// A notebook with every kind of markup, names with blanks and odd
// characters, links to pages that do not exist and attachments.
inline void generate_notebook(const fs::path& folder, int n_pages) {
    fs::create_directories(folder);
    std::ofstream(folder / "notebook.quenzo") << "[Notebook]\nname=Generated & <Co>\nhome=Area 0\n";
    for (int i = 0; i < n_pages; ++i) {
        std::string name = format("Area %i:Page %i & more's", i % 3, i);
        fs::path file = folder / (replace_all(replace_all(name, ":", "/"), " ", "_") + ".txt");
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n"
                            << format("====== Page %i ======\n", i)
                            << "Some **bold** and //italic// text with <html> & \"quotes\".\n\n"
                            << "===== Links =====\n"
                            << format("* [[Area %i:Page %i & more's]] and [[Missing %i]]\n", (i + 1) % 3, i + 1, i)
                            << "* [[https://example.org/a b?c=1&d=2|a web link]] and mail@example.org\n"
                            << "[ ] open task\n[*] done task\n\n"
                            << "{{./pic ture.png?width=20}} [[./my file #1.txt]] [[#links]]\n\n"
                            << "|Name|Count|\n|----|----:|\n|a & b|1|\n\n"
                            << "'''\nverbatim <block> & stuff\n'''\n";
        fs::path attachments = file.parent_path() / file.stem();
        fs::create_directories(attachments);
        std::ofstream(attachments / "pic ture.png") << "PNG";
        std::ofstream(attachments / "my file #1.txt") << "text";
    }
}

}  // namespace quenzo::testing
