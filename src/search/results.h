#pragma once
// One hit of a page search, and the lazy streams that carry hits between
// the search providers.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "notebook/index/pages.h"
#include "notebook/page.h"
#include "notebook/path.h"
#include "notebook/steps.h"

namespace quenzo {

class Notebook;

class PageSearchResult {
public:
    explicit PageSearchResult(Path path, int score = 1);
    // A row of the index: what it tells about the page (has a file, is a
    // placeholder) spares the content check a lookup.
    explicit PageSearchResult(const PageIndexRecord& record, int score = 1);

    const Path& path() const { return path_; }
    const std::optional<PageIndexRecord>& record() const { return record_; }

    int search_score = 1;
    // Absent until the first snippet is added.
    std::optional<std::vector<std::string>> search_snippets;

    // The page from the notebook, kept until drop_page().
    const PagePtr& get_page(Notebook& notebook);
    // The page if get_page() was called and it is still kept.
    const PagePtr& cached_page() const { return page_; }
    void drop_page() { page_.reset(); }

    void add_search_snippet(std::string snippet, int score = 1);

    // Unique within the process: identifies the result in work handed to
    // other threads, where an address could be reused.
    std::uint64_t serial() const { return serial_; }

private:
    Path path_;
    std::optional<PageIndexRecord> record_;
    PagePtr page_;
    std::uint64_t serial_;
};

using PageSearchResultPtr = std::shared_ptr<PageSearchResult>;
// Lazy: every provider does its work as results are taken.
using PageSearchStream = Generator<PageSearchResultPtr>;

namespace search {

// Up to n items of a stream; fewer only when it has ended.
template <class T>
std::vector<T> take_up_to(Generator<T>& stream, std::size_t n) {
    std::vector<T> items;
    items.reserve(n);
    while (items.size() < n) {
        auto item = stream.next();
        if (!item) break;
        items.push_back(std::move(*item));
    }
    return items;
}

// Where two results for one page meet, the higher score stands in the one
// that is kept.
void keep_higher_score(PageSearchResult& kept, const PageSearchResult& other);

// The first result of every page a stream passes, by page name. The name
// is viewed in the result kept, never copied: a search may pass most pages
// of a notebook, and copies of their names cost more than the rest of it.
class FirstResults {
public:
    // Whether `result` is the first of its page; a repeat changes nothing.
    bool first(const PageSearchResultPtr& result) { return earlier(result) == nullptr; }
    // The same, but a repeat lifts the first one's score to its own where
    // that is higher (keep_higher_score).
    bool first_or_merge(const PageSearchResultPtr& result);
    // Whether an earlier result of the page is kept, which then takes the
    // higher score of the two; keeps nothing. For a stream that passes each
    // page once, held against the streams before it.
    bool merged(const PageSearchResult& result);

private:
    // The result kept for the page, or null when there is none yet and
    // `result` is kept now.
    PageSearchResult* earlier(const PageSearchResultPtr& result);

    std::unordered_map<std::string_view, PageSearchResultPtr> kept_;
};

}  // namespace search

}  // namespace quenzo
