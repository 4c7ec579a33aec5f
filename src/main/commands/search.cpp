#include "main/commands/search.h"

#include <algorithm>
#include <iostream>

#include "base/log.h"
#include "base/strings.h"
#include "notebook/notebook.h"
#include "search/pagesearch.h"

namespace quenzo {

namespace {
const Logger search_log("quenzo.main");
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
    auto [notebook, link] = build_notebook();
    SearchFlag flags;
    if (has_option("whole-word")) flags |= SearchFlag::WHOLE_WORD;
    if (has_option("match-case")) flags |= SearchFlag::CASE_SENSITIVE;
    if (strip(text).empty()) throw Error("Empty query");
    search_log.info("Searching for: %s", text);

    PageSearch search(notebook);
    auto stream = search.search_pages(search.parse_page_search_query(text, flags));
    // All results first: a later repeat of a page may still raise the score
    // of the one taken.
    std::vector<PageSearchResultPtr> results;
    while (auto result = stream.next()) results.push_back(std::move(*result));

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
