#include "main/commands/search.h"

#include <algorithm>
#include <iostream>

#include "base/log.h"
#include "base/strings.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "search/pagesearch.h"

namespace quenzo {

namespace {

const Logger search_log("quenzo.main");

// Whether a search for the query reads the text of every page: a term of
// a keyword that searches the text, at the top, not negated.
bool reads_every_page(const SearchQuery& query) {
    if (query.negate) return false;
    return std::any_of(query.terms.begin(), query.terms.end(), [](const SearchQueryMember& member) {
        const auto* term = std::get_if<SearchQueryTerm>(&member);
        static const std::vector<std::string_view> text_keywords{PageSearch::DEFAULT_KEYWORD, "text", "content",
                                                                 "contentorname"};
        return term && !term->negate &&
               std::find(text_keywords.begin(), text_keywords.end(), term->keyword) != text_keywords.end();
    });
}

// All results first: a later repeat of a page may still raise the score
// of the one taken. Ends early once `files` saw a change: the results
// are then thrown away.
std::vector<PageSearchResultPtr> search_all(PageSearch& search, const SearchQuery& query,
                                            const SplitFilesCheck* files) {
    std::vector<PageSearchResultPtr> results;
    auto stream = search.search_pages(query);
    while (auto result = stream.next()) {
        if (files && files->differs()) break;
        results.push_back(std::move(*result));
    }
    return results;
}

}  // namespace

const std::vector<std::string>& SearchCommand::arguments() const {
    static const std::vector<std::string> names{"NOTEBOOK", "QUERY"};
    return names;
}

const std::vector<OptionSpec>& SearchCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"scores", 's', "also print scores of search results"},
        {"whole-word", 'w', "match whole words only"},
        {"match-case", 'c', "match case sensitive"},
        {"sorted", '\0', "sort results"},
    };
    return table;
}

int SearchCommand::run() {
    const std::string text = get_arguments()[1].value_or("");
    // The index is checked below, with the search where it can.
    auto [notebook, link] = build_notebook(false);
    SearchFlag flags;
    if (has_option("whole-word")) flags |= SearchFlag::WHOLE_WORD;
    if (has_option("match-case")) flags |= SearchFlag::CASE_SENSITIVE;
    if (strip(text).empty()) throw Error("Empty query");
    search_log.info("Searching for: %s", text);

    PageSearch search(notebook);
    const SearchQuery query = search.parse_page_search_query(text, flags);
    const std::shared_ptr<Index>& index = notebook->index();
    // A search that reads the text of every page opens every page file:
    // the index check takes their times from there rather than walking the
    // notebook for them first. When it then finds a change, the index is
    // brought up to date and the search runs again, as it would have run
    // on the index checked first.
    bool split = false;
    if (index && reads_every_page(query))
        update_index_to_read([&] { split = index->start_split_check(); });
    else if (index)
        update_index_to_read([&] { index->check_and_update(); });
    std::vector<PageSearchResultPtr> results = search_all(search, query, split ? index->split_check().get() : nullptr);
    // A change found on the way cut the search short: it runs again, on
    // the index brought up to date or, failing that, as it is.
    bool again = true;
    if (split) update_index_to_read([&] { again = !index->end_split_check(); });
    if (split && again) results = search_all(search, query, nullptr);

    const bool scores = has_option("scores");
    if (has_option("sorted")) {
        if (scores)
            std::stable_sort(results.begin(), results.end(),
                             [](const auto& a, const auto& b) { return a->search_score > b->search_score; });
        else
            std::sort(results.begin(), results.end(),
                      [](const auto& a, const auto& b) { return a->path().name() < b->path().name(); });
    }
    for (const auto& result : results) {
        if (scores) std::cout << result->search_score << '\t';
        std::cout << result->path().name() << '\n';
    }
    std::cout << std::flush;
    return 0;
}

}  // namespace quenzo
