/*
 * Runs RegexParser on short texts with small grammars and compares the tokens, errors and callback
 * arguments that come out. A helper gives the parser a fresh builder and returns the raw tokens;
 * some grammars feed the text of a match into the same parser again, so those results come from
 * nested parses. Rules are added first, since a parser takes no new ones once it has parsed. The
 * tests of start guards and closer callouts use a plain grammar as yardstick and ask for equal
 * tokens.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/log.h"
#include "parse/ruleparser.h"
#include "parse/token_helpers.h"

namespace quenzo {
namespace {

using testing::E;
using testing::S;
using testing::T;

// A small grammar: "**" pairs descending into the same parser, URLs that
// hand a trailing full stop back to the scan.
struct StrongAndUrls {
    // The function captures this and the "strong" rule refers to parser, so an object of this type
    // has to stay at its address while it is in use.
    RegexParser parser{Rule("link", R"(\w+://\S+)", [this](Builder& builder, const RuleArgs& args) {
        std::string_view url = args.at(0);
        if (url.ends_with('.')) {
            // \S+ takes the full stop too. Giving one character back makes the scan go on at ".",
            // so the stop comes out as text behind the link.
            parser.backup_parser_offset(1);
            url.remove_suffix(1);
        }
        builder.append("link", Attributes{{"href", url}}, url);
    })};
    // std::ref makes the rule use this very parser, so text between the stars is scanned with the
    // link rule as well.
    StrongAndUrls() { parser.add_rule(Rule("strong", R"(\*\*(.+?)\*\*)", {}, std::ref(parser))); }
};

TokenList parse(const RegexParser& parser, std::string_view text) {
    TokenBuilder builder;
    parser(builder, text);
    return builder.raw_tokens();
}

// The link is found while the text inside "**" is parsed. If its backup reached the outer scan,
// that scan would go back one character into the closing "**" and write a stray "*".
TEST(RegexParser, InnerBackupDoesNotMoveTheOuterScan) {
    StrongAndUrls grammar;
    EXPECT_EQ(parse(grammar.parser, "**see http://x.org.**"),
              (TokenList{S("strong"), T("see "), S("link", Attributes{{"href", "http://x.org"}}),
                         T("http://x.org"), E("link"), T("."), E("strong")}));
    // At the top level the stop that was handed back joins the text after it in one token, ". b".
    EXPECT_EQ(parse(grammar.parser, "a http://x.org. b"),
              (TokenList{T("a "), S("link", Attributes{{"href", "http://x.org"}}), T("http://x.org"),
                         E("link"), T(". b")}));
}

TEST(RegexParser, UnmatchedTextAndWholeMatches) {
    StrongAndUrls grammar;
    EXPECT_EQ(parse(grammar.parser, "no markup here"), (TokenList{T("no markup here")}));
    // A match that fills the whole text leaves no empty text tokens before or after it.
    EXPECT_EQ(parse(grammar.parser, "**x**"), (TokenList{S("strong"), T("x"), E("strong")}));

    // With a function set for unmatched text, the pieces around the match "CD" go to it in text
    // order.
    RegexParser upper(Rule("u", "[A-Z]+"));
    std::vector<std::string> unmatched;
    upper.set_process_unmatched([&](Builder&, std::string_view text) { unmatched.emplace_back(text); });
    parse(upper, "abCDef");
    EXPECT_EQ(unmatched, (std::vector<std::string>{"ab", "ef"}));
}

// In "xabc" both "ab" and "abc" start at 1 and "b" at 2. The earliest start wins, and at the same
// start the order of the rules decides, not the length, so "c" is left as text.
TEST(RegexParser, EarliestMatchThenEarlierRuleWins) {
    RegexParser parser = Rule("short", "ab") | Rule("long", "abc") | Rule("later", "b");
    EXPECT_EQ(parse(parser, "xabc"), (TokenList{T("x"), S("short"), T("ab"), E("short"), T("c")}));
    RegexParser reversed = Rule("long", "abc") | Rule("short", "ab");
    EXPECT_EQ(parse(reversed, "abc"), (TokenList{S("long"), T("abc"), E("long")}));
}

// "7" has no group for the part after the stop, while "3." has one that is empty. A rule function
// must look at the size of args before it reads an optional group.
TEST(RegexParser, OptionalGroupThatDidNotTakePartIsLeftOut) {
    std::vector<std::vector<std::string>> seen;
    RegexParser parser(Rule({}, R"((\d+) (?: \. (\w*) )?)", [&](Builder&, const RuleArgs& args) {
        seen.emplace_back(args.begin(), args.end());
    }));
    parse(parser, "12.ab 7 3.");
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"12", "ab"}, {"7"}, {"3", ""}}));
}

TEST(RegexParser, GetLineCount) {
    using P = std::pair<int, int>;
    // Lines count from 1 and columns from 0. The offset is in bytes but the column in characters:
    // four bytes of two-byte letters give column 2.
    EXPECT_EQ(RegexParser::get_line_count("ab\ncd", 4), P(2, 1));
    EXPECT_EQ(RegexParser::get_line_count("ab\n", 3), P(2, 0));
    EXPECT_EQ(RegexParser::get_line_count("ab", 0), P(1, 0));
    EXPECT_EQ(RegexParser::get_line_count("\xC3\xBC\xC3\xBCx", 4), P(1, 2));
}

TEST(RegexParser, NestedFailureReportsOuterOffsetAndLine) {
    RegexParser inner(Rule({}, "!", [](Builder&, const RuleArgs&) { throw AssertionError("broken"); }));
    RegexParser outer(Rule("box", R"(\[([^\]]*)\])", {}, inner));
    TokenBuilder builder;
    try {
        outer(builder, "012345678\n[abcde!]");
        FAIL() << "expected ParserError";
    } catch (const ParserError& error) {
        EXPECT_EQ(error.msg(), "broken");
        EXPECT_EQ(error.parser_offset(), 15u);
        EXPECT_EQ(error.parser_line_offset(), std::make_pair(2, 5));
        EXPECT_EQ(error.parser_text(), "!");
        EXPECT_EQ(error.parser_file(), "<Unknown>");
        EXPECT_EQ(error.description(), "Error in <Unknown> at line 2 near \"!\"");
        // The parser knows only text, so the file reads "<Unknown>" until a caller that knows the
        // name adds it.
        EXPECT_EQ(error.with_file("page.txt").description(), "Error in page.txt at line 2 near \"!\"");
    }
}

TEST(RegexParser, UnmatchedFailureHasNoRuleAndOtherErrorsPassUntouched) {
    RegexParser parser(Rule("x", "x"));
    parser.set_process_unmatched([](Builder&, std::string_view text) {
        if (text == "bad") throw AssertionError("unmatched");
        throw std::runtime_error("other");
    });
    TokenBuilder builder;
    try {
        parser(builder, "xbad");
        FAIL();
    } catch (const ParserError& error) {
        // Text between matches belongs to no rule, so code that handles a ParserError must expect
        // null here.
        EXPECT_EQ(error.parser_rule(), nullptr);
        EXPECT_EQ(error.parser_offset(), 1u);
        EXPECT_EQ(error.parser_builder(), &builder);
    }
    EXPECT_THROW(parser(builder, "other"), std::runtime_error);
}

TEST(RegexParser, EmptyTextWarnsAndEmitsNothing) {
    // The capture has to exist before the parse, or the warning would be missed.
    LogCapture capture;
    StrongAndUrls grammar;
    EXPECT_TRUE(parse(grammar.parser, "").empty());
    EXPECT_TRUE(capture.contains("Parser got empty string"));
}

// The first parse closes the set of rules. A parser without rules and a rule with neither tag nor
// function are refused at once.
TEST(RegexParser, RulesAreFixedAfterFirstParse) {
    RegexParser parser(Rule("a", "a"));
    parse(parser, "a");
    EXPECT_THROW(parser.add_rule(Rule("b", "b")), std::logic_error);
    EXPECT_THROW(RegexParser(std::vector<Rule>{}), std::logic_error);
    EXPECT_THROW(Rule({}, "x"), std::logic_error);
}

// A guard may only rule out positions where no rule can match. This grammar starts its matches at
// a word or at "*", so the guard must let both through or tokens would be lost.
TEST(RegexParser, StartGuardKeepsTheResults) {
    const std::string text = "a **b http://x.org.** c_d **e** xhttp://y.org f";
    StrongAndUrls plain;
    StrongAndUrls guarded;
    // URLs start a word, "**" anywhere.
    guarded.parser.set_start_guard(start_guards::word_start_or("*"));
    EXPECT_EQ(parse(guarded.parser, text), parse(plain.parser, text));
    // Words that start after a non-ASCII letter or a digit are no word
    // starts, whatever the guard's ASCII shortcut says.
    for (std::string other : {"äx://y.z a", "9x://y.z", "é **ü://v.w.**", "_x://y"}) {
        StrongAndUrls fresh;
        fresh.parser.set_start_guard(start_guards::word_start_or("*"));
        EXPECT_EQ(parse(fresh.parser, other), parse(plain.parser, other)) << other;
    }
    EXPECT_THROW(guarded.parser.set_start_guard("x"), std::logic_error);

    RegexParser capturing(Rule("a", "a"));
    // A guard with a capturing group is accepted here; the error comes with the first parse.
    capturing.set_start_guard("(?=(a))");
    EXPECT_THROW(parse(capturing, "a"), std::logic_error);
}

// Styles and links whose callouts ask for their closer on the line, and the
// same rules without the callouts: the results must not differ.
struct Styles {
    explicit Styles(bool callouts) {
        auto rule = [&](const char* tag, std::string pattern) {
            // Takes out callouts of both forms, quoted and numbered, so "(. (?C"**") .*?)" becomes
            // "(.  .*?)". The blanks left over do not count in these patterns.
            if (!callouts) pattern = Regex(R"(\(\?C(?:"[^"]*"|\d+)\))").replace(pattern, "");
            return Rule(tag, pattern, {}, std::ref(parser));
        };
        // The callout stands behind the first character because the content needs at least one; a
        // closer counts only after it.
        parser.add_rule(rule("strong", R"(\*\*(?!\*)(. (?C"**") .*?)\*\*)"));
        parser.add_rule(rule("emphasis", R"(//(?!/)(. (?C"(?<!:)//") .*?)(?<!:)//)"));
        // A link may be empty, so its callout comes right after "[[".
        parser.add_rule(Rule("link", callouts ? R"(\[\[(?C"]]")(.*?)\]\])" : R"(\[\[(.*?)\]\])"));
    }
    RegexParser parser{Rule("tag", R"(@\w+)")};
};

TEST(RegexParser, CalloutsForClosersKeepTheResults) {
    const std::string many_openers = std::string(200, '*') + " **a " + std::string(100, '/') + "\n**b**";
    for (std::string text : {"**a** **b**", "**a\n**b**", "** ** **", "//a://b//", "//a://", "x//a:// y//\nz//",
                             "**a //b// c** [[x]] [[y", "[[a\n]] **\n**", "****", "a **\xc3\xa9** b"}) {
        Styles with(true), without(false);
        EXPECT_EQ(parse(with.parser, text), parse(without.parser, text)) << text;
    }
    Styles with(true), without(false);
    EXPECT_EQ(parse(with.parser, many_openers), parse(without.parser, many_openers));
}

// The function is asked at 0, 2 and 5, where words start. Its false at 2 makes the match fail
// there, and the lookbehind keeps "o" from being tried as a word, so " no " stays text.
TEST(RegexParser, NumberedCalloutsGoToTheParsersFunctionWithAMemoPerParse) {
    RegexParser parser(Rule("word", R"((?<!\w)(?=\w)(?C1)\w+)"));
    std::vector<std::size_t> asked;
    std::size_t memo_hits = 0;
    parser.set_callout([&](std::string_view text, std::size_t position, int number, CalloutMemo& memo) {
        EXPECT_EQ(number, 1);
        asked.push_back(position);
        if (memo.stretches[0].covers(position)) ++memo_hits;
        // The first call finds no stretch and stores one over the whole text, which then covers 2
        // and 5: two hits.
        memo.stretches[0] = {0, text.size(), true};
        return text.substr(position, 1) != "n";  // no word starting with "n"
    });
    EXPECT_EQ(parse(parser, "a no b"), (TokenList{S("word"), T("a"), E("word"), T(" no "), S("word"), T("b"), E("word")}));
    EXPECT_EQ(asked, (std::vector<std::size_t>{0, 2, 5}));
    EXPECT_EQ(memo_hits, 2u);  // the memo lives as long as the parse
    EXPECT_THROW(parser.set_callout({}), std::logic_error);
}

TEST(RegexParser, NewTextOfANestedParseIsCheckedAgain) {
    // Pieces of a checked text need no second check; a new text made by a
    // rule does, or the engine would read invalid UTF-8 unchecked.
    RegexParser parser(Rule("x", "x"));
    parser.add_rule(Rule("w", R"(\[(.*?)\])", [&parser](Builder& builder, const RuleArgs& args) {
        std::string made = std::string(args.at(0)) + "\xff";
        builder.start("w");
        parser(builder, made);
        builder.end("w");
    }));
    TokenBuilder builder;
    EXPECT_THROW(parser(builder, "ä [x] y"), RegexError);
    // The parse that threw leaves the parser fit for use.
    EXPECT_EQ(parse(parser, "ä x ö"), (TokenList{T("ä "), S("x"), T("x"), E("x"), T(" ö")}));
}

TEST(RegexParser, OneParserServesSeveralThreads) {
    StrongAndUrls grammar;
    const std::string text = "**see http://x.org.** and **more http://y.org.**\n";
    // This parse comes before the threads start, so they share a parser whose rules are already
    // fixed.
    const TokenList expected = parse(grammar.parser, text);
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed. That holds for int but not
    // for std::vector<bool>, whose elements share bytes.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) ok[t] += parse(grammar.parser, text) == expected;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(ok, (std::vector<int>(4, 200)));
}

}  // namespace
}  // namespace quenzo
