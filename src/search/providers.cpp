#include "search/providers.h"

#include <algorithm>
#include <compare>
#include <deque>
#include <functional>
#include <iterator>
#include <future>
#include <limits>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/strings.h"
#include "notebook/index/base.h"
#include "notebook/index/index.h"
#include "notebook/index/pages.h"
#include "notebook/index/reader.h"
#include "notebook/notebook.h"
#include "base/workers.h"

namespace quenzo {

namespace {

const Logger providers_log("quenzo.search");

// Results taken ahead of the consumer per batch, and the fill level below
// which the next batch is taken: enough to keep every worker busy while
// the main thread judges what came back.
constexpr std::size_t READ_AHEAD_BATCH = 128;
constexpr std::size_t READ_AHEAD_LOW = 128;
// Files per job of the workers, at most.
constexpr std::size_t READ_CHUNK = 16;

// Candidates of page names and tags are narrowed in the index by this many
// rows at most.
constexpr int MAX_NAME_CANDIDATES = 100000;

// The longest run of word characters in a text; of equally long runs the
// last. Empty when there is none.
std::string longest_word(std::string_view text) {
    static const Regex word_re(R"(\w+)");
    std::string longest;
    std::size_t longest_length = 0;
    for (const auto& match : word_re.find_all(text)) {
        const std::size_t length = utf8_length(match.str());
        if (length >= longest_length) {
            longest = std::string(match.str());
            longest_length = length;
        }
    }
    return longest;
}

PageSearchStream results_of(std::vector<PageIndexRecord> records, int score) {
    for (const auto& record : records) co_yield std::make_shared<PageSearchResult>(record, score);
}

PageSearchStream walk_rows(PagesView pages) {
    auto walk = pages.walk();
    while (auto record = walk.next()) co_yield std::make_shared<PageSearchResult>(*record);
}

// A stream read by two: an inner filter takes the results through
// record_into(), and every result taken waits in `pending` until the
// other reader has dealt with it.
struct TeeStream {
    PageSearchStream source;
    std::deque<PageSearchResultPtr> pending;

    std::optional<PageSearchResultPtr> take() {
        auto result = source.next();
        if (result) pending.push_back(*result);
        return result;
    }
};

PageSearchStream record_into(std::shared_ptr<TeeStream> tee) {
    while (auto result = tee->take()) co_yield std::move(*result);
}

std::shared_future<std::vector<search::ContentScan>> ready_scans(std::vector<search::ContentScan> scans) {
    std::promise<std::vector<search::ContentScan>> promise;
    promise.set_value(std::move(scans));
    return promise.get_future().share();
}

}  // namespace

// --- Callback counting ------------------------------------------------------------------

void UICallbackCounter::count() {
    if (callback_ && counter_ == rate_) {
        counter_ = 0;
        callback_();
    } else {
        ++counter_;
    }
}

// --- PageSearchProvider -----------------------------------------------------------------

PageSearchProvider::PageSearchProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags,
                                       SearchUICallback ui_callback)
    : notebook_(std::move(notebook)), term_(std::move(term)), flags_(flags), ui_callback_(std::move(ui_callback)) {}

PageSearchProvider::PageSearchProvider(NotebookPtr notebook) : notebook_(std::move(notebook)) {}

PagesView PageSearchProvider::pages_view() const { return PagesView(reading_db(*notebook_->index())); }
LinksView PageSearchProvider::links_view() const { return LinksView(reading_db(*notebook_->index())); }
TagsView PageSearchProvider::tags_view() const { return TagsView(reading_db(*notebook_->index())); }

PageSearchStream PageSearchProvider::walk_notebook() const { return walk_rows(pages_view()); }

// --- IndexedSearchProvider --------------------------------------------------------------

std::unordered_set<std::string> IndexedSearchProvider::generated_names() {
    std::unordered_set<std::string> names;
    auto results = generate();
    while (auto result = results.next()) names.insert((*result)->path().name());
    return names;
}

PageSearchStream IndexedSearchProvider::filter(PageSearchStream source) {
    const auto names = generated_names();
    while (auto result = source.next()) {
        if (!names.contains((*result)->path().name())) continue;
        (*result)->search_score += 1;
        co_yield std::move(*result);
    }
}

PageSearchChecker IndexedSearchProvider::checker() {
    return [names = generated_names()](PageSearchResult& result) {
        if (!names.contains(result.path().name())) return false;
        result.search_score += 1;
        return true;
    };
}

PageSearchStream IndexedSearchProvider::unique_pages(PageSearchStream source) {
    search::FirstResults seen;
    while (auto result = source.next())
        if (seen.first(*result)) co_yield std::move(*result);
}

// --- ContentSearchProvider --------------------------------------------------------------

PageSearchStream ContentSearchProvider::generate() { return filter(walk_notebook()); }

PageSearchStream ContentSearchProvider::filter(PageSearchStream source) {
    auto check = checker();
    auto results = search::with_read_ahead(std::move(source), {this});
    while (auto result = results.next())
        if (check(**result)) co_yield std::move(*result);
}

// --- PageNameProvider -------------------------------------------------------------------

PageNameProvider::PageNameProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags,
                                   SearchUICallback ui_callback)
    : IndexedSearchProvider(std::move(notebook), std::move(term), flags, std::move(ui_callback)) {
    if (term_.keyword == "namespace" || term_.keyword == "section") {
        // Anchored at the top and ending at a name part: the page itself
        // and every page below it, never a sibling whose name only begins
        // the same way.
        const auto section = term_.copy({.value = "::" + strip(term_.value, ":") + ":"});
        pattern_ = search_query_pagename_term_to_regex(section, flags_);
    } else {
        pattern_ = search_query_pagename_term_to_regex(term_, flags_);
    }
}

bool PageNameProvider::check(PageSearchResult& result) const {
    if (!pattern_) return false;
    const bool found = pattern_->contains(result.path().name());
    if (term_.negate) return !found;
    if (found) result.search_score += SCORE_PAGENAME_TAG;
    return found;
}

PageSearchChecker PageNameProvider::checker() {
    return [this](PageSearchResult& result) { return check(result); };
}

PageSearchStream PageNameProvider::filter(PageSearchStream source) {
    while (auto result = source.next())
        if (check(**result)) co_yield std::move(*result);
}

PageSearchStream PageNameProvider::generate() {
    if (term_.negate) return filter(walk_notebook());
    std::string word = longest_word(term_.value);
    if (word.empty()) return {};
    return candidates(std::move(word));
}

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `name` may match a pattern that holds `lower_word` (in lower
// case, not empty) literally: it holds the word in some case of ASCII, or
// it has characters beyond ASCII, which a caseless match may take for
// letters of the word (the Kelvin sign for "k").
bool may_hold_word(std::string_view name, std::string_view lower_word) {
    for (std::size_t start = 0; start < name.size(); ++start) {
        const char c = name[start];
        if (static_cast<unsigned char>(c) >= 0x80) return true;
        if (ascii_lower(c) != lower_word[0] || name.size() - start < lower_word.size()) continue;
        std::size_t i = 1;
        while (i < lower_word.size() && ascii_lower(name[start + i]) == lower_word[i]) ++i;
        if (i == lower_word.size()) return true;
    }
    return false;
}

// The order in which the base-name lookup and the walks below its matches
// give the candidates of a page-name term, worked out for the candidates
// that pass the pattern alone. A page first comes below its highest part
// whose base name holds the word: that part's full name is the shortest,
// so the lookup lists it before the others. Among the pages below one
// such part the order is the walk's: each page before its children,
// siblings by sort key, then name.
class NameCandidateOrder {
public:
    explicit NameCandidateOrder(std::string_view word) : lowered_word_(utf8_lower(word)) {}

    // The length of the name up to its highest part whose lowered base
    // name holds the word; nullopt when no part does.
    std::optional<std::size_t> top(std::string_view name) {
        if (is_ascii(name)) {
            // The word holds no ":", so its first place in the whole name
            // lies in the highest part that holds it.
            lowered_.assign(name);
            for (char& c : lowered_)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            const std::size_t found = lowered_.find(lowered_word_);
            if (found == std::string::npos) return std::nullopt;
            return std::min(name.find(':', found), name.size());
        }
        std::size_t start = 0;
        while (start < name.size()) {
            std::size_t end = std::min(name.find(':', start), name.size());
            if (utf8_lower(name.substr(start, end - start)).find(lowered_word_) != std::string::npos) return end;
            start = end + 1;
        }
        return std::nullopt;
    }

    void add(std::string_view name, std::size_t top_size) {
        const std::string_view kept = names_.emplace_back(name);
        const std::string_view top = kept.substr(0, top_size);
        Entry entry{.name = kept,
                    .top = top,
                    .top_chars = utf8_length(top),
                    .top_key = &key_of(basename(top)),
                    .below_begin = parts_.size(),
                    .below_end = 0};
        for (std::size_t start = top_size + 1; start < kept.size() + 1;) {
            const std::size_t end = std::min(kept.find(':', start), kept.size());
            const std::string_view part = kept.substr(start, end - start);
            parts_.push_back({&key_of(part), part});
            start = end + 1;
        }
        entry.below_end = parts_.size();
        entries_.push_back(entry);
    }

    std::vector<std::string_view> sorted() {
        const auto below_less = [this](const Entry& a, const Entry& b) {
            return std::lexicographical_compare(
                parts_.begin() + a.below_begin, parts_.begin() + a.below_end, parts_.begin() + b.below_begin,
                parts_.begin() + b.below_end,
                [](const Part& x, const Part& y) { return std::tie(*x.key, x.name) < std::tie(*y.key, y.name); });
        };
        std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
            if (const auto by_top = std::tie(a.top_chars, *a.top_key, a.top) <=> std::tie(b.top_chars, *b.top_key, b.top);
                by_top != 0)
                return by_top < 0;
            return below_less(a, b);
        });
        std::vector<std::string_view> names;
        names.reserve(entries_.size());
        for (const Entry& entry : entries_) names.push_back(entry.name);
        return names;
    }

private:
    // A part of a name below its top: the part's sort key and text.
    struct Part {
        const std::string* key;
        std::string_view name;
    };
    struct Entry {
        std::string_view name;
        std::string_view top;
        std::size_t top_chars;
        const std::string* top_key;
        std::size_t below_begin, below_end;  // its parts in parts_
    };
    // Sort keys by text; looked up by views without making a string.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    static std::string_view basename(std::string_view name) {
        const std::size_t colon = name.rfind(':');
        return colon == std::string_view::npos ? name : name.substr(colon + 1);
    }

    const std::string& key_of(std::string_view part) {
        if (auto found = keys_.find(part); found != keys_.end()) return found->second;
        const std::string text(part);
        return keys_.emplace(text, index_pages::sort_key(text)).first->second;
    }

    std::string lowered_word_;
    std::string lowered_;  // reused for every ASCII name
    std::deque<std::string> names_;  // keeps its strings in place as it grows
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> keys_;
    std::vector<Part> parts_;
    std::vector<Entry> entries_;
};

}  // namespace

// What filter() passes of the candidates, without making a result for each
// one it would refuse: the pattern is tried on every name of the notebook
// in one pass, which costs less than reading the rows the lookup of the
// word and the walks below its matches would read.
PageSearchStream PageNameProvider::candidates(std::string word) {
    if (!pattern_) co_return;
    const PagesView pages = pages_view();
    // Past the lookup's limit only the pages below its first matches are
    // candidates: those whose top is one of them.
    std::optional<std::unordered_set<std::string>> looked_up;
    if (pages.n_all_pages() >= MAX_NAME_CANDIDATES) {
        looked_up.emplace();
        for (const auto& record : pages.match_all_pages(word, MAX_NAME_CANDIDATES)) looked_up->insert(record.name());
    }
    NameCandidateOrder order(word);
    RegexMatch match;  // storage reused for every name
    // The pattern matches the word literally (in any case when it ignores
    // case): a plain look passes over most names that cannot match at a
    // fraction of the pattern's cost.
    std::string lower_word;
    if (is_ascii(word)) std::transform(word.begin(), word.end(), std::back_inserter(lower_word), ascii_lower);
    pages.internal().for_each_name([&](std::string_view name) {
        if (!lower_word.empty() && !may_hold_word(name, lower_word)) return;
        // The pattern first: it holds the word (or more) and so lets fewer
        // names through.
        if (!pattern_->search(name, 0, Regex::Utf8::Check, match)) return;
        const auto top = order.top(name);
        if (!top) return;
        if (looked_up && !looked_up->contains(std::string(name.substr(0, *top)))) return;
        order.add(name, *top);
    });
    for (const std::string_view name : order.sorted())
        co_yield std::make_shared<PageSearchResult>(Path(name), 1 + SCORE_PAGENAME_TAG);
}

// --- LinksProvider ----------------------------------------------------------------------

LinksProvider::LinksProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags,
                             SearchUICallback ui_callback)
    : IndexedSearchProvider(notebook, term, flags, ui_callback),
      direction_(term.keyword == "linksto" ? LINK_DIR_BACKWARD : LINK_DIR_FORWARD),
      // A negated links term is negated once, by the wrapper around it.
      names_(notebook, term.copy({.negate = false}), flags, ui_callback) {}

PageSearchStream LinksProvider::generate() { return unique_pages(linked_pages()); }

PageSearchStream LinksProvider::linked_pages() {
    const LinksView links = links_view();
    auto named = names_.generate();
    while (auto page = named.next()) {
        for (const IndexLink& link : links.list_links((*page)->path(), direction_))
            co_yield std::make_shared<PageSearchResult>(direction_ == LINK_DIR_FORWARD ? link.target : link.source);
    }
}

// --- TagsProvider -----------------------------------------------------------------------

namespace {

bool is_exact_tag_term(const SearchQueryTerm& term) {
    static const Regex exact_tag_re(R"(@\w+@)");
    return term.keyword == "tag" || exact_tag_re.full_match(term.value).has_value();
}

}  // namespace

TagsProvider::TagsProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags, SearchUICallback ui_callback)
    : IndexedSearchProvider(std::move(notebook), std::move(term), flags, std::move(ui_callback)) {
    if (is_exact_tag_term(term_))
        exact_tag_ = strip(term_.value, "@");
    else
        pattern_ = search_query_tags_term_to_regex(term_, flags_);
}

std::optional<std::string> TagsProvider::get_find_string(const SearchQueryTerm& term) {
    if (is_exact_tag_term(term)) return "@" + strip(term.value, "@") + " ";
    return "@" + strip(term.value, "@");
}

PageSearchStream TagsProvider::generate() { return unique_pages(tagged_pages()); }

PageSearchStream TagsProvider::tagged_pages() {
    const TagsView tags = tags_view();
    if (exact_tag_) {
        std::vector<PageIndexRecord> pages;
        try {
            pages = tags.list_pages(*exact_tag_);
        } catch (const IndexNotFoundError&) {
            co_return;
        }
        for (const auto& page : pages) co_yield std::make_shared<PageSearchResult>(page, SCORE_PAGENAME_TAG);
        co_return;
    }
    if (!pattern_) co_return;
    const std::string word = longest_word(term_.value);
    if (word.empty()) co_return;
    for (const IndexTag& tag : tags.match_tags(word)) {
        if (!pattern_->contains(tag.name())) continue;
        auto pages = results_of(tags.list_pages(tag), SCORE_PAGENAME_TAG);
        while (auto page = pages.next()) co_yield std::move(*page);
    }
}

// --- TextProvider -----------------------------------------------------------------------

TextProvider::TextProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags, SearchUICallback ui_callback)
    : ContentSearchProvider(std::move(notebook), std::move(term), flags, std::move(ui_callback)),
      file_reads_(ui_callback_, UI_CALLBACK_RATE_FOR_CONTENT) {
    if (auto pattern = search_query_term_to_regex(term_, flags_))
        pattern_ = std::make_shared<const Regex>(std::move(*pattern));
}

PageSearchStream TextProvider::generate() {
    if (!pattern_) return {};
    // Started now rather than when the first result is taken: the workers
    // read while the members before this one in a group look up the index.
    // The index check under way, if any, takes the times of the files
    // read.
    const auto& index = notebook_->index();
    return scanned(std::make_unique<search::NotebookScan>(pages_view().internal().walk_names(), notebook_->layout(),
                                                          pattern_, term_.negate,
                                                          index ? index->split_check() : nullptr, ui_callback_));
}

PageSearchStream TextProvider::scanned(std::unique_ptr<search::NotebookScan> scan) {
    while (auto run = scan->next()) {
        // Every page counts for the callback, in order, passed or not.
        std::size_t counted = 0;
        for (auto& page : run->passed) {
            for (; counted <= page.place; ++counted) file_reads_.count();
            if (page.failure)
                providers_log.error("Exception searching content: %s\n%s", page.result->path().name(), *page.failure);
            else
                co_yield std::move(page.result);
        }
        for (; counted < run->size; ++counted) file_reads_.count();
    }
}

PageSearchChecker TextProvider::checker() {
    return [this](PageSearchResult& result) { return check(result); };
}

void TextProvider::read_ahead(const std::vector<PageSearchResultPtr>& batch) {
    if (!pattern_) return;
    std::shared_ptr<const FilesLayout> layout = notebook_->layout();
    std::vector<PageSearchResultPtr> to_read;
    for (const auto& result : batch) {
        if (scans_.contains(result->serial())) continue;
        // Content in memory is newer than the file: the checker reads it.
        // (Only a page the result holds is seen here: the notebook has no
        // look into its cache that makes no page, and making every page to
        // find the few open ones would cost more than the search.)
        if (result->cached_page() && result->cached_page()->peek_has_parsetree()) continue;
        if (result->record() && !result->record()->hascontent()) {
            if (!no_text_.valid()) no_text_ = ready_scans({search::ContentScan{}});
            scans_.emplace(result->serial(), PendingScan{no_text_, 0});
            continue;
        }
        to_read.push_back(result);
    }
    // A job per file would cost more in hand-over than many files take to
    // read; the chunks are still small enough to spread over every worker.
    auto& pool = WorkerPool::shared();
    const std::size_t chunk_size = std::clamp<std::size_t>(to_read.size() / (2 * pool.size()), 1, READ_CHUNK);
    for (std::size_t first = 0; first < to_read.size(); first += chunk_size) {
        std::vector<Path> paths;
        for (std::size_t i = first; i < std::min(first + chunk_size, to_read.size()); ++i)
            paths.push_back(to_read[i]->path());
        auto chunk = pool.submit(
                             [layout, paths, pattern = pattern_] {
                                 std::vector<search::ContentScan> scans;
                                 scans.reserve(paths.size());
                                 for (const Path& path : paths)
                                     scans.push_back(search::scan_page_file(*layout, path, *pattern));
                                 return scans;
                             },
                             wanted_)
                         .share();
        for (std::size_t i = 0; i < paths.size(); ++i) scans_.emplace(to_read[first + i]->serial(), PendingScan{chunk, i});
    }
}

bool TextProvider::check(PageSearchResult& result) {
    if (!pattern_) return false;
    try {
        if (auto found = scans_.find(result.serial()); found != scans_.end()) {
            const PendingScan pending = std::move(found->second);
            scans_.erase(found);
            return judge(result, get_meanwhile(pending.chunk, ui_callback_).at(pending.place));
        }
        // A search on a worker thread has no notebook pages to ask.
        if (std::this_thread::get_id() != notebook_->index()->owner_thread())
            return judge(result, search::scan_page_file(*notebook_->layout(), result.path(), *pattern_));
        return check_page(result);
    } catch (const SearchCancelledException&) {
        throw;
    } catch (...) {
        providers_log.error("Exception searching content: %s\n%s", result.path().name(),
                  describe_failure(std::current_exception()));
        return false;
    }
}

bool TextProvider::judge(PageSearchResult& result, const search::ContentScan& scan) {
    file_reads_.count();
    if (scan.outcome == search::ContentScan::Outcome::Failed)
        providers_log.error("Exception searching content: %s\n%s", result.path().name(), scan.failure);
    if (!search::passes(scan, term_.negate)) return false;
    result.search_score += scan.count;
    return true;
}

bool TextProvider::check_page(PageSearchResult& result) {
    const PagePtr& page = result.get_page(*notebook_);
    ParseTreePtr tree;
    if (page->peek_has_parsetree()) {
        tree = page->get_parsetree();
    } else {
        // The raw text decides whether the page is worth parsing; the
        // parse then reuses the text read here.
        auto text = page->peek_get_source();
        file_reads_.count();
        if (!text || !pattern_->contains(*text)) return term_.negate;
        tree = page->get_parsetree();
    }
    if (!tree) return term_.negate;
    const int count = search::count_matches(*tree, *pattern_);
    if (count > 0) result.search_score += count;
    return (count > 0) != term_.negate;
}

// --- Groups -----------------------------------------------------------------------------

GroupProvider::GroupProvider(NotebookPtr notebook, std::vector<PageSearchProviderPtr> members)
    : PageSearchProvider(std::move(notebook)), members_(std::move(members)), prio_(EXECUTION_PRIO_CONTENT) {
    std::stable_sort(members_.begin(), members_.end(), [](const auto& a, const auto& b) {
        return a->execution_prio() < b->execution_prio();
    });
    if (members_.empty()) return;
    const int lowest = members_.front()->execution_prio();
    const int highest = members_.back()->execution_prio();
    prio_ = lowest < EXECUTION_PRIO_CONTENT && highest >= EXECUTION_PRIO_CONTENT ? EXECUTION_PRIO_MIXED : highest;
}

bool GroupProvider::reads_content() const {
    return std::any_of(members_.begin(), members_.end(), [](const auto& m) { return m->reads_content(); });
}

void GroupProvider::read_ahead(const std::vector<PageSearchResultPtr>& batch) {
    for (const auto& member : members_)
        if (member->reads_content()) member->read_ahead(batch);
}

PageSearchStream AndGroup::generate() {
    if (members_.empty()) return {};
    PageSearchStream results = members_.front()->generate();
    for (std::size_t i = 1; i < members_.size(); ++i) results = members_[i]->filter(std::move(results));
    return results;
}

// A group without members (as "()" gives) matches nothing, whichever way
// it is asked.
PageSearchStream AndGroup::filter(PageSearchStream source) {
    if (members_.empty()) return {};
    for (const auto& member : members_) source = member->filter(std::move(source));
    return source;
}

PageSearchChecker AndGroup::checker() {
    if (members_.empty()) return [](PageSearchResult&) { return false; };
    std::vector<PageSearchChecker> checks;
    for (const auto& member : members_) checks.push_back(member->checker());
    return [checks = std::move(checks)](PageSearchResult& result) {
        return std::all_of(checks.begin(), checks.end(), [&](const auto& check) { return check(result); });
    };
}

// The index members first, then the others asked of every page; a page
// comes once, and where it comes again the higher score stands.
PageSearchStream OrGroup::generate() {
    std::vector<PageSearchStream> streams;
    std::vector<PageSearchProvider*> others;
    for (const auto& member : members_) {
        if (dynamic_cast<IndexedSearchProvider*>(member.get()))
            streams.push_back(member->generate());
        else
            others.push_back(member.get());
    }
    // A content member alone passes the pages of the walk that its checker
    // passes, in walk order, as its own generate() does, only faster.
    PageSearchStream walked;
    if (others.size() == 1 && dynamic_cast<ContentSearchProvider*>(others.front()))
        walked = others.front()->generate();
    else if (!others.empty())
        walked = ask_all(walk_notebook(), std::move(others));
    search::FirstResults seen;
    for (auto& results : streams)
        while (auto result = results.next())
            if (seen.first_or_merge(*result)) co_yield std::move(*result);
    // The walk passes each page once: its results are only held against
    // those of the index members, never kept.
    while (auto result = walked.next())
        if (!seen.merged(**result)) co_yield std::move(*result);
}

PageSearchStream OrGroup::filter(PageSearchStream source) {
    std::vector<PageSearchProvider*> askers;
    for (const auto& member : members_) askers.push_back(member.get());
    return ask_all(std::move(source), std::move(askers));
}

// Every result is asked of every member, so that each match adds to the
// score; a page seen before is not passed again.
PageSearchStream OrGroup::ask_all(PageSearchStream source, std::vector<PageSearchProvider*> askers) {
    search::FirstResults seen;
    std::vector<PageSearchChecker> checks;
    std::vector<PageSearchProvider*> readers;
    for (auto* asker : askers) {
        checks.push_back(asker->checker());
        if (asker->reads_content()) readers.push_back(asker);
    }
    auto results = search::with_read_ahead(std::move(source), std::move(readers));
    while (auto result = results.next()) {
        bool matched = false;
        for (const auto& check : checks)
            if (check(**result)) matched = true;
        if (matched && seen.first_or_merge(*result)) co_yield std::move(*result);
    }
}

PageSearchChecker OrGroup::checker() {
    std::vector<PageSearchChecker> checks;
    for (const auto& member : members_) checks.push_back(member->checker());
    return [checks = std::move(checks)](PageSearchResult& result) {
        return std::any_of(checks.begin(), checks.end(), [&](const auto& check) { return check(result); });
    };
}

// --- NegateOperator ---------------------------------------------------------------------

NegateOperator::NegateOperator(PageSearchProviderPtr inner)
    : PageSearchProvider(inner->notebook()), inner_(std::move(inner)) {}

PageSearchStream NegateOperator::generate() { return filter(walk_notebook()); }

// The inner filter sees a copy of the stream; every result it lets through
// is one to leave out. Filters keep the order of their source, so whatever
// was passed before such a result is what the inner filter refused.
PageSearchStream NegateOperator::filter(PageSearchStream source) {
    auto tee = std::make_shared<TeeStream>(TeeStream{std::move(source), {}});
    auto& pending = tee->pending;
    auto matched = inner_->filter(record_into(tee));
    while (auto match = matched.next()) {
        while (!pending.empty() && pending.front() != *match) {
            auto refused = std::move(pending.front());
            pending.pop_front();
            co_yield std::move(refused);
        }
        if (!pending.empty()) pending.pop_front();
    }
    while (!pending.empty()) {
        auto refused = std::move(pending.front());
        pending.pop_front();
        co_yield std::move(refused);
    }
    // What the inner filter did not even look at, it did not pass.
    while (auto rest = tee->source.next()) co_yield std::move(*rest);
}

PageSearchChecker NegateOperator::checker() {
    return [check = inner_->checker()](PageSearchResult& result) { return !check(result); };
}

// --- Read-ahead -------------------------------------------------------------------------

namespace search {

PageSearchStream with_read_ahead(PageSearchStream source, std::vector<PageSearchProvider*> readers) {
    if (readers.empty()) {
        while (auto result = source.next()) co_yield std::move(*result);
        co_return;
    }
    std::deque<PageSearchResultPtr> window;
    bool ended = false;
    for (;;) {
        if (!ended && window.size() <= READ_AHEAD_LOW) {
            std::vector<PageSearchResultPtr> batch = search::take_up_to(source, READ_AHEAD_BATCH);
            ended = batch.size() < READ_AHEAD_BATCH;
            if (!batch.empty())
                for (auto* reader : readers) reader->read_ahead(batch);
            window.insert(window.end(), batch.begin(), batch.end());
        }
        if (window.empty()) co_return;
        auto next = std::move(window.front());
        window.pop_front();
        co_yield std::move(next);
    }
}

}  // namespace search

}  // namespace quenzo
