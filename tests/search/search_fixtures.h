#pragma once
// A small notebook of wiki pages on disk with its index up to date, and
// helpers that run a query and read the results as (name, score) pairs.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/basedirs.h"
#include "newfs/local.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "search/pagesearch.h"
#include "support/tempdir.h"

namespace quenzo::testing {

// Base folders in a temporary home for the whole test program, so that
// notebook caches and preferences are the test's own.
class SearchEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        for (auto [var, sub] : {std::pair{"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"},
                                {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_DIRS", "etc"}, {"XDG_DATA_DIRS", "share"}}) {
            std::filesystem::create_directories(home_->path() / sub);
            setenv(var, (home_->path() / sub).c_str(), 1);
        }
        set_basedirs();
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<TempDir> home_;
};

inline constexpr std::string_view WIKI_HEADER = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";

using Scores = std::map<std::string, int>;
using Names = std::set<std::string>;

class SearchNotebook {
public:
    SearchNotebook() {
        install_index_opener();
        folder = std::make_shared<LocalFolder>(dir.str() + "/notebook");
        folder->file("notebook.quenzo")->write("[Notebook]\nname=Search\n");
    }

    // Writes «A/B.txt» with the wiki header; call open() afterwards.
    FilePtr write_page(std::string_view name, std::string_view text) const {
        FilePtr file = folder->file(encode_filename(name) + ".txt");
        file->write(std::string(WIKI_HEADER) + std::string(text));
        return file;
    }

    // Opens the notebook (once) and brings its index up to date.
    const NotebookPtr& open() {
        if (!notebook) notebook = Notebook::new_from_dir(*folder);
        notebook->index()->check_and_update();
        return notebook;
    }

    // Every page row of the index, link placeholders included.
    Names all_pages() const {
        Names names;
        auto walk = new_from_index<PagesView>(*notebook->index()).walk();
        while (auto record = walk.next()) names.insert(record->name());
        return names;
    }

    std::vector<PageSearchResultPtr> results(const std::string& text, SearchFlag flags = {}) const {
        PageSearch search(notebook);
        auto stream = search.search_pages(search.parse_page_search_query(text, flags));
        std::vector<PageSearchResultPtr> found;
        while (auto result = stream.next()) found.push_back(*result);
        return found;
    }
    Scores scores(const std::string& text, SearchFlag flags = {}) const {
        Scores scores;
        for (const auto& result : results(text, flags)) scores[result->path().name()] = result->search_score;
        return scores;
    }
    Names names(const std::string& text, SearchFlag flags = {}) const {
        Names names;
        for (const auto& result : results(text, flags)) names.insert(result->path().name());
        return names;
    }
    std::vector<std::string> ordered_names(const std::string& text) const {
        std::vector<std::string> names;
        for (const auto& result : results(text)) names.push_back(result->path().name());
        return names;
    }

    TempDir dir;
    std::shared_ptr<LocalFolder> folder;
    NotebookPtr notebook;
};

}  // namespace quenzo::testing
