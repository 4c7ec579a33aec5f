/*
 * Follows a search query from text to result: splitting into words, parsing into a tree of terms
 * and groups, turning terms into regular expressions, and compiling the tree into a check that is
 * run on records. Parser tests compare the written form of the tree together with the exact
 * warnings, since bad input is repaired and not refused. The keyword table steers both parsing and
 * compiling: it says which prefixes are keywords and how a term of each is checked. Find strings
 * take a shorter way, from text straight to one regular expression.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "parse/searchquery.h"

namespace quenzo {
namespace {

using searchquery::split_quoted_strings;
using searchquery::unescape_quoted_string;
using Words = std::vector<std::string>;

// A table like the one page search passes: "tags" takes words such as
// «@foo» without keyword.
SearchKeywords page_keywords() {
    // The table holds "name" beside "namespace" and "tag" beside "tags", so a parser that took the
    // first name that fits would misread the longer one.
    return SearchKeywords({
        {.name = "name"},
        {.name = "namespace"},
        {.name = "tag"},
        {.name = "tags", .implicit_match = search_tag_re()},
        {.name = "size"},
    });
}

// Words without a keyword become "content" terms here, and the result is the written form of the
// tree.
std::string parsed(std::string_view text, SearchFlag flags = {}) {
    return parse_search_query(text, page_keywords(), "content", flags).to_string();
}

// Letters are written in a fixed order whatever the order of the flags, and from_letters skips
// those it does not know, small ones included. All three flags make 7 and REGEX is not in 3, so
// REGEX is the bit 4.
TEST(SearchFlag, Letters) {
    EXPECT_EQ(SearchFlag().to_letters(), "");
    EXPECT_EQ((SEARCH_REGEX | SEARCH_CASE_SENSITIVE).to_letters(), "CR");
    EXPECT_EQ(SearchFlag::from_letters("RxW"), SEARCH_WHOLE_WORD | SEARCH_REGEX);
    EXPECT_EQ(SearchFlag::from_letters("cwr"), SearchFlag());
    EXPECT_EQ(SearchFlag::from_letters("CWR").value(), 7u);
    EXPECT_TRUE(SearchFlag(3).has(SEARCH_WHOLE_WORD));
    EXPECT_FALSE(SearchFlag(3).has(SEARCH_REGEX));
}

// The quotes stay on the words so that a later step can still tell the phrase "or" from the
// operator. A quote ends the word before it even if it is never closed, which is why "don't" falls
// into "don" and "'t".
TEST(SplitQuotedStrings, QuotesStayAndAlwaysEndWords) {
    struct Case {
        const char* text;
        Words words;
    };
    const Case cases[] = {
        {R"(foo "bar baz" 'x y')", {"foo", R"("bar baz")", "'x y'"}},
        {R"(a"b"c)", {"a", R"("b")", "c"}},
        {R"("a \"q\" b" c)", {R"("a \"q\" b")", "c"}},
        {R"('it\'s')", {R"('it\'s')"}},
        // An unclosed quote leaves the rest split at blanks as it is.
        {R"(x "unclosed foo)", {"x", R"("unclosed)", "foo"}},
        {"don't stop", {"don", "'t", "stop"}},
        {"  a \t b  ", {"a", "b"}},
        {"", {}},
        {R"("")", {R"("")"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_quoted_strings(c.text), c.words) << c.text;
}

// Only a pair of equal quotes is dropped: a lone quote sign or two different ones stay. Escapes
// such as \t and \n become the characters they stand for, and a backslash at the very end has
// nothing to escape and is kept.
TEST(UnescapeQuotedString, DropsMatchingQuotesAndEscapes) {
    EXPECT_EQ(unescape_quoted_string(R"("a \"b\"")"), "a \"b\"");
    EXPECT_EQ(unescape_quoted_string("'x y'"), "x y");
    EXPECT_EQ(unescape_quoted_string(R"("x')"), "\"x'");
    EXPECT_EQ(unescape_quoted_string(R"(a\tb\n)"), "a\tb\n");
    EXPECT_EQ(unescape_quoted_string("end\\"), "end\\");
    EXPECT_EQ(unescape_quoted_string("\""), "\"");
}

// One query with its written form and the warnings expected, in order. An empty list means that
// the query must parse without a warning.
struct QueryCase {
    const char* query;
    const char* written;
    Words warnings;
};

void check_queries(const std::vector<QueryCase>& cases) {
    for (const auto& c : cases) {
        // A new capture for each case keeps the warnings of one query out of the next, and it must
        // exist before the query is parsed.
        LogCapture capture;
        EXPECT_EQ(parsed(c.query), c.written) << c.query;
        EXPECT_EQ(capture.messages(LogLevel::Warning), c.warnings) << c.query;
    }
}

// Terms side by side are joined with AND, and operator words count in any case. "a OR b c OR d"
// thus becomes two OR groups under one AND. "-" and "+" are operators only at the start of a word,
// so "a-b" is one term. Values are written without escapes, as the "say" case shows, so the
// written form is for reading and comparing, not for parsing again.
TEST(ParseSearchQuery, WordsOperatorsAndPrecedence) {
    check_queries({
        {"foo", R"((content:"foo"))", {}},
        {"foo bar", R"((content:"foo" AND content:"bar"))", {}},
        {"foo AND bar", R"((content:"foo" AND content:"bar"))", {}},
        {"foo + bar", R"((content:"foo" AND content:"bar"))", {}},
        {"a OR b", R"((content:"a" OR content:"b"))", {}},
        {"a or B Or c", R"((content:"a" OR content:"B" OR content:"c"))", {}},
        // OR binds tighter than AND, NOT tighter than OR.
        {"a b OR c", R"((content:"a" AND (content:"b" OR content:"c")))", {}},
        {"a OR b c OR d",
         R"(((content:"a" OR content:"b") AND (content:"c" OR content:"d")))", {}},
        {"NOT a OR b", R"((NOT content:"a" OR content:"b"))", {}},
        {"a OR NOT b", R"((content:"a" OR NOT content:"b"))", {}},
        {"not a b", R"((NOT content:"a" AND content:"b"))", {}},
        {"-a +b", R"((NOT content:"a" AND content:"b"))", {}},
        {"a-b", R"((content:"a-b"))", {}},
        // Quotes protect operator words and keep phrases together.
        {R"("a OR b")", R"((content:"a OR b"))", {}},
        {R"("or" 'not')", R"((content:"or" AND content:"not"))", {}},
        {R"("say \"hi\"")", R"((content:"say "hi""))", {}},
    });
}

// A group that is the whole query takes the place of the outer one, so "((a))" gives a single
// level, and a NOT before it is kept. A group beside other members stays a group even with one
// term, as "(y)" shows.
TEST(ParseSearchQuery, GroupsNestAndCollapse) {
    check_queries({
        {"a (b OR c)", R"((content:"a" AND (content:"b" OR content:"c")))", {}},
        {"(a b) OR c", R"(((content:"a" AND content:"b") OR content:"c"))", {}},
        {"a OR (b c)", R"((content:"a" OR (content:"b" AND content:"c")))", {}},
        {"NOT (a OR b)", R"(NOT (content:"a" OR content:"b"))", {}},
        {"-(a b)", R"(NOT (content:"a" AND content:"b"))", {}},
        {"((a))", R"((content:"a"))", {}},
        {"(a (b (c OR d)))",
         R"((content:"a" AND (content:"b" AND (content:"c" OR content:"d"))))", {}},
        {"x NOT (y)", R"((content:"x" AND NOT (content:"y")))", {}},
    });
}

// Keywords are found in any case and written as the table spells them. "names:" is in no table
// entry, so the whole word becomes a term. A ":" before a comparison is dropped: "size:>=5" equals
// "size>=5". After "name: " the next word is the value, even if it is "or". The default keyword
// "content" works as a prefix although the table lacks it.
TEST(ParseSearchQuery, KeywordsAndComparisons) {
    check_queries({
        {"name:Foo", R"((name:"Foo"))", {}},
        {"NAME:Foo", R"((name:"Foo"))", {}},
        {"content:x", R"((content:"x"))", {}},
        // Of two keywords where one begins the other, the one followed by a
        // comparison symbol is read.
        {"namespace:Foo name:Bar", R"((namespace:"Foo" AND name:"Bar"))", {}},
        {"names:foo", R"((content:"names:foo"))", {}},
        {"size>10 size:>=5 size<=3 size:<2 name=Foo",
         R"((size>"10" AND size>="5" AND size<="3" AND size<"2" AND name="Foo"))", {}},
        {R"(name: "foo bar")", R"((name:"foo bar"))", {}},
        {R"(name:"foo bar")", R"((name:"foo bar"))", {}},
        {"name: or", R"((name:"or"))", {}},
        {"-tag:x", R"((NOT tag:"x"))", {}},
        {"@foo bar@", R"((tags:"@foo" AND content:"bar@"))", {}},
        {"@foo@ @a*b", R"((tags:"@foo@" AND tags:"@a*b"))", {}},
        // A keyword at the very end has nothing to take: its text is a term.
        {"x tag:", R"((content:"x" AND content:"tag:"))", {}},
        {"x tag<", R"((content:"x" AND content:"tag<"))", {}},
    });
}

// A keyword, a blank and "(" give the keyword to each word up to the next ")". Inside, "or" is a
// plain word, while "+" and "-" keep their meaning. Groups do not nest here: in "tag: (a (b)" the
// second "(" is dropped with a warning and the one ")" closes the group.
TEST(ParseSearchQuery, KeywordGroups) {
    check_queries({
        {"tag: (a or b -c)",
         R"((tag:"a" AND tag:"or" AND tag:"b" AND NOT tag:"c"))", {}},
        {"x tag: (a + b) y", R"((content:"x" AND (tag:"a" AND tag:"b") AND content:"y"))", {}},
        {"tag: (a) OR name: (b c)",
         R"(((tag:"a") OR (name:"b" AND name:"c")))", {}},
        {"size> (1 2)", R"((size>"1" AND size>"2"))", {}},
        // Glued to the keyword the parenthesis is part of the value.
        {"tag:(a", R"((tag:"(a"))", {}},
        {"tag: (a (b)",
         R"((tag:"a" AND tag:"b"))", {"Out of place '(' operator in keyword group of search query"}},
        {"tag: (a b", R"((tag:"a" AND tag:"b"))", {"Unmatched '(' in search query"}},
    });
}

// A group keeps its own flags only while it is part of a larger query. Once it becomes the whole
// query its flags are replaced by those of the caller, even when the caller passes none.
TEST(ParseSearchQuery, FlagsOfInnerGroupsAndOfTheWholeQuery) {
    check_queries({
        {"(?CW: foo bar) baz",
         R"(((?CW: content:"foo" AND content:"bar") AND content:"baz"))", {}},
        {"(?C: a OR b) c", R"(((?C: content:"a" OR content:"b") AND content:"c"))", {}},
        {"((?W: a) b)", R"(((?W: content:"a") AND content:"b"))", {}},
        // As the whole query a group gets the caller's flags instead.
        {"(?CW: foo bar)", R"((content:"foo" AND content:"bar"))", {}},
        {"((?W: a b))", R"((content:"a" AND content:"b"))", {}},
        // Only capitals right after a group start are flags.
        {"(?cw: foo)", R"((content:"?cw:" AND content:"foo"))", {}},
        {"?C: foo", R"((content:"?C:" AND content:"foo"))", {}},
    });
    // The caller's R takes the place of CW; the two sets are not joined.
    EXPECT_EQ(parsed("(?CW: foo bar)", SEARCH_REGEX), R"((?R: content:"foo" AND content:"bar"))");
    // The inner group shows only W: the flags of the outer query are not copied into it.
    EXPECT_EQ(parsed("a (?W: b)", SEARCH_CASE_SENSITIVE),
              R"((?C: content:"a" AND (?W: content:"b")))");
    const SearchQuery query = parse_search_query("x (?C: y)", page_keywords(), "content");
    ASSERT_EQ(query.size(), 2u);
    EXPECT_EQ(std::get<SearchQuery>(query[1]).flags, SEARCH_CASE_SENSITIVE);
    EXPECT_TRUE(query.flags.empty());
}

// Bad input gives a warning and still a usable tree. One AND at the start is dropped in silence, a
// second one is reported. Of two operators in a row the later one wins, so "a OR AND b" is an AND.
// "NOT NOT a" counts as one NOT, not as none, and a NOT right before another operator is dropped.
// Each "(" left open gets its own warning, and "a ()" keeps the empty group as a member.
TEST(ParseSearchQuery, RepairsBadInputWithWarnings) {
    check_queries({
        {"", "()", {"Empty search query"}},
        {"AND OR", "()", {"Empty search query"}},
        {"()", "()", {"Empty search query"}},
        {"(?C:)", "()", {"Empty search query"}},
        {"a ()", R"((content:"a" AND ()))", {"Empty search query"}},
        {"a)", R"((content:"a"))", {"Unmatched ')' in search query"}},
        {"a ) b", R"((content:"a" AND content:"b"))", {"Unmatched ')' in search query"}},
        {"(a", R"((content:"a"))", {"Unmatched '(' in search query"}},
        {"((a", R"((content:"a"))",
         {"Unmatched '(' in search query", "Unmatched '(' in search query"}},
        {"AND a", R"((content:"a"))", {}},
        {"AND AND a", R"((content:"a"))", {"Out of place operator at start of query: AND"}},
        {"OR a", R"((content:"a"))", {"Out of place operator at start of query: OR"}},
        {"a AND", R"((content:"a"))", {"Out of place operator at end of query: AND"}},
        {"a b NOT", R"((content:"a" AND content:"b"))",
         {"Out of place operator at end of query: NOT"}},
        {"NOT NOT a", R"((NOT content:"a"))", {"Out of place NOT operator in search query"}},
        {"a NOT OR b", R"((content:"a" OR content:"b"))",
         {"Out of place NOT operator in search query"}},
        {"a AND OR b", R"((content:"a" OR content:"b"))", {"Out of place operator in query: AND"}},
        {"a OR OR b", R"((content:"a" OR content:"b"))", {"Out of place operator in query: OR"}},
        {"a OR AND b", R"((content:"a" AND content:"b"))", {"Out of place operator in query: OR"}},
        {"a OR NOT OR b", R"((content:"a" OR content:"b"))",
         {"Out of place NOT operator in search query"}},
    });
}

TEST(ParseSearchQuery, DefaultsAndPlainKeywordLists) {
    // Without a table no prefix is a keyword, so "tag:x" is searched as it stands, under the
    // default keyword "any".
    const SearchQuery query = parse_search_query("foo tag:x");
    EXPECT_EQ(query.to_string(), R"((any:"foo" AND any:"tag:x"))");
    // A table made from names alone has no pattern for words without keyword, so "@foo" falls to
    // "any" and not to "tags" as it does with page_keywords().
    const SearchQuery with_list = parse_search_query(
        "@foo tag:x", SearchKeywords::from_names({"tag", "tags"}), "any", SEARCH_WHOLE_WORD);
    EXPECT_EQ(with_list.to_string(), R"((?W: any:"@foo" AND tag:"x"))");
}

// An empty string in the replacements means "keep", so copy() cannot empty a field. A false for
// negate does count as a replacement, since the copy of a negated term comes out without the
// negation.
TEST(SearchQueryTerm, CopyKeepsFieldsForEmptyReplacements) {
    const SearchQueryTerm term{"name", "Foo", std::string(OPERATOR_EQUAL), true};
    EXPECT_EQ(term.copy(), term);
    EXPECT_EQ(term.copy({.keyword = "tag"}), (SearchQueryTerm{"tag", "Foo", "=", true}));
    EXPECT_EQ(term.copy({.value = ""}).value, "Foo");
    EXPECT_EQ(term.copy({.kw_operator = ""}).kw_operator, "=");
    EXPECT_FALSE(term.copy({.negate = false}).negate);
    EXPECT_EQ(term.to_string(), R"(NOT name="Foo")");
}

// Members keep their order and may repeat. Flags are written inside the parentheses and NOT before
// them.
TEST(SearchQuery, MembersAndWrittenForm) {
    SearchQuery query(OPERATOR_OR);
    query.add(SearchQueryTerm{"a", "1"});
    query.add(SearchQuery(OPERATOR_AND, {SearchQueryTerm{"b", "2"}}, true, SEARCH_WHOLE_WORD));
    query.add(SearchQueryTerm{"a", "1"});
    EXPECT_EQ(query.to_string(), R"((a:"1" OR NOT (?W: b:"2") OR a:"1"))");
    SearchQuery copy = query.copy();
    EXPECT_EQ(copy, query);
    // Only the first equal member goes: the group moves to the front and the second a:"1" stays
    // behind it.
    EXPECT_TRUE(copy.remove(SearchQueryTerm{"a", "1"}));
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<SearchQuery>(copy[0]));
    EXPECT_FALSE(copy.remove(SearchQueryTerm{"c", "1"}));
    EXPECT_NE(copy, query);
    // The copy has members of its own, so removing one there leaves the source at three.
    EXPECT_EQ(query.size(), 3u);
    copy.flags = SEARCH_CASE_SENSITIVE;
    copy.negate = true;
    EXPECT_EQ(copy.to_string(), R"(NOT (?C: NOT (?W: b:"2") OR a:"1"))");
}

// ---- Patterns ---------------------------------------------------------------

SearchQueryTerm term(std::string value, std::string_view op = OPERATOR_MATCH) {
    return SearchQueryTerm{"content", std::move(value), std::string(op)};
}

// The texts are searched for a match anywhere in them, so a text that must not match has to fail
// at every position.
struct MatchCase {
    const char* value;
    SearchFlag flags;
    Words matching;
    Words not_matching;
};

// Builds a pattern for each value and tries it on both lists. The values do not pass through the
// query parser, so blanks at their edges and stars reach the builder as written.
void check_matches(const std::function<std::optional<Regex>(const SearchQueryTerm&, SearchFlag)>& build,
                   const std::vector<MatchCase>& cases) {
    for (const auto& c : cases) {
        const auto regex = build(term(c.value), c.flags);
        // The builders return nothing for a value without searchable text, and reading that result
        // would be undefined. A failure here leaves this helper, so the cases after it are not
        // run.
        ASSERT_TRUE(regex) << c.value;
        for (const auto& text : c.matching)
            EXPECT_TRUE(regex->contains(text)) << c.value << " should match " << text << " with "
                                               << regex->pattern();
        for (const auto& text : c.not_matching)
            EXPECT_FALSE(regex->contains(text)) << c.value << " should not match " << text
                                                << " with " << regex->pattern();
    }
}

// Edges depend on the value: "foo" is found inside "xFOOx", but with a star it becomes a word, so
// "foo*" refuses "afoo". A star may stand for nothing and does cross "-", though not a blank. In
// "foo *bar" the blank still needs at least one non-word character, which rules out "foobar".
// Characters with a meaning in regular expressions, such as "." and "(", are taken literally.
TEST(SearchQueryTermToRegex, WordsStarsBlanksAndBoundaries) {
    check_matches(search_query_term_to_regex, {
        // A plain term matches anywhere, in any case.
        {"foo", {}, {"foo", "xFOOx"}, {"fo o"}},
        // A blank at an edge pins it to a word edge.
        {" foo", {}, {"foo bar", "a-foo"}, {"xfoo"}},
        {"foo ", {}, {"a foo", "foo."}, {"food"}},
        // A blank between words stands for any non-word run.
        {"foo bar", {}, {"foo bar", "foo, bar", "foo\n\tbar"}, {"foobar"}},
        // "*" is any part of one word; the edges are word edges.
        {"fo*ar", {}, {"foobar", "fo-ar", "a foar b"}, {"xfoobar", "foobarx", "fo ar"}},
        {"*oo", {}, {"foo", "boo!"}, {"ooxy"}},
        {"foo*", {}, {"food"}, {"afoo"}},
        {"foo *bar", {}, {"foo xbar", "foo bar"}, {"foobar", "foo barx"}},
        {"a.b(c)", {}, {"xa.b(c)"}, {"axb(c)"}},
        {"foo", SEARCH_WHOLE_WORD, {"a foo b"}, {"food", "afoo"}},
        {"foo", SEARCH_CASE_SENSITIVE, {"foo"}, {"Foo"}},
        // Ideographs get no word boundary at a "*" term's edge.
        {"中文*", {}, {"我中文字"}, {}},
        {"*中文", {}, {"我中文字"}, {}},
        {"ab*", {}, {"ab", "abc"}, {"xab"}},
        {"ÉTÉ", {}, {"été"}, {}},
    });
    // The "=" operator makes a term sensitive to case without any flag.
    EXPECT_TRUE(search_query_term_to_regex(term("Foo", OPERATOR_EQUAL))->contains("Foo"));
    EXPECT_FALSE(search_query_term_to_regex(term("Foo", OPERATOR_EQUAL))->contains("foo"));
    // Stars and blanks alone give no pattern, so callers have to test the result before they use
    // it.
    for (const char* value : {"", " ", "*", " * * ", "**"})
        EXPECT_FALSE(search_query_term_to_regex(term(value))) << value;
}

TEST(SearchQueryTermToRegex, LeadingBlankInQuotedTermFromQuery) {
    const SearchQuery query = parse_search_query(R"(" foo")");
    // This refers into query, which therefore has to live as long as it is used.
    const auto& t = std::get<SearchQueryTerm>(query[0]);
    EXPECT_EQ(t.value, " foo");
    const auto regex = search_query_term_to_regex(t);
    // The blank inside the quotes survives parsing and pins only the front, so "foobar" still
    // matches.
    EXPECT_TRUE(regex->contains("a foobar"));
    EXPECT_FALSE(regex->contains("afoo"));
}

// ":" marks the edge of a name part and "::" the edge of the whole name. ":Foo" accepts
// "Bar:Foobar", since only the start is pinned, and ":Foo:" refuses it. "Foo:+" wants something
// below Foo, so neither "Foo" nor "Foo:" will do. A star stays within one part, which is why "a*c"
// does not match "ab:c".
TEST(SearchQueryPagenameTermToRegex, NamePartsAndAnchors) {
    check_matches(search_query_pagename_term_to_regex, {
        {"::Foo", {}, {"Foo", "Foo:Bar", ":Foo"}, {"Bar:Foo", "XFoo"}},
        {"Foo::", {}, {"Foo", "Bar:Foo"}, {"Foo:Bar", "Foox"}},
        {"Foo:", {}, {"Foo", "Foo:Bar", "Bar:Foo"}, {"Foobar"}},
        {"Foo:+", {}, {"Foo:Bar", "A:Foo:B"}, {"Foo", "Foobar:x", "Foo:"}},
        {":Foo", {}, {"Foo", "Bar:Foo", "Bar:Foobar"}, {"BarFoo"}},
        {":Foo:", {}, {"Foo", "Bar:Foo:Baz"}, {"Bar:Foobar"}},
        {"a*c", {}, {"abc", "X:abbc"}, {"ab:c"}},
        {"foo", {}, {"Bar:Foo"}, {}},
    });
    SearchQueryTerm exact{"name", "Foo", std::string(OPERATOR_EQUAL)};
    EXPECT_FALSE(search_query_pagename_term_to_regex(exact)->contains("foo"));
    EXPECT_FALSE(search_query_pagename_term_to_regex(term("*")));
}

// The "@" is not looked for in the text: in front it asks for the start of a word, at the end for
// the end of one. "@foo" thus finds "foobar" but not "xfoo", and "foo@" the reverse. The flag for
// case changes nothing here.
TEST(SearchQueryTagsTermToRegex, AtSignsAreBoundariesAndCaseIsIgnored) {
    check_matches(search_query_tags_term_to_regex, {
        {"@foo", {}, {"foo", "bar foobar", "FOO"}, {"xfoo"}},
        {"@foo@", {}, {"foo", "a foo b"}, {"foobar", "xfoo"}},
        {"foo@", {}, {"xfoo"}, {"foox"}},
        {"foo", SEARCH_CASE_SENSITIVE, {"FOO"}, {}},
    });
    EXPECT_FALSE(search_query_tags_term_to_regex(term("*")));
}

TEST(SearchQueryTermToRegex, RunsOfStarsActAsOne) {
    // Each "*" of a run once became a repetition of its own, and matching
    // a long run hit the engine's limit and failed.
    const std::string stars(40, '*');
    // The long run of "y" has no "g" after it, so an attempt that gets into it has to fail only
    // after much searching.
    const std::string text = "some @tag and x" + std::string(200, 'y') + "!";
    for (auto build : {search_query_term_to_regex, search_query_tags_term_to_regex}) {
        auto many = build(term("@" + stars + "A" + stars + "g"), {});
        auto one = build(term("@*A*g"), {});
        ASSERT_TRUE(many && one);
        // Equal patterns show that the run of 40 stars is reduced before the expression is built,
        // not by the engine.
        EXPECT_EQ(many->pattern(), one->pattern());
        // find_all goes on past the first match into the long tail; a search of the first match
        // alone could stop before it.
        EXPECT_NO_THROW(many->find_all(text));
    }
}

// The words to refuse are tried with match() and not full_match(), so the expression itself must
// reject what follows a tag, such as " bar" or the "x" in "@foo@x".
TEST(SearchTagRe, TagWords) {
    for (const char* word : {"@foo", "@foo@", "@a*b", "@über"})
        EXPECT_TRUE(search_tag_re().full_match(word)) << word;
    for (const char* word : {"foo", "@", "@foo bar", "@foo@x", "a@foo"})
        EXPECT_FALSE(search_tag_re().match(word)) << word;
}

// ---- Find strings -----------------------------------------------------------

std::vector<std::string> found(const Regex& regex, std::string_view text) {
    std::vector<std::string> out;
    for (const auto& m : regex.find_all(text)) out.emplace_back(m.str());
    return out;
}

// Alternatives are split at "|" and matches come in text order, in any case unless the flag says
// otherwise. Stars and blanks work as in search terms: "a b" finds "a, b" but not "ab". In "| foo"
// the empty alternative is dropped, as it would match everywhere, and the blank pins "foo" to the
// start of a word without being part of the match.
TEST(FindStringToRegex, AlternativesAndWholeWordStars) {
    EXPECT_EQ(found(find_string_to_regex("foo|bar"), "a bar, a Foo"), (Words{"bar", "Foo"}));
    EXPECT_EQ(found(find_string_to_regex("foo*"), "foobar afoo foo"), (Words{"foobar", "foo"}));
    EXPECT_EQ(found(find_string_to_regex("*bar"), "foobar barx"), (Words{"foobar"}));
    EXPECT_EQ(found(find_string_to_regex("fo*ar"), "foo-bar fooar"), (Words{"foo-bar", "fooar"}));
    EXPECT_EQ(found(find_string_to_regex("a b"), "a, b ab"), (Words{"a, b"}));
    EXPECT_EQ(found(find_string_to_regex("Foo", SEARCH_CASE_SENSITIVE), "foo Foo"), (Words{"Foo"}));
    EXPECT_EQ(found(find_string_to_regex("foo", SEARCH_WHOLE_WORD), "food foo"), (Words{"foo"}));
    EXPECT_EQ(found(find_string_to_regex("| foo"), "afoo foo"), (Words{"foo"}));
}

// Here a Regex comes back even if there is nothing to find, unlike with search terms, so callers
// need no test. It must not match empty text either: replacing with an empty pattern would put an
// "X" between the letters of "abc".
TEST(FindStringToRegex, NothingToFindMatchesNothing) {
    for (const char* text : {"*", "", "  ", "|", "* | **"}) {
        const Regex regex = find_string_to_regex(text);
        EXPECT_FALSE(regex.contains("")) << text;
        EXPECT_FALSE(regex.contains("some text")) << text;
        EXPECT_EQ(regex.replace("abc", "X"), "abc") << text;
    }
}

// With the regex flag the text is taken as an expression, so "|" and "*" have their usual meaning.
// For whole words the expression has to be grouped before boundaries are put around it: "\ba|b\b"
// would find both letters in "ab".
TEST(FindStringToRegex, RegularExpressions) {
    EXPECT_EQ(found(find_string_to_regex("f.o", SEARCH_REGEX), "fxo FYO"), (Words{"fxo", "FYO"}));
    EXPECT_EQ(found(find_string_to_regex("f.o", SEARCH_REGEX | SEARCH_CASE_SENSITIVE), "fxo FYO"),
              (Words{"fxo"}));
    // A pattern that matches empty text is the user's choice and stays.
    EXPECT_TRUE(find_string_to_regex("^", SEARCH_REGEX).contains(""));
    // Whole words: boundaries around every alternative.
    EXPECT_EQ(found(find_string_to_regex("a|b", SEARCH_REGEX | SEARCH_WHOLE_WORD), "ab b a"),
              (Words{"b", "a"}));
    // A final escape such as \w is no word character of the text.
    EXPECT_EQ(found(find_string_to_regex(R"(fo\w)", SEARCH_REGEX | SEARCH_WHOLE_WORD), "xfoo foox"),
              (Words{"foo"}));
    EXPECT_EQ(found(find_string_to_regex(" foo ", SEARCH_REGEX | SEARCH_WHOLE_WORD), "a foo b"),
              (Words{" foo "}));
    // A malformed expression is thrown to the caller, so code that passes on typed text has to
    // catch this.
    EXPECT_THROW(find_string_to_regex("(", SEARCH_REGEX), RegexError);
}

// ---- Record predicates ------------------------------------------------------

SearchKeywords record_keywords() {
    using namespace searchquery;
    // "name" reads the field "page" through .key; entries without a key read the field of their
    // own name. "content" has no constructor and gets the general pattern. "size" compares as
    // integers, while "date" names no type and compares as text. "any" has no field and asks the
    // entries in .include.
    return SearchKeywords({
        {.name = "name", .key = "page", .regex_constructor = search_query_pagename_term_to_regex},
        {.name = "content"},
        {.name = "tags", .regex_constructor = search_query_tags_term_to_regex},
        {.name = "size",
         .check_func_constructor = check_comparison_func_constructor,
         .comparison = SearchValueType::Integer},
        {.name = "date", .check_func_constructor = check_comparison_func_constructor},
        {.name = "any",
         .check_func_constructor = check_func_constructor_any_keyword,
         .include = {"name", "content"}},
    });
}

const std::vector<MapSearchRecord>& records() {
    // The rows are built once, at the first call. Sizes come as numbers and, in the second row, as
    // a string, so that a comparison has to convert. The third row has neither tags nor date,
    // which tests missing fields.
    static const std::vector<MapSearchRecord> rows{
        MapSearchRecord({{"page", "Projects:Foo"}, {"content", "apples and pears"},
                         {"tags", "fruit"}, {"size", 12}, {"date", "2024-01-05"}}),
        MapSearchRecord({{"page", "Foo:Bar"}, {"content", "bananas"}, {"tags", "fruit yellow"},
                         {"size", "3"}, {"date", "2024-02-01"}}),
        MapSearchRecord({{"page", "Home"}, {"content", "nothing here"}, {"size", 40}}),
    };
    return rows;
}

// The indexes of the records that pass the query.
std::vector<int> passing(std::string_view query) {
    const auto keywords = record_keywords();
    // The same table serves both steps: words without keyword are parsed as "any" terms, and
    // compiling then needs the "any" entry to know how to check them.
    const auto check =
        compile_search_query_check_function(parse_search_query(query, keywords), keywords);
    std::vector<int> out;
    for (std::size_t i = 0; i < records().size(); ++i)
        if (check(records()[i])) out.push_back(static_cast<int>(i));
    return out;
}

TEST(CompileSearchQueryCheckFunction, TermsGroupsAndNegation) {
    using V = std::vector<int>;
    EXPECT_EQ(passing("foo"), (V{0, 1}));          // in the page names
    EXPECT_EQ(passing("an"), (V{0, 1}));           // "and", "bananas"
    EXPECT_EQ(passing("NOT foo"), (V{2}));
    EXPECT_EQ(passing("name:Foo:"), (V{0, 1}));
    // The first ":" ends the keyword and "::Foo" is the value, which is pinned to the start of the
    // page name. "Projects:Foo" therefore fails.
    EXPECT_EQ(passing("name:::Foo"), (V{1}));
    EXPECT_EQ(passing("content:pear OR content:banana"), (V{0, 1}));
    EXPECT_EQ(passing("fruit"), (V{}));            // "any" does not include tags
    EXPECT_EQ(passing("tags:@yellow@"), (V{1}));
    EXPECT_EQ(passing("tags:fruit -(content:apples)"), (V{1}));
    // Only row 1 has both the tag and "Bar" in its name. Row 2 has no tags, so the group is false
    // there and its negation true.
    EXPECT_EQ(passing("NOT (tags:fruit name:Bar)"), (V{0, 2}));
    EXPECT_EQ(passing("content:*"), (V{}));        // no pattern, no match
    // A term without a pattern is false for each record, so its negation lets all of them pass.
    EXPECT_EQ(passing("NOT content:*"), (V{0, 1, 2}));
    EXPECT_EQ(passing(""), (V{0, 1, 2}));          // empty AND group
    // As with "names:foo" above, the table has no such keyword, so the whole text "missing:x" is
    // looked for in names and contents.
    EXPECT_EQ(passing("missing:x"), (V{}));        // a keyword without field
}

TEST(CompileSearchQueryCheckFunction, Comparisons) {
    using V = std::vector<int>;
    EXPECT_EQ(passing("size>10"), (V{0, 2}));
    // Row 1 holds the string "3". Compared as text it would come after "12" and drop out; as a
    // number it passes.
    EXPECT_EQ(passing("size<=12"), (V{0, 1}));
    EXPECT_EQ(passing("size:3"), (V{1}));
    EXPECT_EQ(passing("size=40"), (V{2}));
    // A sign is allowed in an integer, so "+12" is read as 12.
    EXPECT_EQ(passing("size>=+12"), (V{0, 2}));
    // "2024-01-05" sorts before "2024-02", but "2024-02-01" begins with it and is longer, so it
    // sorts after. The row without a date passes neither date query.
    EXPECT_EQ(passing("date<2024-02"), (V{0}));  // text compares as text
    EXPECT_EQ(passing("date>=2024-02-01"), (V{1}));
    LogCapture capture;
    // A value that is no integer lets no record pass and is reported once for the query, not once
    // for each of the three records.
    EXPECT_EQ(passing("size>ten"), (V{}));
    EXPECT_EQ(capture.messages(LogLevel::Warning), (Words{"Invalid value for type 'integer': ten"}));
}

// The probe notes each value it is asked for, so the list shows which members were checked and in
// what order. AND ends at the first false member and OR at the first true one.
TEST(CompileSearchQueryCheckFunction, StopsAtTheFirstDecisiveMember) {
    std::vector<std::string> asked;
    SearchKeywords keywords({{.name = "probe",
                              .check_func_constructor =
                                  [&asked](const SearchQueryTerm& t, const SearchKeywords&) {
                                      // The value is copied into the check, which then needs
                                      // nothing from the term; asked is shared, so each call adds
                                      // to the same list.
                                      return [&asked, value = t.value](const SearchRecord&) {
                                          asked.push_back(value);
                                          return value == "yes";
                                      };
                                  }}});
    const MapSearchRecord record({});
    auto run = [&](std::string_view query) {
        asked.clear();
        // The parsed query is a temporary, but it lives to the end of the full expression and so
        // through the call on the record.
        return compile_search_query_check_function(parse_search_query(query, keywords, "probe"),
                                                   keywords)(record);
    };
    EXPECT_FALSE(run("no yes yes"));
    EXPECT_EQ(asked, (Words{"no"}));
    EXPECT_TRUE(run("yes OR no"));
    EXPECT_EQ(asked, (Words{"yes"}));
    // The probe answers false both times and knows nothing of the "-"; the compiled check turns
    // the second answer round, which makes the OR true.
    EXPECT_TRUE(run("no OR -no"));
    EXPECT_EQ(asked, (Words{"no", "no"}));
}

}  // namespace
}  // namespace quenzo
