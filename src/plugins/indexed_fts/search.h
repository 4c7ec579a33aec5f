#pragma once
// The reading side of the full-text index: the search keywords "text" and
// "content" answered from the term vocabulary of the FTS5 table instead of
// a scan of every page file.
//
// A term's value becomes a GLOB pattern over indexed terms (see
// fts_search_pattern). Word mode looks the pattern up and scores each page
// by its matching term occurrences. Phrase mode (a search flag set, the
// "=" operator, whitespace in the value, or a character the tokenizer
// splits terms at) looks up only the longest piece of the pattern between
// such characters and lets the content check of the plain-text provider
// keep the candidates that really hold the term; only those page files are
// read. A value without any piece the index holds is checked in every page.
//
// On the index's connection, or on a worker thread's own (reading_db()).

#include <optional>
#include <string>
#include <vector>

#include "pluginframework/plugin.h"
#include "search/pagesearch.h"
#include "search/providers.h"

namespace quenzo {

// The GLOB pattern of a term over indexed terms, or nullopt when the term
// has none (nothing but "*" and blanks): the lower-cased value with blanks
// stripped; without "*" and without the whole-word flag, "*" is put at
// each end that the user did not mark with a blank. With
// `remove_diacritics` the pattern is folded like the indexed terms.
std::optional<std::string> fts_search_pattern(const SearchQueryTerm& term, SearchFlag flags,
                                              bool remove_diacritics = false);

// Lower case without diacritics, as the tokenizer folds terms with
// diacritics removal on.
std::string fts_fold_diacritics(std::string_view text);

// Pages whose indexed terms match a pattern ("*" any run of characters,
// every other character literal), with the number of matching term
// occurrences. One query over the vocabulary, whatever the notebook's size.
struct FTSMatch {
    PageRow row;
    int instances = 0;
};
std::vector<FTSMatch> fts_lookup(sqlite::Database& db, const std::string& pattern);

class FTSSearchProvider : public IndexedSearchProvider {
public:
    FTSSearchProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags, SearchUICallback ui_callback = {});
    static std::optional<std::string> get_find_string(const SearchQueryTerm& term) { return term.value; }

    // Mixed (index lookup, then page files) in phrase mode.
    int execution_prio() const override;
    PageSearchStream generate() override;

    bool phrase_mode() const { return phrase_mode_; }
    const std::optional<std::string>& pattern() const { return pattern_; }

private:
    PageSearchStream word_results();
    PageSearchStream phrase_results();

    bool phrase_mode_;
    std::optional<std::string> pattern_;
    // The extra term characters the tables were built with.
    std::string tokenchars_;
};

class IndexedFTSPlugin;

// Makes FTSSearchProvider answer "text" and "content" ("any" and
// "contentorname" expand to them).
class FTSSearchExtension : public PageSearchExtension {
public:
    using plugin_type = IndexedFTSPlugin;
    FTSSearchExtension(IndexedFTSPlugin& plugin, PageSearch& page_search);
};

}  // namespace quenzo
