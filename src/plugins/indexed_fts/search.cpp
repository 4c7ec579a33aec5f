#include "plugins/indexed_fts/search.h"

#include <glib.h>

#include <algorithm>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "plugins/indexed_fts/indexed_fts.h"
#include "plugins/indexed_fts/indexer.h"

namespace quenzo {

namespace {

// Above every byte that begins a UTF-8 character: the upper bound of a
// pattern without literal start.
const std::string ABOVE_ALL_TERMS = "\xF5";

bool has_whitespace(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return g_ascii_isspace(c); });
}

// A pattern as GLOB reads it, and the range of terms it can match: terms
// begin with the literal text before the first "*".
struct GlobPattern {
    std::string glob;
    std::string lower;
    std::string upper;
    bool exact = true;
};

GlobPattern to_glob(const std::string& pattern) {
    GlobPattern result;
    bool in_prefix = true;
    for (char c : pattern) {
        if (c == '*') {
            result.glob += c;
            result.exact = false;
            in_prefix = false;
            continue;
        }
        // Only "*" is a wildcard: GLOB's other specials match themselves.
        if (c == '?' || c == '[' || c == ']')
            result.glob += std::string("[") + c + "]";
        else
            result.glob += c;
        if (in_prefix) result.lower += c;
    }
    if (result.lower.empty()) {
        result.upper = ABOVE_ALL_TERMS;
    } else {
        // Terms are ordered by their bytes; the last byte of a UTF-8 text
        // is never 0xFF, so it can be raised.
        result.upper = result.lower;
        result.upper.back() = static_cast<char>(static_cast<unsigned char>(result.upper.back()) + 1);
    }
    return result;
}

// The vocabulary by term (one row per distinct term) lives in the
// connection's temporary schema: it reads the FTS index, so it needs no
// storage and no upkeep.
void ensure_terms_table(sqlite::Database& db) {
    db.execute("CREATE VIRTUAL TABLE IF NOT EXISTS temp.pages_fts_terms USING fts5vocab(main, pages_fts, row)");
}

const std::string& lookup_sql(bool exact) {
    // Matching terms are found in the per-term vocabulary first, then
    // their occurrences: GLOB over every occurrence would read them all.
    static const std::string exact_sql = format(
        "SELECT %s, count(*) FROM pages_ftsv AS v JOIN keys_pages_fts AS k ON k.fts_id = v.doc "
        "JOIN pages ON pages.id = k.page_id WHERE v.term = ?1 GROUP BY pages.name",
        index_pages::page_row_columns("pages"));
    static const std::string glob_sql = format(
        "SELECT %s, count(*) FROM pages_ftsv AS v JOIN keys_pages_fts AS k ON k.fts_id = v.doc "
        "JOIN pages ON pages.id = k.page_id WHERE v.term IN "
        "(SELECT term FROM temp.pages_fts_terms WHERE term GLOB ?1 AND term >= ?2 AND term < ?3) "
        "GROUP BY pages.name",
        index_pages::page_row_columns("pages"));
    return exact ? exact_sql : glob_sql;
}

PageSearchStream results_of(std::vector<FTSMatch> matches, std::optional<int> score) {
    for (const FTSMatch& match : matches)
        co_yield std::make_shared<PageSearchResult>(PageIndexRecord(match.row), score.value_or(match.instances));
}

}  // namespace

std::string fts_fold_diacritics(std::string_view text) {
    const std::string lower = utf8_lower(text);
    GCharPtr decomposed(g_utf8_normalize(lower.c_str(), static_cast<gssize>(lower.size()), G_NORMALIZE_NFD));
    if (!decomposed) return lower;  // no valid UTF-8: left as it is
    std::string bare;
    for (const char* p = decomposed.get(); *p; p = g_utf8_next_char(p)) {
        if (g_unichar_ismark(g_utf8_get_char(p))) continue;
        bare.append(p, g_utf8_next_char(p) - p);
    }
    GCharPtr composed(g_utf8_normalize(bare.c_str(), static_cast<gssize>(bare.size()), G_NORMALIZE_NFC));
    return composed ? std::string(composed.get()) : bare;
}

std::optional<std::string> fts_search_pattern(const SearchQueryTerm& term, SearchFlag flags, bool remove_diacritics) {
    std::string pattern = strip(utf8_lower(term.value));
    if (strip(pattern, std::string(kWhitespace) + "*").empty()) return std::nullopt;
    if (pattern.find('*') == std::string::npos && !flags.has(SearchFlag::WHOLE_WORD)) {
        // A blank typed before or after the word anchors it there.
        const bool open_start = term.value.empty() || !g_ascii_isspace(term.value.front());
        const bool open_end = term.value.empty() || !g_ascii_isspace(term.value.back());
        pattern = (open_start ? "*" : "") + pattern + (open_end ? "*" : "");
    }
    pattern = strip(pattern);
    if (remove_diacritics) pattern = fts_fold_diacritics(pattern);
    return pattern;
}

std::vector<FTSMatch> fts_lookup(sqlite::Database& db, const std::string& pattern) {
    const GlobPattern glob = to_glob(pattern);
    if (!glob.exact) ensure_terms_table(db);
    auto stmt = db.prepare(lookup_sql(glob.exact));
    if (glob.exact)
        stmt.bind_all(pattern);
    else
        stmt.bind_all(glob.glob, glob.lower, glob.upper);
    std::vector<FTSMatch> matches;
    while (stmt.step()) matches.push_back({index_pages::read_page_row(stmt), stmt.get<int>(9)});
    return matches;
}

// ---------------------------------------------------------------- FTSSearchProvider

FTSSearchProvider::FTSSearchProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags,
                                     SearchUICallback ui_callback)
    : IndexedSearchProvider(std::move(notebook), std::move(term), flags, std::move(ui_callback)) {
    phrase_mode_ = !flags_.empty() || term_.kw_operator == OPERATOR_EQUAL || has_whitespace(term_.value);
    // Folded as the tables were built, whatever the preferences say now.
    const auto built = FTSConfiguration::from_json(notebook_->index()->get_property(FTSIndexer::PLUGIN_CONFIG_KEY));
    pattern_ = fts_search_pattern(term_, flags_, built && built->remove_diacritics);
}

int FTSSearchProvider::execution_prio() const { return phrase_mode_ ? EXECUTION_PRIO_MIXED : EXECUTION_PRIO_INDEX; }

PageSearchStream FTSSearchProvider::generate() {
    if (!pattern_) return {};
    return phrase_mode_ ? phrase_results() : word_results();
}

PageSearchStream FTSSearchProvider::word_results() {
    return results_of(fts_lookup(notebook_->index()->db(), *pattern_), std::nullopt);
}

PageSearchStream FTSSearchProvider::phrase_results() {
    // The longest piece narrows best; of equally long ones the last.
    const std::vector<std::string> pieces = split_whitespace(*pattern_);
    std::size_t longest = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i)
        if (utf8_length(pieces[i]) >= utf8_length(pieces[longest])) longest = i;
    auto candidates = results_of(fts_lookup(notebook_->index()->db(), pieces.at(longest)), 0);
    // The check asks whether the term is there; a negated term is negated
    // around this provider.
    TextProvider content(notebook_, term_.copy({.negate = false}), flags_, ui_callback_);
    auto results = content.filter(std::move(candidates));
    while (auto result = results.next()) co_yield std::move(*result);
}

// ---------------------------------------------------------------- FTSSearchExtension

FTSSearchExtension::FTSSearchExtension(IndexedFTSPlugin& plugin, PageSearch& page_search)
    : PageSearchExtension(plugin, page_search) {
    const auto provider = PageSearchProviderClass::of<FTSSearchProvider>("FTSSearchProvider");
    for (const char* keyword : {"text", "content"}) add_keyword(keyword, {provider, {}, std::nullopt});
}

}  // namespace quenzo
