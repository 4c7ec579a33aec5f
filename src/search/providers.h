#pragma once
// The search providers: one per query term, chosen by the term's keyword,
// plus the groups that join them (AND, OR) and the negation wrapper.
//
// Providers that answer from the index are cheap: they generate candidates.
// Providers that read page text are expensive: they only filter what the
// cheap ones found, and an AND group lets its cheapest member generate.
// Every provider offers three ways to be asked:
//   generate()       the matching pages of the whole notebook
//   filter(source)   the results of a stream that match, in stream order
//   checker()        a predicate over one result
// Each may raise the score of the results it passes. Streams are lazy: the
// work is done as results are taken.
//
// On the thread that takes the results (see pagesearch.h); content
// providers hand the reading and matching of page files to worker threads
// ahead of the results that need them.

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/regex.h"
#include "notebook/index/links.h"
#include "notebook/index/tags.h"
#include "parse/searchquery.h"
#include "search/content.h"
#include "search/results.h"

namespace quenzo {

class Notebook;
using NotebookPtr = std::shared_ptr<Notebook>;

inline constexpr int EXECUTION_PRIO_INDEX = 10;
inline constexpr int EXECUTION_PRIO_MIXED = 20;
inline constexpr int EXECUTION_PRIO_CONTENT = 30;
inline constexpr int EXECUTION_PRIO_OFFSET_NEGATE = 5;
inline constexpr int UI_CALLBACK_RATE_FOR_CONTENT = 5;
inline constexpr int UI_CALLBACK_RATE_INDEX = 20;
inline constexpr int SCORE_PAGENAME_TAG = 10;

// Thrown by the user-interface callback to stop a search; the result
// stream then ends quietly.
class SearchCancelledException : public std::exception {
public:
    const char* what() const noexcept override { return "Search cancelled"; }
};

// Called now and then during long searches: it may run pending events of
// the user interface and may throw SearchCancelledException.
using SearchUICallback = std::function<void()>;

// Calls the callback on every (rate + 1)-th count.
class UICallbackCounter {
public:
    UICallbackCounter(SearchUICallback callback, int rate) : callback_(std::move(callback)), rate_(rate) {}
    void count();

private:
    SearchUICallback callback_;
    int rate_;
    int counter_ = 0;
};

// A predicate over one result; it may raise the result's score.
using PageSearchChecker = std::function<bool(PageSearchResult&)>;

class PageSearchProvider {
public:
    PageSearchProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags,
                       SearchUICallback ui_callback = {});
    virtual ~PageSearchProvider() = default;
    PageSearchProvider(const PageSearchProvider&) = delete;
    PageSearchProvider& operator=(const PageSearchProvider&) = delete;

    // True when the provider honours a negated term itself; otherwise the
    // search wraps it in a NegateOperator.
    virtual bool supports_negate() const { return false; }
    // Lower runs first.
    virtual int execution_prio() const { return EXECUTION_PRIO_CONTENT; }
    // Text for the editor's find bar; none by default.
    static std::optional<std::string> get_find_string(const SearchQueryTerm&) { return std::nullopt; }

    // A fresh result (score 1) for every page row of the index, link
    // placeholders included, depth first.
    PageSearchStream walk_notebook() const;

    virtual PageSearchStream generate() = 0;
    virtual PageSearchStream filter(PageSearchStream source) = 0;
    virtual PageSearchChecker checker() = 0;

    // Whether the provider reads page files, and so gains from having the
    // results it will check announced ahead in batches.
    virtual bool reads_content() const { return false; }
    // Starts the file work for results that checker() or filter() will
    // see soon; they may still skip some of them.
    virtual void read_ahead(const std::vector<PageSearchResultPtr>& /*batch*/) {}

    const NotebookPtr& notebook() const { return notebook_; }
    // Empty for groups and the negation wrapper.
    const SearchQueryTerm& term() const { return term_; }
    SearchFlag flags() const { return flags_; }

protected:
    // For groups and the negation wrapper, which have no term.
    explicit PageSearchProvider(NotebookPtr notebook);

    // Views on the notebook's index.
    PagesView pages_view() const;
    LinksView links_view() const;
    TagsView tags_view() const;

    NotebookPtr notebook_;
    SearchQueryTerm term_;
    SearchFlag flags_;
    SearchUICallback ui_callback_;
};

using PageSearchProviderPtr = std::unique_ptr<PageSearchProvider>;

// Answers from the index: generate() finds the pages; filter() and
// checker() test against the set of generated names and add 1 per match.
class IndexedSearchProvider : public PageSearchProvider {
public:
    using PageSearchProvider::PageSearchProvider;
    int execution_prio() const override { return EXECUTION_PRIO_INDEX; }
    PageSearchStream filter(PageSearchStream source) override;
    PageSearchChecker checker() override;

protected:
    std::unordered_set<std::string> generated_names();
    // Drops the repeats of a page: a page comes once from one provider.
    static PageSearchStream unique_pages(PageSearchStream source);
};

// Reads page text: generate() filters all pages; filter() asks checker().
class ContentSearchProvider : public PageSearchProvider {
public:
    using PageSearchProvider::PageSearchProvider;
    static std::optional<std::string> get_find_string(const SearchQueryTerm& term) { return term.value; }
    PageSearchStream generate() override;
    PageSearchStream filter(PageSearchStream source) override;
    bool reads_content() const override { return true; }
};

// "name", "namespace", "section": the page-name pattern of the term; the
// latter two take the page and every page below it.
class PageNameProvider : public IndexedSearchProvider {
public:
    PageNameProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags, SearchUICallback ui_callback = {});
    bool supports_negate() const override { return true; }
    int execution_prio() const override { return EXECUTION_PRIO_INDEX + 1; }
    PageSearchStream generate() override;
    PageSearchStream filter(PageSearchStream source) override;
    PageSearchChecker checker() override;

private:
    bool check(PageSearchResult& result) const;
    PageSearchStream candidates(std::string word);

    std::optional<Regex> pattern_;
};

// "links" and "linksfrom": the pages that pages named like the term link
// to; "linksto": the pages that link to pages named like the term.
class LinksProvider : public IndexedSearchProvider {
public:
    LinksProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags, SearchUICallback ui_callback = {});
    int execution_prio() const override { return EXECUTION_PRIO_INDEX; }
    PageSearchStream generate() override;

private:
    PageSearchStream linked_pages();

    int direction_;
    PageNameProvider names_;
};

// "tag" (or a value written «@word@»): the pages with exactly that tag;
// "tags": the pages with a tag matching the tag pattern.
class TagsProvider : public IndexedSearchProvider {
public:
    TagsProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags, SearchUICallback ui_callback = {});
    static std::optional<std::string> get_find_string(const SearchQueryTerm& term);
    PageSearchStream generate() override;

private:
    PageSearchStream tagged_pages();

    std::optional<std::string> exact_tag_;
    std::optional<Regex> pattern_;
};

// "text" and "content": the term's pattern in the page text. The raw file
// text is searched first; only pages that match there are parsed, and the
// matches in the text of the parsed page add to the score.
class TextProvider : public ContentSearchProvider {
public:
    TextProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags, SearchUICallback ui_callback = {});
    bool supports_negate() const override { return true; }
    // Every page of the notebook is checked on the worker threads, which
    // hand back only the pages that pass, as results: the same results, in
    // the same order, as filtering the walk of the notebook.
    PageSearchStream generate() override;
    PageSearchChecker checker() override;
    void read_ahead(const std::vector<PageSearchResultPtr>& batch) override;

private:
    PageSearchStream scanned(std::unique_ptr<search::NotebookScan> scan);
    bool check(PageSearchResult& result);
    bool check_page(PageSearchResult& result);
    bool judge(PageSearchResult& result, const search::ContentScan& scan);

    // Shared with the worker threads that read ahead.
    std::shared_ptr<const Regex> pattern_;
    UICallbackCounter file_reads_;
    // Files are read ahead in chunks, one job per chunk; a result's
    // outcome is its place in its chunk.
    struct PendingScan {
        std::shared_future<std::vector<search::ContentScan>> chunk;
        std::size_t place;
    };
    std::unordered_map<std::uint64_t, PendingScan> scans_;
    // The outcome of every page without file.
    std::shared_future<std::vector<search::ContentScan>> no_text_;
    // Chunks not started yet are dropped once the provider goes (the
    // search ended or was cancelled): nobody takes them any more.
    std::shared_ptr<const void> wanted_ = std::make_shared<bool>();
};

// Members sorted by priority, cheapest first (stable).
class GroupProvider : public PageSearchProvider {
public:
    GroupProvider(NotebookPtr notebook, std::vector<PageSearchProviderPtr> members);
    int execution_prio() const override { return prio_; }
    bool reads_content() const override;
    void read_ahead(const std::vector<PageSearchResultPtr>& batch) override;
    const std::vector<PageSearchProviderPtr>& members() const { return members_; }

protected:
    std::vector<PageSearchProviderPtr> members_;
    int prio_;
};

class AndGroup : public GroupProvider {
public:
    using GroupProvider::GroupProvider;
    PageSearchStream generate() override;
    PageSearchStream filter(PageSearchStream source) override;
    PageSearchChecker checker() override;
};

class OrGroup : public GroupProvider {
public:
    using GroupProvider::GroupProvider;
    PageSearchStream generate() override;
    PageSearchStream filter(PageSearchStream source) override;
    PageSearchChecker checker() override;

private:
    PageSearchStream ask_all(PageSearchStream source, std::vector<PageSearchProvider*> askers);
};

// Inverts one provider: what it passes is left out, what it leaves out is
// passed.
class NegateOperator : public PageSearchProvider {
public:
    explicit NegateOperator(PageSearchProviderPtr inner);
    int execution_prio() const override { return inner_->execution_prio() + EXECUTION_PRIO_OFFSET_NEGATE; }
    PageSearchStream generate() override;
    PageSearchStream filter(PageSearchStream source) override;
    PageSearchChecker checker() override;
    bool reads_content() const override { return inner_->reads_content(); }
    void read_ahead(const std::vector<PageSearchResultPtr>& batch) override { inner_->read_ahead(batch); }
    const PageSearchProvider& inner() const { return *inner_; }

private:
    PageSearchProviderPtr inner_;
};

namespace search {

// Takes results from the source ahead of the consumer, in batches, and
// announces each batch to the readers (see read_ahead). Without readers
// the source passes unchanged.
PageSearchStream with_read_ahead(PageSearchStream source, std::vector<PageSearchProvider*> readers);

}  // namespace search

}  // namespace quenzo
