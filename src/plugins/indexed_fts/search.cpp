#include "plugins/indexed_fts/search.h"

#include <glib.h>

#include <algorithm>
#include <unordered_map>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "notebook/index/index.h"
#include "notebook/index/reader.h"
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

// Whether the tokenizer keeps a character inside a term: letters, digits,
// private-use characters and the configured extra characters.
bool is_token_char(gunichar c, std::string_view tokenchars) {
    if (g_unichar_isalnum(c) || g_unichar_ismark(c) || g_unichar_type(c) == G_UNICODE_PRIVATE_USE) return true;
    char buffer[8];
    const std::string_view encoded(buffer, static_cast<std::size_t>(g_unichar_to_utf8(c, buffer)));
    return tokenchars.find(encoded) != std::string_view::npos;
}

// The pattern's pieces between whitespace and characters the tokenizer
// splits terms at ("*" stays a wildcard); pieces of "*" alone are left out.
// A word like "well-known" is indexed as the terms "well" and "known".
std::vector<std::string> term_pieces(const std::string& pattern, std::string_view tokenchars) {
    std::vector<std::string> pieces;
    std::string piece;
    auto end_piece = [&] {
        if (piece.find_first_not_of('*') != std::string::npos) pieces.push_back(piece);
        piece.clear();
    };
    if (!g_utf8_validate(pattern.data(), static_cast<gssize>(pattern.size()), nullptr)) return {pattern};
    for (const char* p = pattern.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (c == '*' || is_token_char(c, tokenchars))
            piece.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
        else
            end_piece();
    }
    end_piece();
    return pieces;
}

// Whether the value holds a character the tokenizer splits terms at,
// whitespace aside: no single indexed term can match it.
bool splits_terms(std::string_view value, std::string_view tokenchars) {
    const std::string text(value);
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return true;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        if (c != '*' && !g_unichar_isspace(c) && !is_token_char(c, tokenchars)) return true;
    }
    return false;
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
    // Terms are ordered by their bytes: the first text above every term
    // that begins with the prefix is the prefix with its last byte raised
    // (a byte 0xFF, never part of UTF-8 but typed all the same, is dropped
    // and the one before raised).
    result.upper = result.lower;
    while (!result.upper.empty() && static_cast<unsigned char>(result.upper.back()) == 0xFF) result.upper.pop_back();
    if (result.upper.empty())
        result.upper = ABOVE_ALL_TERMS;
    else
        result.upper.back() = static_cast<char>(static_cast<unsigned char>(result.upper.back()) + 1);
    return result;
}

// Pages looked up one by one up to this many; more are found in one pass
// over all pages.
constexpr std::size_t FEW_PAGES = 500;

// Occurrences of the matching terms per row of pages_fts. The terms come
// from the term list first: GLOB over the occurrences would read them all.
std::unordered_map<std::int64_t, int> count_instances(sqlite::Database& db, const GlobPattern& glob,
                                                      const std::string& pattern) {
    std::unordered_map<std::int64_t, int> counts;
    auto stmt = db.prepare(glob.exact ? "SELECT doc FROM pages_ftsv WHERE term = ?1"
                                      : "SELECT doc FROM pages_ftsv WHERE term IN (SELECT term FROM pages_fts_terms "
                                        "WHERE term GLOB ?1 AND term >= ?2 AND term < ?3)");
    if (glob.exact)
        stmt.bind_all(pattern);
    else
        stmt.bind_all(glob.glob, glob.lower, glob.upper);
    while (stmt.step()) ++counts[stmt.get<std::int64_t>(0)];
    return counts;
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
    const auto counts = count_instances(db, glob, pattern);
    std::vector<FTSMatch> matches;
    if (counts.empty()) return matches;
    matches.reserve(counts.size());
    static const std::string columns = index_pages::page_row_columns("pages");
    if (counts.size() <= FEW_PAGES) {
        auto stmt = db.prepare(format("SELECT %s FROM keys_pages_fts AS k JOIN pages ON pages.id = k.page_id "
                                      "WHERE k.fts_id = ?",
                                      columns));
        for (const auto& [fts_id, instances] : counts) {
            stmt.reset();
            stmt.bind_all(fts_id);
            while (stmt.step()) matches.push_back({index_pages::read_page_row(stmt), instances});
        }
    } else {
        auto stmt = db.prepare(
            format("SELECT %s, k.fts_id FROM keys_pages_fts AS k JOIN pages ON pages.id = k.page_id", columns));
        while (stmt.step()) {
            auto found = counts.find(stmt.get<std::int64_t>(9));
            if (found != counts.end()) matches.push_back({index_pages::read_page_row(stmt), found->second});
        }
    }
    return matches;
}

// ---------------------------------------------------------------- FTSSearchProvider

FTSSearchProvider::FTSSearchProvider(NotebookPtr notebook, SearchQueryTerm term, SearchFlag flags,
                                     SearchUICallback ui_callback)
    : IndexedSearchProvider(std::move(notebook), std::move(term), flags, std::move(ui_callback)) {
    // Folded as the tables were built, whatever the preferences say now.
    const auto built = FTSConfiguration::from_json(
        read_index_property(reading_db(*notebook_->index()), FTSIndexer::PLUGIN_CONFIG_KEY));
    if (built) tokenchars_ = built->tokenchars;
    // A value with characters the tokenizer splits at ("well-known",
    // "C++", "3.14") has no term of its own: its pieces narrow the pages,
    // and the content check finds the value in them as a plain search does.
    phrase_mode_ = !flags_.empty() || term_.kw_operator == OPERATOR_EQUAL || has_whitespace(term_.value) ||
                   splits_terms(term_.value, tokenchars_);
    pattern_ = fts_search_pattern(term_, flags_, built && built->remove_diacritics);
}

int FTSSearchProvider::execution_prio() const { return phrase_mode_ ? EXECUTION_PRIO_MIXED : EXECUTION_PRIO_INDEX; }

PageSearchStream FTSSearchProvider::generate() {
    if (!pattern_) return {};
    return phrase_mode_ ? phrase_results() : word_results();
}

PageSearchStream FTSSearchProvider::word_results() {
    // Looked up when the first result is taken, like every stream.
    auto results = results_of(fts_lookup(reading_db(*notebook_->index()), *pattern_), std::nullopt);
    while (auto result = results.next()) co_yield std::move(*result);
}

PageSearchStream FTSSearchProvider::phrase_results() {
    // The check asks whether the term is there; a negated term is negated
    // around this provider.
    TextProvider content(notebook_, term_.copy({.negate = false}), flags_, ui_callback_);
    const std::vector<std::string> pieces = term_pieces(*pattern_, tokenchars_);
    if (pieces.empty()) {
        // Nothing the index holds narrows the search ("++"): every page
        // is checked.
        auto results = content.generate();
        while (auto result = results.next()) co_yield std::move(*result);
        co_return;
    }
    // The longest piece narrows best; of equally long ones the last.
    std::size_t longest = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i)
        if (utf8_length(pieces[i]) >= utf8_length(pieces[longest])) longest = i;
    auto candidates = results_of(fts_lookup(reading_db(*notebook_->index()), pieces.at(longest)), 0);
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
