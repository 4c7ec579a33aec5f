#pragma once
// Page search: runs a query of the search query language over one notebook
// and yields the matching pages with a score.
//
//   PageSearch search(notebook);
//   SearchQuery query = search.parse_page_search_query("tag:todo report");
//   auto results = search.search_pages(query);
//   while (auto result = results.next()) show((*result)->path(), (*result)->search_score);
//
// Each term goes to the provider of its keyword (see providers.h); a plain
// word stands for "any": a page whose name matches, or that has a matching
// tag, or that a page with a matching name links to, or whose text holds
// the word. A page comes at most once per search; where two results for
// one page meet, the higher score stands. Results come unsorted, in the
// order the providers produce them: sorting is the caller's business.
//
// Plugins extend a search with a PageSearchExtension that adds or replaces
// keywords of this search's own keyword table.
//
// Made and extended on the main thread. The results may be taken on a
// worker thread that has its own connection to the index bound
// (notebook/index/reader.h): the providers then read the index through it
// and page files from disk, never the notebook's pages, and the
// user-interface callback is called on that thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regex.h"
#include "parse/searchquery.h"
#include "pluginframework/extensions.h"
#include "search/findquery.h"
#include "search/providers.h"
#include "search/results.h"

namespace quenzo {

class PluginManagerClass;

// A provider class as keyword tables name it: how to make one for a term,
// and the class-level find string of a term.
struct PageSearchProviderClass {
    using Factory =
        std::function<PageSearchProviderPtr(NotebookPtr, const SearchQueryTerm&, SearchFlag, SearchUICallback)>;
    using FindString = std::function<std::optional<std::string>(const SearchQueryTerm&)>;

    std::string name;
    Factory create;
    FindString get_find_string;  // empty: none

    // T is constructible from (notebook, term, flags, ui_callback) and
    // has a static get_find_string(term).
    template <class T>
    static PageSearchProviderClass of(std::string name) {
        return {std::move(name),
                [](NotebookPtr notebook, const SearchQueryTerm& term, SearchFlag flags,
                   SearchUICallback ui_callback) -> PageSearchProviderPtr {
                    return std::make_unique<T>(std::move(notebook), term, flags, std::move(ui_callback));
                },
                &T::get_find_string};
    }
};

// What a keyword means to page search: a provider, or the keywords that a
// term of it stands for; and optionally the pattern of words that get the
// keyword without writing it.
struct PageSearchKeywordAttributes {
    std::optional<PageSearchProviderClass> provider{};
    std::vector<std::string> expand_terms{};
    std::optional<Regex> implicit_match{};
};

// In order: the order decides which implicit keyword wins.
using PageSearchKeywordTable = std::vector<std::pair<std::string, PageSearchKeywordAttributes>>;

// The keywords of every page search before extensions change them.
const PageSearchKeywordTable& default_page_search_keywords();

class PageSearch : public Extendable {
public:
    static constexpr std::string_view DEFAULT_KEYWORD = "any";

    // Error "This notebook has no index" for a notebook without index.
    // The extensions of the enabled plugins attach here.
    explicit PageSearch(NotebookPtr notebook, SearchUICallback ui_callback = {});
    PageSearch(NotebookPtr notebook, SearchUICallback ui_callback, PluginManagerClass& plugins);
    ~PageSearch() override;

    const NotebookPtr& notebook() const { return notebook_; }

    // This search's own copy: extensions change it for this search only.
    PageSearchKeywordTable KEYWORDS;
    const PageSearchKeywordAttributes* find_keyword(std::string_view keyword) const;

    // The query of a text with this search's keywords and the default
    // keyword "any"; the flags become the query's own.
    SearchQuery parse_page_search_query(std::string_view text, SearchFlag flags = {}) const;

    // Lazy: the query is compiled when the first result is taken. A
    // SearchCancelledException from the callback ends the stream quietly.
    // An empty query finds nothing.
    PageSearchStream search_pages(SearchQuery query);

    // The editor's find request for the positive text and tag terms of
    // the query, joined by "|", with the query's flags; none when the
    // query has no such term.
    std::optional<FindQuery> find_query_from_search_query(const SearchQuery& query) const;

    std::string extendable_description() const override { return "PageSearch"; }

private:
    PageSearchProviderPtr compile(const SearchQuery& query, SearchFlag flags) const;
    PageSearchProviderPtr compile_term(const SearchQueryTerm& term, SearchFlag flags) const;
    void collect_find_strings(const SearchQuery& query, std::vector<std::string>& strings) const;

    NotebookPtr notebook_;
    SearchUICallback ui_callback_;
    UICallbackCounter results_;
};

// Base of the plugin extensions of a page search.
class PageSearchExtension : public ExtensionBase {
public:
    using extended_type = PageSearch;
    PageSearchExtension(PluginClass& plugin, PageSearch& page_search);

    PageSearch& page_search;

    // Replaces the keyword's entry by exactly these attributes, or adds it
    // at the end. Attributes without provider and without expand_terms are
    // a programming fault (std::invalid_argument).
    void add_keyword(const std::string& keyword, PageSearchKeywordAttributes attributes);
};

}  // namespace quenzo
