// The user manual in the data folder: every help page that the program
// opens (the Help menu, a dialog's Help button, a plugin's "More") is a
// page of it, and its own links lead to pages it has.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/regex.h"
#include "notebook/index/index.h"
#include "notebook/index/pages.h"
#include "notebook/notebook.h"
#include "parse/builder.h"
#include "parse/links.h"
#include "parse/parsetree.h"
#include "plugins/builtin/builtin.h"
#include "pluginframework/plugin.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

std::filesystem::path manual_dir() { return testing::source_dir() / "data" / "manual"; }

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Help pages as the sources name them: every "Help:..." and "Plugins:..."
// text (dialogs' help options, plugins' information) and the pages that
// the Help menu's commands pass to show_help().
std::set<std::string> help_pages_in_sources() {
    const Regex page_text(R"re("(:?(?:Help|Plugins):[^"%]+)")re");
    const Regex show_help(R"re(show_help\((?:std::string\()?"([^"]+)")re");
    std::set<std::string> pages;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::source_dir() / "src")) {
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        const std::string text = read_file(entry.path());
        for (const Regex* pattern : {&page_text, &show_help})
            for (const RegexMatch& match : pattern->find_all(text)) pages.insert(std::string(match.str(1)));
    }
    return pages;
}

std::set<std::string> help_pages_of_plugins() {
    register_builtin_plugins();
    std::set<std::string> pages;
    for (const std::string& key : PluginRegistry::builtin().keys()) {
        const std::string& help = PluginRegistry::builtin().get(key).info.help;
        EXPECT_FALSE(help.empty()) << key << " names no manual page";
        if (!help.empty()) pages.insert(help);
    }
    return pages;
}

class ManualTest : public ::testing::Test {
protected:
    void SetUp() override {
        install_index_opener();
        notebook = Notebook::new_from_dir(FilePath(manual_dir().string()));
    }

    std::shared_ptr<Notebook> notebook;
};

TEST_F(ManualTest, EveryHelpPageTheProgramOpensIsThere) {
    std::set<std::string> pages = help_pages_in_sources();
    // The Help menu, a dozen dialogs and the plugins: a scan that finds
    // fewer has lost its way in the sources.
    ASSERT_GE(pages.size(), 45u);
    for (const char* page : {"FAQ", "Bugs", "Help:Key Bindings", ":Help:Notebooks", "Help:Searching"})
        EXPECT_TRUE(pages.contains(page)) << page;
    for (const std::string& page : help_pages_of_plugins()) pages.insert(page);

    for (const std::string& page : pages) {
        // A help page is a page link from the top of the manual.
        const Path path(page.starts_with(':') ? page.substr(1) : page);
        const PagePtr found = notebook->get_page(path);
        EXPECT_TRUE(found->source_file() && found->source_file()->exists()) << "no manual page for " << page;
    }
    EXPECT_TRUE(notebook->get_page(notebook->config().home())->hascontent());
}

TEST_F(ManualTest, LinksLeadToPagesOfTheManual) {
    notebook->index()->check_and_update();
    int rows = 0;
    for (const auto& row : notebook->pages()->internal().walk_names()) {
        ++rows;
        // A row without a file is a link to a page the manual lacks, or a
        // namespace without a page of its own.
        EXPECT_TRUE(row.hascontent) << "no page " << row.name;
    }
    EXPECT_GE(rows, 50);
}

// The text a link shows, as the page view draws it.
std::string shown_text(const TokenListElement& link) {
    std::string text;
    for (const Token& token : link.content)
        if (token.is_text()) text += token.data;
    return text;
}

TEST_F(ManualTest, EveryLinkToAPageShowsALabel) {
    // Without a label a link shows its target as written, ":Help:Editing"
    // with its colon, which reads as markup rather than as a name.
    notebook->index()->check_and_update();
    int links = 0;
    for (const auto& row : notebook->pages()->internal().walk_names()) {
        const ParseTreePtr tree = notebook->get_page(Path(row.name))->get_parsetree();
        if (!tree) continue;
        for (const TokenListElement& link : tree->iter_elements(LINK)) {
            const std::string href = attrib_text(link.attrib, "href");
            if (link_type(href) != "page") continue;
            ++links;
            EXPECT_NE(shown_text(link), href) << row.name << ": [[" << href << "]] has no label";
        }
    }
    EXPECT_GE(links, 50);
}

TEST_F(ManualTest, OpeningItWritesNothingInItsFolder) {
    std::set<std::string> before;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(manual_dir()))
        before.insert(entry.path().string());
    notebook->index()->check_and_update();
    notebook.reset();
    std::set<std::string> after;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(manual_dir()))
        after.insert(entry.path().string());
    // An installed manual is read-only; the index and state go to the
    // user's cache.
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace quenzo
