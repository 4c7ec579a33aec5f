#pragma once
// The search query language shared by page search, the task list filter and
// the find bar: words, quoted phrases, AND / OR / NOT (also "+" and "-"),
// parentheses, "keyword:value" terms with comparisons, keyword groups
// ("tag: (a b)") and flag groups ("(?CW: ...)"). The language has no
// keywords of its own: each caller passes its table. Parsing never fails;
// malformed input is repaired with a logged warning.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/regex.h"
#include "base/value.h"

namespace quenzo {

// A set of search options; each has a letter for stored settings.
class SearchFlag {
public:
    constexpr SearchFlag() = default;
    constexpr explicit SearchFlag(unsigned bits) : bits_(bits & 7u) {}

    static const SearchFlag CASE_SENSITIVE;  // "C"
    static const SearchFlag WHOLE_WORD;      // "W"
    static const SearchFlag REGEX;           // "R", the find bar only

    constexpr unsigned value() const { return bits_; }
    constexpr bool empty() const { return bits_ == 0; }
    // True when every flag of `other` is set here.
    constexpr bool has(SearchFlag other) const { return (bits_ & other.bits_) == other.bits_; }
    constexpr SearchFlag operator|(SearchFlag o) const { return SearchFlag(bits_ | o.bits_); }
    constexpr SearchFlag operator&(SearchFlag o) const { return SearchFlag(bits_ & o.bits_); }
    constexpr SearchFlag& operator|=(SearchFlag o) { bits_ |= o.bits_; return *this; }
    constexpr bool operator==(const SearchFlag&) const = default;

    // The letters of the set flags, in the order "C", "W", "R".
    std::string to_letters() const;
    // Sets each flag whose letter occurs anywhere in the text.
    static SearchFlag from_letters(std::string_view letters);

private:
    unsigned bits_ = 0;
};

inline constexpr SearchFlag SearchFlag::CASE_SENSITIVE{1};
inline constexpr SearchFlag SearchFlag::WHOLE_WORD{2};
inline constexpr SearchFlag SearchFlag::REGEX{4};
inline constexpr SearchFlag SEARCH_CASE_SENSITIVE = SearchFlag::CASE_SENSITIVE;
inline constexpr SearchFlag SEARCH_WHOLE_WORD = SearchFlag::WHOLE_WORD;
inline constexpr SearchFlag SEARCH_REGEX = SearchFlag::REGEX;

// Operators joining members, and group marks.
inline constexpr std::string_view OPERATOR_AND = "AND";
inline constexpr std::string_view OPERATOR_OR = "OR";
inline constexpr std::string_view OPERATOR_NOT = "NOT";
inline constexpr std::string_view OPERATOR_GROUP_START = "(";
inline constexpr std::string_view OPERATOR_GROUP_END = ")";

// Comparisons of a keyword term, by the symbol that writes them.
inline constexpr std::string_view OPERATOR_MATCH = ":";
inline constexpr std::string_view OPERATOR_EQUAL = "=";
inline constexpr std::string_view OPERATOR_LESS_THAN = "<";
inline constexpr std::string_view OPERATOR_GREATER_THAN = ">";
inline constexpr std::string_view OPERATOR_LESS_EQUAL = "<=";
inline constexpr std::string_view OPERATOR_GREATER_EQUAL = ">=";

// One leaf of a query.
struct SearchQueryTerm {
    std::string keyword;  // lower case
    std::string value;    // unquoted and unescaped
    std::string kw_operator{OPERATOR_MATCH};
    bool negate = false;

    // Replacements for copy(); an empty or absent keyword, value or
    // comparison keeps the current one, so a copy never has an empty value.
    struct Changes {
        std::optional<std::string> keyword{};
        std::optional<std::string> value{};
        std::optional<std::string> kw_operator{};
        std::optional<bool> negate{};
    };
    SearchQueryTerm copy(const Changes& changes) const;
    SearchQueryTerm copy() const { return *this; }

    // «keyword:"value"», with "NOT " in front when negated.
    std::string to_string() const;
    bool operator==(const SearchQueryTerm&) const = default;
};

class SearchQuery;
// A member of a group: a term or a nested group.
using SearchQueryMember = std::variant<SearchQueryTerm, SearchQuery>;

// One group of a query: members joined by AND or OR.
class SearchQuery {
public:
    SearchQuery() = default;
    explicit SearchQuery(std::string_view op, std::vector<SearchQueryMember> terms = {},
                         bool negate = false, SearchFlag flags = {});

    std::string op{OPERATOR_AND};  // OPERATOR_AND or OPERATOR_OR
    std::vector<SearchQueryMember> terms;
    bool negate = false;
    // Flags written in the query for this group; page search applies the
    // flags of the enclosing group where this set is empty.
    SearchFlag flags;

    std::size_t size() const { return terms.size(); }
    bool empty() const { return terms.empty(); }
    const SearchQueryMember& operator[](std::size_t i) const { return terms[i]; }
    auto begin() const { return terms.begin(); }
    auto end() const { return terms.end(); }

    void add(SearchQueryMember member);
    // Removes the first member equal to the given one; false when none is.
    bool remove(const SearchQueryMember& member);
    SearchQuery copy() const { return *this; }

    // «(a AND b)», «(?CW: a OR b)», «NOT (a AND b)».
    std::string to_string() const;
    bool operator==(const SearchQuery& other) const;
};

std::string to_string(const SearchQueryMember& member);

// ---- Keyword tables ---------------------------------------------------------

// A record that a compiled query tests: anything that gives a value for a
// key of the keyword table.
class SearchRecord {
public:
    virtual ~SearchRecord() = default;
    // Null when the record has no such field.
    virtual Value get(std::string_view key) const = 0;
};

// A record of named values.
class MapSearchRecord : public SearchRecord {
public:
    explicit MapSearchRecord(ValueMap fields) : fields_(std::move(fields)) {}
    Value get(std::string_view key) const override { return fields_.get(key); }

private:
    ValueMap fields_;
};

using SearchCheckFunction = std::function<bool(const SearchRecord&)>;
class SearchKeywords;
using SearchRegexConstructor =
    std::function<std::optional<Regex>(const SearchQueryTerm&, SearchFlag)>;
using SearchCheckConstructor =
    std::function<SearchCheckFunction(const SearchQueryTerm&, const SearchKeywords&)>;

enum class SearchValueType { Text, Integer };

// What a caller's keyword means; every attribute is optional.
struct SearchKeyword {
    std::string name{};  // a plain lower-case word
    // A word without keyword that this matches at its start (quotes
    // included) gets this keyword.
    std::optional<Regex> implicit_match{};
    // The record field to test; the keyword's name when empty.
    std::string key{};
    // Builds the pattern in place of search_query_term_to_regex.
    SearchRegexConstructor regex_constructor{};
    // Builds the whole check of a term in place of check_func_constructor.
    SearchCheckConstructor check_func_constructor{};
    // Keywords whose checks a term of this keyword tries (any-keyword check).
    std::vector<std::string> include{};
    // The value type of comparison checks.
    std::optional<SearchValueType> comparison{};
    // Attributes of a caller's own (page search's provider and the like).
    ValueMap extra{};
};

// An ordered keyword table; order decides which implicit match wins and
// which of two keywords where one begins the other is read.
class SearchKeywords {
public:
    SearchKeywords() = default;
    SearchKeywords(std::vector<SearchKeyword> keywords) : keywords_(std::move(keywords)) {}
    // A plain list of keywords, without attributes.
    static SearchKeywords from_names(const std::vector<std::string>& names);

    void add(SearchKeyword keyword) { keywords_.push_back(std::move(keyword)); }
    const SearchKeyword* find(std::string_view name) const;
    SearchKeyword* find(std::string_view name);
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    auto begin() const { return keywords_.begin(); }
    auto end() const { return keywords_.end(); }
    std::size_t size() const { return keywords_.size(); }

private:
    std::vector<SearchKeyword> keywords_;
};

// A tag word: "@", word characters or "*", an optional "@", nothing else.
const Regex& search_tag_re();

// ---- Parsing ----------------------------------------------------------------

// `flags` become the flags of the returned top-level group, replacing any
// written in the query, so flags in the query act on inner groups only.
SearchQuery parse_search_query(std::string_view text, const SearchKeywords& keywords = {},
                               std::string_view default_keyword = "any", SearchFlag flags = {});

namespace searchquery {

// Words of a query: single- or double-quoted phrases (quotes kept, a quote
// inside escaped by a backslash) and runs of other non-blank characters.
// A quote always starts a new word; an unclosed quote leaves the rest split
// at blanks.
std::vector<std::string> split_quoted_strings(std::string_view text);
// Drops matching outer quotes and undoes backslash escapes.
std::string unescape_quoted_string(std::string_view text);

}  // namespace searchquery

// ---- Patterns ---------------------------------------------------------------

// A term as a pattern for content: "*" stands for any part of one word, a
// blank for any punctuation or white space between words, a blank at an
// edge pins that edge to a word boundary. Case-sensitive with "=" or
// CASE_SENSITIVE. Nullopt when the value holds nothing but "*" and blanks.
std::optional<Regex> search_query_term_to_regex(const SearchQueryTerm& term, SearchFlag flags = {});
// As above for page names: "*" does not cross ":", a leading ":" or "::"
// anchors at a name part or the top, a trailing ":", "::" or ":+" at the end
// of a part, the end of the name, or below it.
std::optional<Regex> search_query_pagename_term_to_regex(const SearchQueryTerm& term,
                                                         SearchFlag flags = {});
// As above for tags: an "@" at either edge is a word boundary; always
// ignoring case.
std::optional<Regex> search_query_tags_term_to_regex(const SearchQueryTerm& term,
                                                     SearchFlag flags = {});

// The find bar's pattern. With REGEX the string itself (a bad pattern throws
// RegexError). Otherwise alternatives split at "|", each built as a content
// term whose "*" edges cover whole words; when no alternative gives a
// pattern the result matches nothing, so a replace-all never inserts text
// everywhere.
Regex find_string_to_regex(std::string_view text, SearchFlag flags = {});

// ---- Record predicates ------------------------------------------------------

// One check for a whole query: terms by their keyword's builder, negation,
// AND / OR in member order with early exit. The query's flags are ignored.
SearchCheckFunction compile_search_query_check_function(const SearchQuery& query,
                                                        const SearchKeywords& keywords);

namespace searchquery {

// Builders a keyword table can name. Each returns a check for a positive
// match of the term; negation is added by the compiler.
// The pattern (regex_constructor, else the content pattern, no flags) is
// searched in the record's field.
SearchCheckFunction check_func_constructor(const SearchQueryTerm& term,
                                           const SearchKeywords& keywords);
// True when the check of any keyword in `include` is true for the term.
SearchCheckFunction check_func_constructor_any_keyword(const SearchQueryTerm& term,
                                                       const SearchKeywords& keywords);
// Compares the record's field with the value converted to the keyword's
// `comparison` type, the record's value on the left.
SearchCheckFunction check_comparison_func_constructor(const SearchQueryTerm& term,
                                                      const SearchKeywords& keywords);

}  // namespace searchquery

}  // namespace quenzo
