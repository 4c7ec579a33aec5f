/*
 * Turns the text of a search query into a tree of AND and OR groups, and that tree into one
 * function that tests a record. parse_search_query has the Tokenizer class words as operators,
 * flags or terms, collect_explicit_groups nest them by parentheses, and process_operators build
 * the SearchQuery groups. compile_search_query_check_function then walks the tree and lets the
 * keyword table choose a builder for each term, with a regular expression search as the default.
 * The patterns for content, page names, tags and the find bar share term_pattern; the find bar
 * starts from plain text, without a parsed query.
 */
#include "parse/searchquery.h"

#include <algorithm>
#include <charconv>
#include <deque>

#include <glib.h>

#include "base/log.h"
#include "base/strings.h"
#include "parse/encode.h"

namespace quenzo {

namespace {

const Logger searchquery_log("quenzo.parsing.searchquery");

// A letter at index i stands for bit 1 << i, so "C" is 1, "W" is 2 and "R" is 4, matching the
// SearchFlag constants. Both conversions below rely on this order.
constexpr std::string_view kFlagLetters = "CWR";  // in the order of the bits

}  // namespace

// ---- Flags ------------------------------------------------------------------

std::string SearchFlag::to_letters() const {
    std::string letters;
    for (std::size_t i = 0; i < kFlagLetters.size(); ++i)
        if (bits_ & (1u << i)) letters += kFlagLetters[i];
    return letters;
}

// Other characters are ignored, so the tokenizer can pass the whole word "?CW:" and get bits 1 and
// 2, value 3. Lower-case letters set nothing.
SearchFlag SearchFlag::from_letters(std::string_view letters) {
    SearchFlag flags;
    for (std::size_t i = 0; i < kFlagLetters.size(); ++i)
        if (letters.find(kFlagLetters[i]) != std::string_view::npos) flags |= SearchFlag(1u << i);
    return flags;
}

// ---- Terms and groups -------------------------------------------------------

SearchQueryTerm SearchQueryTerm::copy(const Changes& changes) const {
    auto pick = [](const std::optional<std::string>& replacement, const std::string& current) {
        return replacement && !replacement->empty() ? *replacement : current;
    };
    return SearchQueryTerm{pick(changes.keyword, keyword), pick(changes.value, value),
                           pick(changes.kw_operator, kw_operator), changes.negate.value_or(negate)};
}

std::string SearchQueryTerm::to_string() const {
    return (negate ? "NOT " : "") + keyword + kw_operator + "\"" + value + "\"";
}

SearchQuery::SearchQuery(std::string_view op, std::vector<SearchQueryMember> terms, bool negate,
                         SearchFlag flags)
    : op(op), terms(std::move(terms)), negate(negate), flags(flags) {}

void SearchQuery::add(SearchQueryMember member) { terms.push_back(std::move(member)); }

bool SearchQuery::remove(const SearchQueryMember& member) {
    auto it = std::find(terms.begin(), terms.end(), member);
    if (it == terms.end()) return false;
    terms.erase(it);
    return true;
}

std::string SearchQuery::to_string() const {
    std::vector<std::string> parts;
    // The call is qualified because the member function to_string hides the free one inside this
    // class.
    for (const auto& member : terms) parts.push_back(quenzo::to_string(member));
    // The blank after the colon keeps "?CW:" a word of its own, which the tokenizer needs to read
    // it back as flags.
    const std::string open = flags.empty() ? "(" : "(?" + flags.to_letters() + ": ";
    return (negate ? "NOT " : "") + open + join(parts, " " + op + " ") + ")";
}

bool SearchQuery::operator==(const SearchQuery& other) const {
    return op == other.op && negate == other.negate && flags == other.flags &&
           terms == other.terms;
}

std::string to_string(const SearchQueryMember& member) {
    return std::visit([](const auto& m) { return m.to_string(); }, member);
}

// ---- Keyword tables ---------------------------------------------------------

SearchKeywords SearchKeywords::from_names(const std::vector<std::string>& names) {
    SearchKeywords table;
    for (const auto& name : names) table.add(SearchKeyword{.name = name});
    return table;
}

// The comparison is exact and the first of two equal names wins, so table names must be in lower
// case like the keywords the tokenizer produces. The pointer leads into the vector and may dangle
// after the next add().
const SearchKeyword* SearchKeywords::find(std::string_view name) const {
    for (const auto& keyword : keywords_)
        if (keyword.name == name) return &keyword;
    return nullptr;
}

SearchKeyword* SearchKeywords::find(std::string_view name) {
    // The cast only removes the const that as_const added; the table itself is not const here.
    return const_cast<SearchKeyword*>(std::as_const(*this).find(name));
}

const Regex& search_tag_re() {
    // Only the end is anchored in the pattern. It must be matched from the start of a word, since
    // a search would also find "@bar" in "foo@bar".
    static const Regex re(R"(@[\w\*]+@?$)");
    return re;
}

// ---- Words ------------------------------------------------------------------

namespace searchquery {

std::vector<std::string> split_quoted_strings(std::string_view text) {
    // A word ends where a quote begins, so tag:"a b" gives the two words tag: and "a b", which
    // keyword_word joins again. DotAll lets a backslash escape a line break inside quotes.
    static const Regex word_re(R"('(?:\\.|[^'\\])*'|"(?:\\.|[^"\\])*"|[^\s'"]+)", Regex::DotAll);
    static const Regex blanks_re(R"(\s+)");
    std::vector<std::string> words;
    // The pattern does not accept leading blanks, so the text has to start at a word; the blanks
    // after each word are skipped below for the same reason.
    const std::string rest = strip(text);
    std::size_t pos = 0;
    while (pos < rest.size()) {
        const auto m = word_re.match(rest, pos);
        if (!m) {
            // An unclosed quote: what is left is split at blanks as it is.
            for (auto& word : blanks_re.split(std::string_view(rest).substr(pos)))
                if (!word.empty()) words.push_back(std::move(word));
            break;
        }
        words.emplace_back(m->str());
        pos = m->end();
        if (const auto blanks = blanks_re.match(rest, pos)) pos = blanks->end();
    }
    return words;
}

std::string unescape_quoted_string(std::string_view text) {
    // The outer quotes go first and the escapes after, so an escaped quote inside the phrase is
    // not taken for its end. The length test keeps a lone quote character as text.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    return unescape_string(text);
}

}  // namespace searchquery

// ---- Tokens -----------------------------------------------------------------

namespace {

using searchquery::unescape_quoted_string;

// The kind says which other field counts: term for Term, flags for Flags, group for Group, none
// for the rest. GroupStart and GroupEnd exist only until collect_explicit_groups has turned them
// into Group tokens.
struct QueryToken {
    enum class Kind { And, Or, Not, GroupStart, GroupEnd, Flags, Term, Group };
    Kind kind;
    SearchQueryTerm term{};
    SearchFlag flags{};
    std::vector<QueryToken> group{};
};

using Kind = QueryToken::Kind;

const char* operator_name(Kind kind) {
    switch (kind) {
        case Kind::And: return "AND";
        case Kind::Or: return "OR";
        case Kind::Not: return "NOT";
        default: return "?";
    }
}

// Only a whole word is an operator, in upper or lower case. A quoted "and" still has its quotes
// here and so becomes a search term.
std::optional<Kind> operator_word(std::string_view word) {
    const std::string lower = utf8_lower(word);
    if (lower == "and" || lower == "+") return Kind::And;
    if (lower == "or") return Kind::Or;
    if (lower == "not" || lower == "-") return Kind::Not;
    if (lower == "(") return Kind::GroupStart;
    if (lower == ")") return Kind::GroupEnd;
    return std::nullopt;
}

// Turns the list of words into operators, flags and terms.
class Tokenizer {
public:
    // The table is held by reference and must outlive the tokenizer.
    Tokenizer(const SearchKeywords& keywords, std::string_view default_keyword)
        : keywords_(keywords), default_keyword_(default_keyword), keyword_re_(keyword_pattern()) {}

    // Operators are tried first, then flags, then keywords, and what is left is a plain term. With
    // a keyword tag, the text tag:work (a OR -b) gives a term, a group start, the term a, OR, NOT,
    // the term b and a group end.
    std::vector<QueryToken> tokenize(std::string_view text) {
        const auto split = searchquery::split_quoted_strings(text);
        words_.assign(split.begin(), split.end());
        tokens_.clear();
        while (!words_.empty()) {
            std::string word = next_word();
            if (auto op = operator_word(word)) {
                emit(*op);
            } else if (is_flags_word(word)) {
                tokens_.push_back({.kind = Kind::Flags, .flags = SearchFlag::from_letters(word)});
            } else if (auto m = keyword_re_.match(word)) {
                keyword_word(word, *m);
            } else {
                emit_term(plain_term(word));
            }
        }
        return std::move(tokens_);
    }

private:
    // Keywords in table order, the default one last; the alternation backs
    // off to a longer keyword when a shorter one lacks a comparison symbol.
    Regex keyword_pattern() const {
        std::vector<std::string> names;
        for (const auto& keyword : keywords_) names.push_back(Regex::escape(keyword.name));
        if (!default_keyword_.empty()) names.push_back(Regex::escape(default_keyword_));
        // With no names the alternation would be an empty group, and a word such as ":x" would
        // match with an empty keyword. This pattern matches nothing, so such words stay plain
        // terms.
        if (names.empty()) return Regex("(?!)");
        // Group 1 is the keyword and group 2 the symbol, with or without a colon before a
        // comparison. "<=" stands before "<" so that "<=5" is not read as "<" with the value "=5".
        return Regex("(" + join(names, "|") + ")(:?(?:<=|>=|<|>|=)|:)", Regex::IgnoreCase);
    }

    // Takes the next word; a leading "(", ")", "+" or "-" of a longer word
    // and its trailing parentheses become words of their own.
    std::string next_word() {
        std::string word = std::move(words_.front());
        words_.pop_front();
        // One character is split off per call, so "((a" takes three calls. A quoted word begins
        // and ends with its quotes, which keeps parentheses inside a phrase untouched.
        if (word.size() > 1 && std::string_view("()+-").find(word.front()) != std::string_view::npos) {
            words_.push_front(word.substr(1));
            word.resize(1);
        } else if (word.size() > 1) {
            std::size_t end = word.size();
            while (end > 1 && (word[end - 1] == '(' || word[end - 1] == ')')) --end;
            // The parentheses are pushed back from the last to the first, so they are later read
            // in their written order.
            for (std::size_t i = word.size(); i > end; --i) words_.push_front(word.substr(i - 1, 1));
            word.resize(end);
        }
        return word;
    }

    bool is_flags_word(std::string_view word) const {
        static const Regex flags_re(R"(\?[CWR]+:)");
        // Flags count only directly after a group start; anywhere else "?CW:" is handled like any
        // other word.
        return !tokens_.empty() && tokens_.back().kind == Kind::GroupStart &&
               flags_re.full_match(word);
    }

    void keyword_word(const std::string& word, const RegexMatch& m) {
        // The pattern ignores case while the table lookup does not, so "Tag:" has to become "tag"
        // here.
        const std::string keyword = utf8_lower(m.str(1));
        std::string symbol(m.str(2));
        // ":>=" becomes ">=", while a lone ":" stays as the match operator.
        if (symbol.size() > 1 && symbol.front() == ':') symbol.erase(0, 1);
        const std::string_view value = std::string_view(word).substr(m.end());
        if (!value.empty()) {
            emit_term({keyword, unescape_quoted_string(value), symbol});
        } else if (words_.empty()) {
            // Nothing follows: the keyword and its symbol are the text.
            emit_term(plain_term(word));
        } else if (!words_.front().starts_with('(')) {
            // The word is taken as it stands and not through next_word, so for a keyword size the
            // text "size: -5" gives the value "-5" and no NOT.
            const std::string next = std::move(words_.front());
            words_.pop_front();
            emit_term({keyword, unescape_quoted_string(next), symbol});
        } else {
            keyword_group(keyword, symbol);
        }
    }

    // "keyword: (a b -c)": every word is a term of the keyword, operator
    // words included, up to the word that starts with ")".
    void keyword_group(const std::string& keyword, const std::string& symbol) {
        // Only the "(" is consumed; the rest of its word goes back to be split like the others.
        // For "tag: (a b -c)" the tokens are a group start, tag:a, tag:b, NOT and tag:c.
        std::string first = std::move(words_.front());
        words_.pop_front();
        if (first.size() > 1) words_.push_front(first.substr(1));
        emit(Kind::GroupStart);
        // The closing word is left in the list, and the main loop turns its ")" into the group
        // end. Without one, collect_explicit_groups closes the group.
        while (!words_.empty() && !words_.front().starts_with(')')) {
            const std::string word = next_word();
            if (word == "+")
                emit(Kind::And);
            else if (word == "-")
                emit(Kind::Not);
            else if (word == "(")
                searchquery_log.warning("Out of place '(' operator in keyword group of search query");
            else
                emit_term({keyword, unescape_quoted_string(word), symbol});
        }
    }

    SearchQueryTerm plain_term(const std::string& word) const {
        std::string keyword = default_keyword_;
        // The pattern sees the word with its quotes, before unescaping, and the first keyword in
        // table order that matches wins.
        for (const auto& candidate : keywords_) {
            if (candidate.implicit_match && candidate.implicit_match->match(word)) {
                keyword = candidate.name;
                break;
            }
        }
        return {keyword, unescape_quoted_string(word)};
    }

    void emit(Kind kind) { tokens_.push_back({.kind = kind}); }
    void emit_term(SearchQueryTerm term) {
        tokens_.push_back({.kind = Kind::Term, .term = std::move(term)});
    }

    // keyword_re_ is built from the two members above it, and members are initialised in the order
    // of declaration, so it must stay below them.
    const SearchKeywords& keywords_;
    std::string default_keyword_;
    Regex keyword_re_;
    std::deque<std::string> words_;
    std::vector<QueryToken> tokens_;
};

// Nests the tokens at group starts and ends.
std::vector<QueryToken> collect_explicit_groups(std::vector<QueryToken> tokens) {
    // The first entry is the top level and is never popped; each further one is an open group.
    // Closing a group wraps the last entry in a Group token and appends it to the entry below.
    std::vector<std::vector<QueryToken>> stack(1);
    for (auto& token : tokens) {
        if (token.kind == Kind::GroupStart) {
            stack.emplace_back();
        } else if (token.kind == Kind::GroupEnd) {
            if (stack.size() == 1) {
                searchquery_log.warning("Unmatched ')' in search query");
                continue;
            }
            QueryToken group{.kind = Kind::Group, .group = std::move(stack.back())};
            stack.pop_back();
            stack.back().push_back(std::move(group));
        } else {
            stack.back().push_back(std::move(token));
        }
    }
    // Groups still open are closed from the inside out, so "(a (b" nests like "(a (b))".
    while (stack.size() > 1) {
        searchquery_log.warning("Unmatched '(' in search query");
        QueryToken group{.kind = Kind::Group, .group = std::move(stack.back())};
        stack.pop_back();
        stack.back().push_back(std::move(group));
    }
    return std::move(stack.front());
}

// A member of a group, or an operator between members.
struct Item {
    // One of the two fields is set in each item. The op is And, Or or Not, since group marks are
    // gone by now.
    std::optional<Kind> op{};
    std::optional<SearchQueryMember> member{};
    bool is_op(Kind kind) const { return op == kind; }
    bool is_joiner() const { return op == Kind::And || op == Kind::Or; }
};

void set_negate(SearchQueryMember& member) {
    std::visit([](auto& m) { m.negate = true; }, member);
}

SearchQuery empty_query() {
    searchquery_log.warning("Empty search query");
    return SearchQuery(OPERATOR_AND);
}

// Applies NOT, OR and AND within one group, innermost groups first. NOT
// binds to the member after it, OR binds tighter than AND.
SearchQuery process_operators(const std::vector<QueryToken>& tokens) {
    // Input of nothing but operators or flags ends here. Past this point at least one member
    // exists, and the trimming below stops at it.
    const bool has_member = std::any_of(tokens.begin(), tokens.end(), [](const QueryToken& t) {
        return t.kind == Kind::Term || t.kind == Kind::Group;
    });
    if (!has_member) return empty_query();

    SearchFlag group_flags;
    std::deque<Item> items;
    for (const auto& token : tokens) {
        if (token.kind == Kind::Term)
            items.push_back({.member = token.term});
        else if (token.kind == Kind::Group)
            items.push_back({.member = process_operators(token.group)});
        else if (token.kind == Kind::Flags)
            group_flags = token.flags;  // only ever first: it follows the group start
        else
            items.push_back({.op = token.kind});
    }

    // "+" reads as AND, so "+a +b" begins with one. It is dropped without the warning that further
    // leading operators get.
    if (!items.empty() && items.front().is_op(Kind::And)) items.pop_front();
    while (!items.empty() && items.front().is_joiner()) {
        searchquery_log.warning("Out of place operator at start of query: %s", operator_name(*items.front().op));
        items.pop_front();
    }
    // This also removes a trailing NOT, which has nothing to bind to. Afterwards the last item is
    // a member, and the loop below takes it over without a test.
    while (!items.empty() && items.back().op) {
        searchquery_log.warning("Out of place operator at end of query: %s", operator_name(*items.back().op));
        items.pop_back();
    }
    if (items.empty()) return empty_query();

    std::vector<Item> members_and_ors;
    for (std::size_t i = 0; i < items.size(); ++i) {
        Item& item = items[i];
        if (i + 1 == items.size()) {
            members_and_ors.push_back(std::move(item));
            break;
        }
        Item& next = items[i + 1];
        // Each item is judged by the one after it. NOT marks its member and disappears, of two
        // joiners in a row the later wins ("a AND OR b" is "a OR b"), and AND is dropped because
        // members side by side are joined by it anyway.
        if (item.is_op(Kind::Not)) {
            if (next.member)
                set_negate(*next.member);
            else
                searchquery_log.warning("Out of place NOT operator in search query");
        } else if (item.is_joiner() && next.is_joiner()) {
            searchquery_log.warning("Out of place operator in query: %s", operator_name(*item.op));
        } else if (!item.is_op(Kind::And)) {
            members_and_ors.push_back(std::move(item));
        }
    }

    // Chains "a OR b OR c" become one OR group; an OR left without a member
    // on either side (a removed NOT was there) joins nothing.
    std::vector<SearchQueryMember> members;
    for (std::size_t i = 0; i < members_and_ors.size(); ++i) {
        // An OR can come first here: in "NOT OR a" the NOT shields it from the trimming above and
        // is then dropped.
        if (!members_and_ors[i].member) continue;
        std::vector<SearchQueryMember> chain{std::move(*members_and_ors[i].member)};
        for (;;) {
            // "a OR NOT OR b" loses its NOT and leaves two ORs side by side, so the whole run is
            // skipped. Only members and ORs are in this list, so a member follows the run.
            std::size_t j = i + 1;
            while (j < members_and_ors.size() && members_and_ors[j].is_op(Kind::Or)) ++j;
            // No OR follows the member, so the chain ends. "a b OR c" gives the chains "a" and "b
            // OR c", thus (a AND (b OR c)).
            if (j == i + 1 || j >= members_and_ors.size()) break;
            chain.push_back(std::move(*members_and_ors[j].member));
            i = j;
        }
        if (chain.size() == 1)
            members.push_back(std::move(chain.front()));
        else
            members.push_back(SearchQuery(OPERATOR_OR, std::move(chain)));
    }

    // A group around a single group (also a chain that was the whole group)
    // is that group, which takes the outer flags unless it has its own.
    if (members.size() == 1 && std::holds_alternative<SearchQuery>(members.front())) {
        // The negation of the inner group is kept, so "-(a b)" as a whole query gives a negated
        // AND group. A single term is not unwrapped and stays in an AND group.
        SearchQuery single = std::get<SearchQuery>(std::move(members.front()));
        if (single.flags.empty()) single.flags = group_flags;
        return single;
    }
    return SearchQuery(OPERATOR_AND, std::move(members), false, group_flags);
}

}  // namespace

SearchQuery parse_search_query(std::string_view text, const SearchKeywords& keywords,
                               std::string_view default_keyword, SearchFlag flags) {
    Tokenizer tokenizer(keywords, default_keyword);
    SearchQuery query = process_operators(collect_explicit_groups(tokenizer.tokenize(text)));
    // This comes after the unwrapping, so when the whole query is "(?C: a b)", that group is the
    // top level and gets the caller's flags in place of "C".
    query.flags = flags;
    return query;
}

// ---- Patterns ---------------------------------------------------------------

namespace {

constexpr std::string_view kAnyNonBlank = R"(\S*)";
constexpr std::string_view kAnyInNamePart = R"([^\s:]*)";

bool is_cjk_ideograph(std::string_view character) {
    // The argument must be one valid UTF-8 character; term_pattern passes what a single \w
    // captured.
    const gunichar c = g_utf8_get_char(std::string(character).c_str());
    return c >= 0x4E00 && c <= 0x9FFF;
}

// The common step of all term patterns: words matched literally, blanks as
// any run of non-word characters, inner "*" as `star`, and word boundaries
// at the edges as the value and the flags ask.
std::optional<std::string> term_pattern(std::string_view value, SearchFlag flags,
                                        std::string_view star) {
    static const Regex only_stars_and_blanks(R"([\s*]*)");
    static const Regex blanks(R"(\s+)");
    static const Regex starts_with_word(R"(\s*(\w))");
    static const Regex ends_with_word(R"((\w)\s*$)");
    static const Regex blanks_then_word(R"(\s+\w)");
    static const Regex word_then_blanks(R"(\w\s+$)");
    // An empty value ends here too. Its pattern would be empty and match at every position.
    if (only_stars_and_blanks.full_match(value)) return std::nullopt;

    // Stars at the edges add nothing to an unanchored search, so they only influence the word
    // boundaries below. The find bar adds them back itself.
    const std::string text = strip(strip(value), "*");
    std::vector<std::string> pieces;
    for (const auto& piece : split(text, "*")) {
        // A run of "*" means what one does; each would add a nested
        // repetition that makes matching take exponential time.
        if (piece.empty()) continue;
        std::vector<std::string> words;
        // Words are escaped one by one, so that the \W+ put between them stays a pattern: "a b"
        // becomes a\W+b.
        for (const auto& word : blanks.split(piece)) words.push_back(Regex::escape(word));
        pieces.push_back(join(words, R"(\W+)"));
    }
    std::string pattern = join(pieces, star);

    // The tests use the original value, because its blanks and stars at the edges are gone from
    // the pattern. Without flags "foo" stays foo, "foo*" gives \bfoo, "*foo" gives foo\b and " foo
    // " gives \bfoo\b. A boundary is set only beside a word character; next to punctuation, \b
    // would demand a word character on the other side.
    bool before = false, after = false;
    if (flags.has(SearchFlag::WHOLE_WORD)) {
        before = starts_with_word.match(value).has_value();
        after = ends_with_word.search(value).has_value();
    } else if (value.find('*') != std::string_view::npos) {
        // Ideographic text has no word boundaries to speak of.
        const auto first = starts_with_word.match(value);
        const auto last = ends_with_word.search(value);
        before = first && !is_cjk_ideograph(first->str(1));
        after = last && !is_cjk_ideograph(last->str(1));
    } else {
        before = blanks_then_word.match(value).has_value();
        after = word_then_blanks.search(value).has_value();
    }
    return (before ? R"(\b)" : "") + pattern + (after ? R"(\b)" : "");
}

unsigned case_flags(const SearchQueryTerm& term, SearchFlag flags) {
    const bool sensitive = term.kw_operator == OPERATOR_EQUAL || flags.has(SearchFlag::CASE_SENSITIVE);
    return sensitive ? Regex::None : Regex::IgnoreCase;
}

// The text changes only when the prefix is there, so callers can try one prefix after another, the
// longer first.
bool cut_prefix(std::string& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.erase(0, prefix.size());
    return true;
}

bool cut_suffix(std::string& text, std::string_view suffix) {
    if (!text.ends_with(suffix)) return false;
    text.resize(text.size() - suffix.size());
    return true;
}

}  // namespace

std::optional<Regex> search_query_term_to_regex(const SearchQueryTerm& term, SearchFlag flags) {
    auto pattern = term_pattern(term.value, flags, kAnyNonBlank);
    if (!pattern) return std::nullopt;
    return Regex(*pattern, case_flags(term, flags));
}

std::optional<Regex> search_query_pagename_term_to_regex(const SearchQueryTerm& term,
                                                         SearchFlag flags) {
    auto body = term_pattern(term.value, flags, kAnyInNamePart);
    if (!body) return std::nullopt;
    // ":" and "@" come through the literal escaping unchanged, "+" as "\+".
    std::string pattern = *body;
    // "::" is tried before ":", which would otherwise take only its first colon. ":Home:" becomes
    // (?:^|:)Home(?::|$) and finds "Home" as a full name part at any level.
    std::string prefix, suffix;
    if (cut_prefix(pattern, "::"))
        prefix = "^:?";
    else if (cut_prefix(pattern, ":"))
        prefix = "(?:^|:)";
    // "Home:+" becomes Home:.+ and needs something below Home. The value is tested along with the
    // pattern because "Home:+*" loses its star and then ends in the same pattern, though its plus
    // is meant literally.
    if (cut_suffix(pattern, "::"))
        suffix = ":?$";
    else if (strip(term.value).ends_with(":+") && cut_suffix(pattern, R"(:\+)"))
        suffix = ":.+";
    else if (cut_suffix(pattern, ":"))
        suffix = "(?::|$)";
    return Regex(prefix + pattern + suffix, case_flags(term, flags));
}

std::optional<Regex> search_query_tags_term_to_regex(const SearchQueryTerm& term,
                                                     SearchFlag flags) {
    auto body = term_pattern(term.value, flags, kAnyNonBlank);
    if (!body) return std::nullopt;
    std::string pattern = *body;
    // The "@" is replaced by the boundary and not kept: "@home" gives \bhome and "@home@" gives
    // \bhome\b.
    if (cut_prefix(pattern, "@")) pattern = R"(\b)" + pattern;
    if (cut_suffix(pattern, "@")) pattern += R"(\b)";
    return Regex(pattern, Regex::IgnoreCase);
}

Regex find_string_to_regex(std::string_view text, SearchFlag flags) {
    const unsigned regex_flags = flags.has(SearchFlag::CASE_SENSITIVE) ? Regex::None : Regex::IgnoreCase;
    if (flags.has(SearchFlag::REGEX)) {
        if (!flags.has(SearchFlag::WHOLE_WORD)) return Regex(text, regex_flags);
        static const Regex starts_with_word(R"(\s*\w)");
        // The lookbehind keeps an escape such as \d at the end from being taken for a letter, so
        // no boundary is added after it.
        static const Regex ends_with_word(R"((?<!\\)\w\s*$)");
        // The group keeps the boundaries on every alternative of the
        // user's pattern, not only the first and the last.
        std::string pattern = "(?:" + std::string(text) + ")";
        if (starts_with_word.match(text)) pattern = R"(\b)" + pattern;
        if (ends_with_word.search(text)) pattern += R"(\b)";
        return Regex(pattern, regex_flags);
    }
    std::vector<std::string> alternatives;
    for (const auto& part : split(text, "|")) {
        auto pattern = term_pattern(part, flags, kAnyNonBlank);
        // A part without a pattern, as in "a||b", is left out, since an empty alternative would
        // match everywhere.
        if (!pattern) continue;
        const std::string stripped = strip(part);
        // The match must span the text to be found or replaced, so edge stars count here: "foo*"
        // becomes \bfoo\S* and covers the rest of the word.
        if (stripped.starts_with('*')) pattern = std::string(kAnyNonBlank) + *pattern;
        if (stripped.ends_with('*')) *pattern += kAnyNonBlank;
        alternatives.push_back(std::move(*pattern));
    }
    if (alternatives.empty()) return Regex("(?!)");  // matches nothing
    return Regex(join(alternatives, "|"), regex_flags);
}

// ---- Record predicates ------------------------------------------------------

namespace {

// Stands in for a term without a usable pattern or value. When that term is negated, the inverted
// check is true for every record.
const SearchCheckFunction kNeverMatches = [](const SearchRecord&) { return false; };

std::string field_key(const SearchQueryTerm& term, const SearchKeyword* keyword) {
    return keyword && !keyword->key.empty() ? keyword->key : term.keyword;
}

SearchCheckFunction build_term_check(const SearchQueryTerm& term, const SearchKeywords& keywords) {
    // A keyword missing from the table is no error: its term gets the default check on the field
    // of that name.
    const SearchKeyword* keyword = keywords.find(term.keyword);
    if (keyword && keyword->check_func_constructor)
        return keyword->check_func_constructor(term, keywords);
    return searchquery::check_func_constructor(term, keywords);
}

SearchCheckFunction invert(SearchCheckFunction check) {
    return [check = std::move(check)](const SearchRecord& r) { return !check(r); };
}

SearchCheckFunction compile_member(const SearchQueryMember& member, const SearchKeywords& keywords) {
    // A group applies its own negation when it is compiled, so only terms are inverted in this
    // function.
    if (const auto* group = std::get_if<SearchQuery>(&member))
        return compile_search_query_check_function(*group, keywords);
    const auto& term = std::get<SearchQueryTerm>(member);
    SearchCheckFunction check = build_term_check(term, keywords);
    return term.negate ? invert(std::move(check)) : check;
}

std::optional<std::int64_t> to_integer(std::string_view text) {
    const std::string s = strip(text);
    std::string_view digits(s);
    // from_chars reads a leading "-" but no "+", so the plus is removed first.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The number must fill the whole text and fit in 64 bits; "12a", an empty text and an overflow
    // all give nullopt.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

template <typename T>
bool compare(const T& left, std::string_view op, const T& right) {
    if (op == OPERATOR_LESS_THAN) return left < right;
    if (op == OPERATOR_GREATER_THAN) return left > right;
    if (op == OPERATOR_LESS_EQUAL) return left <= right;
    if (op == OPERATOR_GREATER_EQUAL) return left >= right;
    return left == right;  // match and equal
}

std::string field_text(const Value& value) {
    return value.is_string() ? value.as_string() : value.to_string();
}

}  // namespace

SearchCheckFunction compile_search_query_check_function(const SearchQuery& query,
                                                        const SearchKeywords& keywords) {
    std::vector<SearchCheckFunction> checks;
    for (const auto& member : query) checks.push_back(compile_member(member, keywords));
    SearchCheckFunction check;
    // With one member the operator makes no difference, so its check is used without a wrapper.
    if (checks.size() == 1) {
        check = std::move(checks.front());
    } else if (query.op == OPERATOR_OR) {
        check = [checks = std::move(checks)](const SearchRecord& r) {
            return std::any_of(checks.begin(), checks.end(), [&](const auto& c) { return c(r); });
        };
    } else {
        // Without members this is true, so the empty AND group that the parser returns for an
        // empty query accepts every record. An empty OR group accepts none.
        check = [checks = std::move(checks)](const SearchRecord& r) {
            return std::all_of(checks.begin(), checks.end(), [&](const auto& c) { return c(r); });
        };
    }
    // The negation covers the joined result, not the single members.
    return query.negate ? invert(std::move(check)) : check;
}

namespace searchquery {

SearchCheckFunction check_func_constructor(const SearchQueryTerm& term,
                                           const SearchKeywords& keywords) {
    const SearchKeyword* keyword = keywords.find(term.keyword);
    std::optional<Regex> regex = keyword && keyword->regex_constructor
                                     ? keyword->regex_constructor(term, SearchFlag())
                                     : search_query_term_to_regex(term);
    if (!regex) return kNeverMatches;
    // The check owns its pattern and key, so it does not depend on the term or the table
    // afterwards. A record without the field never matches.
    return [regex = std::move(*regex), key = field_key(term, keyword)](const SearchRecord& r) {
        const Value value = r.get(key);
        return !value.is_null() && regex.contains(field_text(value));
    };
}

SearchCheckFunction check_func_constructor_any_keyword(const SearchQueryTerm& term,
                                                       const SearchKeywords& keywords) {
    const SearchKeyword* keyword = keywords.find(term.keyword);
    std::vector<SearchCheckFunction> checks;
    // A keyword must not include itself, directly or through others with this builder, because the
    // checks are built recursively. The copies keep the term's negation, but it is applied once by
    // compile_member, so a negated term is true when none of the included keywords match.
    if (keyword)
        for (const auto& name : keyword->include)
            checks.push_back(build_term_check(term.copy({.keyword = name}), keywords));
    // With an unknown keyword or an empty include list there are no checks, and the result is
    // false.
    return [checks = std::move(checks)](const SearchRecord& r) {
        return std::any_of(checks.begin(), checks.end(), [&](const auto& c) { return c(r); });
    };
}

SearchCheckFunction check_comparison_func_constructor(const SearchQueryTerm& term,
                                                      const SearchKeywords& keywords) {
    const SearchKeyword* keyword = keywords.find(term.keyword);
    const SearchValueType type =
        keyword && keyword->comparison ? *keyword->comparison : SearchValueType::Text;
    const std::string key = field_key(term, keyword);
    const std::string op = term.kw_operator;
    // Text is compared as strings, character by character and with case, so "10" is less than "9".
    // A keyword without a comparison type also ends up here.
    if (type == SearchValueType::Text) {
        return [key, op, wanted = term.value](const SearchRecord& r) {
            const Value value = r.get(key);
            return !value.is_null() && compare(field_text(value), op, wanted);
        };
    }
    // The wanted value is converted once, when the check is built, so a bad one is logged once and
    // not for each record.
    const auto wanted = to_integer(term.value);
    if (!wanted) {
        searchquery_log.warning("Invalid value for type '%s': %s", "integer", term.value);
        return kNeverMatches;
    }
    return [key, op, wanted = *wanted](const SearchRecord& r) {
        const Value value = r.get(key);
        // A string field is converted for each record, so "007" equals 7. A missing field or one
        // that holds no integer leaves this empty, and the check is false for all operators.
        std::optional<std::int64_t> have;
        if (value.is_int())
            have = value.as_int();
        else if (value.is_string())
            have = to_integer(value.as_string());
        return have && compare(*have, op, wanted);
    };
}

}  // namespace searchquery

}  // namespace quenzo
