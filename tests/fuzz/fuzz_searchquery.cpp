// The search query language: any query parses (repairs are only logged),
// every term gives a usable pattern or none, the find bar's pattern compiles
// unless the user asked for a regular expression, and the compiled check
// runs over a record.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/regex.h"
#include "fuzz_support.h"
#include "parse/searchquery.h"

namespace quenzo::fuzz {
namespace {

// A table like page search's, with each kind of attribute in use.
const SearchKeywords& keywords() {
    static const SearchKeywords table({
        {.name = "content"},
        {.name = "name", .regex_constructor = search_query_pagename_term_to_regex},
        {.name = "namespace", .key = "name", .regex_constructor = search_query_pagename_term_to_regex},
        {.name = "tag", .key = "tags", .regex_constructor = search_query_tags_term_to_regex},
        {.name = "tags", .implicit_match = search_tag_re(), .regex_constructor = search_query_tags_term_to_regex},
        {.name = "size", .check_func_constructor = searchquery::check_comparison_func_constructor,
         .comparison = SearchValueType::Integer},
        {.name = "title", .check_func_constructor = searchquery::check_comparison_func_constructor,
         .comparison = SearchValueType::Text},
        {.name = "any", .check_func_constructor = searchquery::check_func_constructor_any_keyword,
         .include = {"content", "name", "tags"}},
    });
    return table;
}

const char* const kSample =
    "Foo:Bar:Baz some Text with words, @tag and @Other_tag; 日本語 テキスト\n"
    "naïve café ÉCOLE ß 2024-01-02 x*y (a|b) [link] ::colon: end";

void exercise_patterns(const SearchQueryMember& member, SearchFlag flags) {
    if (const auto* group = std::get_if<SearchQuery>(&member)) {
        for (const auto& inner : *group) exercise_patterns(inner, flags | group->flags);
        return;
    }
    const auto& term = std::get<SearchQueryTerm>(member);
    for (auto build : {search_query_term_to_regex, search_query_pagename_term_to_regex,
                       search_query_tags_term_to_regex}) {
        if (auto pattern = build(term, flags)) pattern->find_all(kSample);
    }
    (void)term.copy({.value = term.value + "x", .negate = !term.negate}).to_string();
}

}  // namespace
}  // namespace quenzo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    FuzzInput input(data, size);
    const SearchFlag flags(input.byte());
    // Queries come from text entries and the command line as UTF-8.
    auto query_text = utf8_text(input.rest());
    if (!query_text) return 0;
    std::string_view text = *query_text;
    LogCapture quiet;

    SearchQuery query = parse_search_query(text, keywords(), "any", flags);
    (void)query.to_string();
    SearchQuery copy = query.copy();
    if (!(copy == query)) property_failed("query copy", query.to_string(), copy.to_string());
    exercise_patterns(query, flags);

    MapSearchRecord record(Value::from_json(R"({"content": "Some text with words and a TAG",
        "name": "Foo:Bar", "tags": "@tag @other", "size": 12, "title": "Foo"})").as_map());
    (void)compile_search_query_check_function(query, keywords())(record);

    try {
        find_string_to_regex(text, flags).find_all(kSample);
    } catch (const RegexError&) {
        // Only a pattern the user typed in regular-expression mode may be bad.
        if (!flags.has(SEARCH_REGEX)) throw;
    }
    for (const auto& word : searchquery::split_quoted_strings(text))
        (void)searchquery::unescape_quoted_string(word);
    return 0;
}
