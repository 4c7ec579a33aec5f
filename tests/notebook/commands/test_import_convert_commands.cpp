// "--import" and "--convert-notebook": run as a user runs the program, and
// in the process where waiting ten seconds per case would only slow the
// tests down.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/log.h"
#include "main/commands/convert_notebook.h"
#include "notebook/page_format.h"
#include "support/run_program.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

// Both lines end in a newline but no blank line follows, so whoever builds a page from this adds
// further header lines and then the empty line that ends the header. The tests check for it with
// rfind(WIKI_HEADER, 0) == 0, which holds only when the text starts with it.
const std::string WIKI_HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n";

using Outcome = testing::ProgramRun;

// Each test gets a fresh notebook and a fresh home folder. A command started with run() is a
// process of its own: its messages are in the Outcome, while "log" only sees what convert() does
// in this process.
class NotebookCommands : public ::testing::Test {
protected:
    // No default_file_format or default_file_extension is set, so the notebook counts as one of
    // wiki pages in ".txt" files until a conversion writes these keys.
    void SetUp() override { notebook.write("notebook.quenzo", "[Notebook]\nname=Commands\n"); }

    // The creation date is fixed, and the empty line after it separates the header from the body.
    void write_page(const std::string& relpath, const std::string& body) {
        notebook.write(relpath, WIKI_HEADER + "Creation-Date: 2021-03-04T05:06:07+01:00\n\n" + body);
    }

    // Runs the program with folders of its own for cache, configuration and
    // temporary files.
    Outcome run(std::vector<std::string> words) {
        // The list is a copy, so putting the program in front leaves the caller's words alone.
        words.insert(words.begin(), testing::quenzo_program());
        testing::EnvChanges env;
        // The first entry spells out std::pair because the element type of the list is deduced
        // from it; the bare braces after it are converted to that type.
        for (auto [name, sub] : {std::pair{"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"}, {"TMPDIR", "tmp"}}) {
            // A folder that exists already is no error here, so one test can call run() several
            // times; the calls then share their cache and configuration.
            fs::create_directories(home.path() / sub);
            env.emplace_back(name, (home.path() / sub).string());
        }
        return testing::run_program(words, env, home.path());
    }

    // Every page file below the notebook folder: relative path to text.
    std::map<std::string, std::string> page_files(const std::string& extension) const {
        // The extension is compared with its dot, as in ".txt". Paths that begin with a dot are
        // skipped, which leaves out hidden files and folders at the top of the notebook, though
        // not hidden ones further down.
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(notebook.path())) {
            const std::string relpath = fs::relative(entry.path(), notebook.path()).string();
            if (entry.is_regular_file() && entry.path().extension() == extension && !relpath.starts_with("."))
                files[relpath] = notebook.read(relpath);
        }
        return files;
    }

    testing::TempDir notebook;
    testing::TempDir home;
    // What the commands run in the process log.
    LogCapture log;
};

// --- --import ------------------------------------------------------------------------

TEST_F(NotebookCommands, ImportWritesPagesWithTheirHeader) {
    // An unrelated page; neither import below may depend on the notebook being empty.
    write_page("Home.txt", "Home\n");
    const fs::path text = home.write("note.txt", "Hello //world//\n");
    // This file brings its own header, date and a "\r\n" line end. The import must take it over
    // byte for byte, while the headerless note.txt gets a header put in front of its text.
    const std::string native = WIKI_HEADER + "Creation-Date: 2001-02-03T04:05:06+00:00\n\nKept **as is**\r\n";
    const fs::path page = home.write("native.txt", native);

    ASSERT_EQ(run({"--import", notebook.str(), "Imported", text.string()}).status, 0);
    EXPECT_EQ(notebook.read("Imported.txt").rfind(WIKI_HEADER, 0), 0u);
    EXPECT_NE(notebook.read("Imported.txt").find("\n\nHello //world//\n"), std::string::npos);

    ASSERT_EQ(run({"--import", notebook.str(), "Native", page.string()}).status, 0);
    EXPECT_EQ(notebook.read("Native.txt"), native);
}

TEST_F(NotebookCommands, ImportOntoAnExistingPageNeedsAsSubPage) {
    write_page("Notes.txt", "Notes\n");
    const fs::path one = home.write("one.txt", "One\n");
    const fs::path two = home.write("two.txt", "Two\n");

    const Outcome refused = run({"--import", notebook.str(), "Notes", one.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "Page \"Notes\" exists, to import as sub-page please use \"--assubpage\"\n");
    EXPECT_FALSE(fs::exists(notebook.path() / "Notes" / "one.txt"));
    // "Notes\n" is six characters long: the page still ends in its old body, so the refused import
    // appended nothing.
    EXPECT_EQ(notebook.read("Notes.txt").substr(notebook.read("Notes.txt").size() - 6), "Notes\n");

    // The steps from here build on each other. The colon at the end asks for a place below the
    // page, named after the file: Notes/one.txt.
    ASSERT_EQ(run({"--import", notebook.str(), "Notes:", one.string()}).status, 0);
    EXPECT_TRUE(fs::exists(notebook.path() / "Notes" / "one.txt"));
    // Several files go below the page even without the option. "one" is taken by the step before,
    // so this copy becomes "one_1", while "two" is still free.
    ASSERT_EQ(run({"--import", notebook.str(), "Notes", one.string(), two.string()}).status, 0);
    EXPECT_TRUE(fs::exists(notebook.path() / "Notes" / "one_1.txt"));
    EXPECT_TRUE(fs::exists(notebook.path() / "Notes" / "two.txt"));
    // A single file with the option also goes below, and as "two" now exists it becomes "two_1".
    ASSERT_EQ(run({"--import", "--assubpage", notebook.str(), "Notes", two.string()}).status, 0);
    EXPECT_TRUE(fs::exists(notebook.path() / "Notes" / "two_1.txt"));
    // ":" is the top level: the page is named after the file.
    ASSERT_EQ(run({"--import", notebook.str(), ":", two.string()}).status, 0);
    EXPECT_TRUE(fs::exists(notebook.path() / "two.txt"));
}

TEST_F(NotebookCommands, ImportOfMissingOrNonTextFilesFails) {
    const fs::path picture = home.write("picture.png", "\x89PNG\r\n");
    const fs::path one = home.write("one.txt", "One\n");
    // The good file comes first, yet it must not be imported either: a missing file anywhere in
    // the list stops the import before anything is written.
    Outcome missing = run({"--import", notebook.str(), "Any:", one.string(), (home.path() / "missing.txt").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("No such file or folder"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(notebook.path() / "Any"));

    Outcome not_text = run({"--import", notebook.str(), "Picture", picture.string()});
    EXPECT_EQ(not_text.status, 1);
    EXPECT_EQ(not_text.err, "Not a text file: " + picture.string() + "\n");
    EXPECT_FALSE(fs::exists(notebook.path() / "Picture.txt"));
}

// --- --convert-notebook ------------------------------------------------------------

// Runs the command in the process without its pause.
int convert(const std::string& location, const std::vector<std::string>& options) {
    // The location follows the options, as on a command line. Errors are thrown through to the
    // caller; only a run that gets to its end returns a status.
    ConvertNotebookCommand command("convert-notebook", "/");
    std::vector<std::string> words = options;
    words.push_back(location);
    command.parse_options(words);
    command.set_pause(std::chrono::milliseconds(0));
    return command.run();
}

// Only a UsageError is turned into text; any other error leaves this function and fails the test.
// Without an error the conversion has really been done on the folder.
std::string usage_error(const std::string& location, const std::vector<std::string>& options) {
    try {
        convert(location, options);
    } catch (const UsageError& error) {
        return error.msg();
    }
    return "no usage error";
}

TEST_F(NotebookCommands, ConvertRefusesWhatItCannotDo) {
    write_page("Home.txt", "Home\n");
    const std::string location = notebook.str();
    EXPECT_EQ(usage_error(location, {}), "Please specify target format with --format=markdown or --format=quenzo-wiki");
    EXPECT_EQ(usage_error(location, {"--format=nosuch"}),
              "Unknown format \"nosuch\". Use e.g. \"markdown\" or \"quenzo-wiki\".");
    EXPECT_EQ(usage_error(location, {"--format=html"}),
              "Format \"html\" can not hold notebook pages. Use \"markdown\" or \"quenzo-wiki\".");
    // The message shows the extension without its first dot, so "../../x" appears as "./../x".
    // Only the extensions listed for the format are accepted, which keeps path separators out of
    // file names.
    EXPECT_EQ(usage_error(location, {"--format=markdown", "--extension=../../x"}),
              "Extension \"./../x\" does not hold pages of format \"markdown\"; use one of: md, markdown");
    // "wiki" names the format the notebook has already.
    EXPECT_EQ(convert(location, {"--format=wiki"}), 0);
    EXPECT_TRUE(log.contains("Notebook is already in quenzo-wiki format"));
    EXPECT_TRUE(fs::exists(notebook.path() / "Home.txt"));

    // Pages now end in ".md" while the format is not markdown. Converting would give each page the
    // same file name for its old and its new text, hence the refusal.
    notebook.write("notebook.quenzo", "[Notebook]\ndefault_file_extension=.md\n");
    EXPECT_EQ(usage_error(location, {"--format=markdown"}),
              "The page files of this notebook end in \".md\" already; choose another extension with --extension");
}

TEST_F(NotebookCommands, ConvertKeepsTheFormatWhenAPageFails) {
    write_page("Home.txt", "Home\n");
    write_page("Clash.txt", "Clash\n");
    // This text is not what converting Clash.txt gives, so the file counts as someone else's and
    // is kept. Compare the interrupted run below, where the ".md" file holds exactly the converted
    // text and is accepted.
    notebook.write("Clash.md", "already there\n");
    EXPECT_THROW(convert(notebook.str(), {"--format=markdown"}), Error);
    EXPECT_EQ(notebook.read("Clash.md"), "already there\n");
    EXPECT_TRUE(fs::exists(notebook.path() / "Clash.txt"));
    // One failing page does not stop the others; the error is thrown only after all were tried.
    // The configuration then keeps the old format, because a page in that format remains.
    EXPECT_TRUE(fs::exists(notebook.path() / "Home.md"));
    EXPECT_EQ(notebook.read("notebook.quenzo").find("markdown"), std::string::npos);
    EXPECT_TRUE(log.contains("Error converting page: Clash"));
    EXPECT_TRUE(log.contains("Conversion complete: 1 pages converted, 1 errors"));
}

// A run killed part way leaves pages converted, pages with both files (the
// new one written, the old one not yet removed) and pages not reached; a
// second run finishes the job.
TEST_F(NotebookCommands, ConvertFinishesARunThatWasInterrupted) {
    for (const char* name : {"Done", "Both", "Todo"}) write_page(std::string(name) + ".txt", std::string(name) + " **text**\n");
    write_page("Both/Child.txt", "below\n");
    // What a whole run writes, from a copy.
    testing::TempDir copy;
    fs::copy(notebook.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(convert(copy.str(), {"--format=markdown"}), 0);

    fs::remove(notebook.path() / "Done.txt");
    fs::copy_file(copy.path() / "Done.md", notebook.path() / "Done.md");
    fs::copy_file(copy.path() / "Both.md", notebook.path() / "Both.md");

    EXPECT_EQ(convert(notebook.str(), {"--format=markdown"}), 0);
    EXPECT_TRUE(page_files(".txt").empty());
    for (const char* relpath : {"Done.md", "Both.md", "Todo.md", "Both/Child.md"})
        EXPECT_EQ(notebook.read(relpath), copy.read(relpath)) << relpath;
    EXPECT_NE(notebook.read("notebook.quenzo").find("default_file_format=markdown\n"), std::string::npos);
    EXPECT_TRUE(log.contains("Conversion complete: 4 pages converted, 0 errors"));
}

TEST_F(NotebookCommands, ConvertToMarkdownAndBack) {
    write_page("Home.txt",
               "====== Home ======\n\nSome **bold**, //italic// and ''code'' with a [[Projects:Plan|link]].\n\n"
               "* one\n* two\n\t* nested\n\n[ ] open task @todo\n[*] done task\n");
    write_page("Projects.txt", "====== Projects ======\n\nSee [[+Plan]] and [[https://example.org]].\n");
    write_page("Projects/Plan.txt", "===== Goals =====\n\n1. first\n2. second\n\n'''\nverbatim block\n'''\n");
    // Parses each page and keeps its tree as text, under its path without the extension:
    // "Projects/Plan.txt" loses four characters and becomes "Projects/Plan". Wiki and markdown
    // files of the same page thus share a key and can be compared by content, although their
    // syntax differs.
    auto trees = [this](const std::string& extension, const std::string& format) {
        std::map<std::string, std::string> result;
        for (const auto& [relpath, text] : page_files(extension))
            result[relpath.substr(0, relpath.size() - extension.size())] =
                get_page_format(format)->parse_file(text).tostring();
        return result;
    };
    const auto before = trees(".txt", "wiki");
    // Guards the comparisons below, which two empty maps would also pass.
    ASSERT_EQ(before.size(), 3u);

    Outcome to_markdown = run({"--convert-notebook", "--format=markdown", notebook.str()});
    ASSERT_EQ(to_markdown.status, 0) << to_markdown.err;
    EXPECT_TRUE(page_files(".txt").empty());
    EXPECT_EQ(page_files(".md").size(), 3u);
    const std::string config = notebook.read("notebook.quenzo");
    EXPECT_NE(config.find("default_file_format=markdown\n"), std::string::npos) << config;
    EXPECT_NE(config.find("default_file_extension=.md\n"), std::string::npos) << config;
    EXPECT_EQ(trees(".md", "markdown"), before);

    // The short name "wiki" is accepted here, but the configuration records the full name
    // "quenzo-wiki".
    Outcome back = run({"--convert-notebook", "--format=wiki", notebook.str()});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(page_files(".md").empty());
    EXPECT_EQ(trees(".txt", "wiki"), before);
    EXPECT_NE(notebook.read("notebook.quenzo").find("default_file_format=quenzo-wiki\n"), std::string::npos);
    // Equal trees do not prove that the file's header came back, so it is checked on its own.
    EXPECT_EQ(notebook.read("Home.txt").rfind(WIKI_HEADER, 0), 0u);
}

}  // namespace
}  // namespace quenzo
