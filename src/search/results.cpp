/*
 * Holds page hits and folds repeated hits for one page into the first. A hit loads its page on
 * demand and gains score as snippets are added. FirstResults keeps the first hit per page name; a
 * later hit either changes nothing or raises the kept score to its own through keep_higher_score.
 */
#include "search/results.h"

#include <algorithm>

#include "notebook/notebook.h"

namespace quenzo {

namespace {

std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

}  // namespace

PageSearchResult::PageSearchResult(Path path, int score)
    : search_score(score), path_(std::move(path)), serial_(next_serial()) {}

PageSearchResult::PageSearchResult(const PageIndexRecord& record, int score)
    : search_score(score), path_(record.name()), record_(record), serial_(next_serial()) {}

const PagePtr& PageSearchResult::get_page(Notebook& notebook) {
    if (!page_) page_ = notebook.get_page(path_);
    return page_;
}

// Scores add up here, unlike in keep_higher_score: a hit of score 1 given a snippet of score 2
// stands at 3.
void PageSearchResult::add_search_snippet(std::string snippet, int score) {
    if (!search_snippets) search_snippets.emplace();
    search_snippets->push_back(std::move(snippet));
    search_score += score;
}

namespace search {

void keep_higher_score(PageSearchResult& kept, const PageSearchResult& other) {
    kept.search_score = std::max(kept.search_score, other.search_score);
}

// try_emplace leaves the map alone when the name is already there, so a repeat does not replace
// the result whose name the key views.
PageSearchResult* FirstResults::earlier(const PageSearchResultPtr& result) {
    // The key views the name of the result that the entry holds.
    auto [entry, fresh] = kept_.try_emplace(result->path().name(), result);
    return fresh ? nullptr : entry->second.get();
}

bool FirstResults::merged(const PageSearchResult& result) {
    const auto found = kept_.find(result.path().name());
    if (found == kept_.end()) return false;
    keep_higher_score(*found->second, result);
    return true;
}

bool FirstResults::first_or_merge(const PageSearchResultPtr& result) {
    PageSearchResult* first = earlier(result);
    if (first) keep_higher_score(*first, *result);
    return first == nullptr;
}

}  // namespace search

}  // namespace quenzo
