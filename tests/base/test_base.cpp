/*
 * Checks errors, string helpers, dynamic values, logging and regular expressions against literal
 * inputs and expected results. The tests do not build on one another: each makes its own objects,
 * and the log tests catch what they write in a LogCapture. The log level is shared by the whole
 * process, so the test that changes it saves it first and puts it back. The regex tests begin with
 * plain matching and go on to UTF-8 checks, a match object used twice, deep backtracking and
 * several threads at once.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/lines.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/value.h"

namespace quenzo {
namespace {

// The last argument is the description that objects of this class carry unless they are given a
// text of their own.
QUENZO_DECLARE_ERROR(SampleError, Error, "Class wide description");

// Without a description the text is just the stripped message. With one, a blank line parts the
// two, the description is stripped as well, and the whole ends in one newline.
TEST(ErrorTest, TextForms) {
    EXPECT_EQ(Error("  Broken  ").text(), "Broken");
    EXPECT_EQ(Error("Broken", " Because \n").text(), "Broken\n\nBecause\n");
    EXPECT_EQ(Error("Broken").debug_text(), "<Error: Broken>");
}

// An empty description counts as none given, so passing "" cannot blank out the text of the class.
// The debug form uses the name of the derived class, not that of Error.
TEST(ErrorTest, EmptyDescriptionKeepsClassDescription) {
    EXPECT_EQ(SampleError("m").description(), "Class wide description");
    EXPECT_EQ(SampleError("m", "").description(), "Class wide description");
    EXPECT_EQ(SampleError("m", "own").description(), "own");
    EXPECT_EQ(SampleError("m").debug_text(), "<SampleError: m>");
}

TEST(StringsTest, FormatSubstitutesInOrder) {
    EXPECT_EQ(format("Command %s takes %i arguments", "search", 2), "Command search takes 2 arguments");
    EXPECT_EQ(format("100%% of %s", std::string("x")), "100% of x");
    // A placeholder without an argument becomes empty text and does not throw, so a wrong argument
    // count shows up only in the output.
    EXPECT_EQ(format("%s and %s", "one"), "one and ");
    EXPECT_EQ(format("flag %s", true), "flag True");
}

TEST(StringsTest, SplitJoinStrip) {
    EXPECT_EQ(split("a:b::c", ":"), (std::vector<std::string>{"a", "b", "", "c"}));
    // The limit counts cuts, not pieces: one cut gives two pieces, and the second keeps its "=".
    EXPECT_EQ(split("a=b=c", "=", 1), (std::vector<std::string>{"a", "b=c"}));
    EXPECT_EQ(split_whitespace("  a \t b\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(join({"a", "b"}, ", "), "a, b");
    EXPECT_EQ(strip("\t x y \n"), "x y");
    // Only the ends are stripped, by as many characters as match; the colon between a and b stays.
    // A text made up of such characters alone becomes empty.
    EXPECT_EQ(strip_view("::a:b::", ":"), "a:b");
    EXPECT_EQ(strip_view(":::", ":"), "");
    EXPECT_EQ(utf8_lower("ÄBC"), "äbc");
    // Characters are counted, not bytes: "äb" takes three bytes in UTF-8 but has length 2.
    EXPECT_EQ(utf8_length("äb"), 2u);
}

// The columns docutils counts (unicodedata: east_asian_width "W" and "F"
// two, combining marks none).
TEST(StringsTest, DisplayWidthCountsColumnsAsDocutils) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t width;
    };
    // For example, "emoji " takes six columns and the two emoji two each, which makes 10. A narrow
    // combining mark adds nothing, but the wide one still adds a column to the two of its base,
    // hence 3.
    const Case cases[] = {
        {"ASCII", "abc", 3},
        {"empty", "", 0},
        {"Latin-1 letter", "\u00e9t\u00e9", 3},
        {"CJK ideographs and kana", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", 16},
        {"emoji outside the basic plane", "emoji \U0001F389\U0001F680", 10},
        {"fullwidth forms", "\uFF21\uFF22\uFF23", 6},
        {"halfwidth katakana", "\uFF76\uFF85", 2},
        {"Hangul syllable", "\uD55C", 2},
        {"a decomposed accent", "e\u0301te", 3},
        {"stacked marks", "a\u0323\u0302", 1},
        {"Thai tone mark on a vowel", "\u0E17\u0E35\u0E48", 2},
        {"a wide combining mark", "\u304B\u3099", 3},
        {"zero-width space and joiner: docutils counts them", "a\u200Bb\u200D", 4},
        {"ambiguous-width symbols: narrow", "\u2610\u00B1", 2},
        {"invalid UTF-8: a column per byte from there", "ab\xff\xfe", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(display_width(c.text), c.width);
    }
}

TEST(StringsTest, SplitLinesKeependsCutsAfterEveryLineEnd) {
    using Lines = std::vector<std::string_view>;
    // Some literals are cut in two, as in "c\x1c" "d", because a hex escape swallows every hex
    // digit after it and would take the d as part of the number.
    const struct {
        std::string_view text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\nb\n", {"a\n", "b\n"}},
        {"a\r\nb\rc", {"a\r\n", "b\r", "c"}},
        {"\n\n", {"\n", "\n"}},
        {"a\vb\fc\x1c" "d\x1d" "e\x1e" "f", {"a\v", "b\f", "c\x1c", "d\x1d", "e\x1e", "f"}},
        {"a\u0085" "b\u2028" "c\u2029" "d", {"a\u0085", "b\u2028", "c\u2029", "d"}},
        // Neighbours of the multi-byte line ends are ordinary characters.
        {"\u00e9\u2027x\u20ac", {"\u00e9\u2027x\u20ac"}},
        // A truncated sequence at the end is not a line end.
        {"a\xe2\x80", {"a\xe2\x80"}},
        {"a\xc2", {"a\xc2"}},
    };
    for (const auto& c : cases) {
        // "\r\n" counts as one line end, and a line end at the very end of the text starts no
        // further empty line: "a\nb\n" gives two lines, and empty text gives none.
        const Lines lines = split_lines_keepends(c.text);
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(std::string(c.text));
        // Each line must be a view into the given text, not into a temporary copy, so lines are
        // usable only while that text lives.
        for (std::string_view line : lines)
            EXPECT_TRUE(line.data() >= c.text.data() && line.data() + line.size() <= c.text.data() + c.text.size());
    }
}

TEST(ValueTest, TruthAndTextForms) {
    struct Case {
        Value value;
        bool truthy;
        std::string text;
    };
    // A whole floating-point number keeps its ".0", which tells 2.0 from the integer 2. A string
    // stands bare on its own but gets quotes inside a list, as in [1, 'a'].
    const Case cases[] = {
        {Value(), false, "None"},         {Value(false), false, "False"},
        {Value(0), false, "0"},           {Value(3), true, "3"},
        {Value(1.5), true, "1.5"},        {Value(2.0), true, "2.0"},
        {Value(""), false, ""},           {Value("x"), true, "x"},
        {Value(ValueList{}), false, "[]"}, {Value(ValueList{1, "a"}), true, "[1, 'a']"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.truthy(), c.truthy) << c.text;
        EXPECT_EQ(c.value.to_string(), c.text);
    }
}

TEST(ValueTest, MapKeepsInsertionOrderAndJsonRoundTrips) {
    ValueMap m{{"b", 1}, {"a", ValueList{true, nullptr, "t"}}};
    // Setting a key that is already there replaces the value but not the place, so "b" stays ahead
    // of "a" in the keys and in the JSON text.
    m.set("b", 2);
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "a"}));
    Value v(m);
    EXPECT_EQ(v.to_json(), R"({"b":2,"a":[true,null,"t"]})");
    EXPECT_EQ(Value::from_json(v.to_json()), v);
    EXPECT_THROW(Value::from_json("{bad"), std::invalid_argument);
}

// Integers and floating-point numbers compare by value, but nothing is converted between other
// kinds: 2 differs from "2", and None differs from False although neither is truthy.
TEST(ValueTest, NumbersCompareAcrossTypes) {
    EXPECT_EQ(Value(2), Value(2.0));
    EXPECT_NE(Value(2), Value("2"));
    EXPECT_NE(Value(), Value(false));
}

TEST(LogTest, AttachedHandlersSeeRecordsOfTheProgramsLevel) {
    std::vector<std::string> seen;
    // Kept for the end of the test, since the level set next would otherwise stay in force for
    // later tests.
    const LogLevel level = log_level();
    set_log_level(LogLevel::Warning);
    {
        LogCapture capture;  // keeps the test's output clean
        // The handler writes into `seen` by reference, so `seen` is declared outside the block and
        // outlives the attachment. Leaving the block detaches the handler, and the error logged
        // afterwards must not reach the list.
        LogHandlerAttachment attached([&](const LogRecord& r) { seen.push_back(r.logger + " " + r.message); });
        Logger("quenzo.a").info("below the level");
        Logger("quenzo.a").warning("seen %i", 1);
        Logger("quenzo.b").error("seen %i", 2);
        // The capture holds the info record too, so it is not bound by the program's level; the
        // attached handler gets just the other two.
        EXPECT_EQ(capture.messages().size(), 3u);
    }
    Logger("quenzo.a").error("after detaching");
    set_log_level(level);
    EXPECT_EQ(seen, (std::vector<std::string>{"quenzo.a seen 1", "quenzo.b seen 2"}));
}

TEST(LogTest, ControlCharactersInValuesAreEscapedAndTheFormatKeepsItsLines) {
    struct Case {
        std::string value;
        std::string logged;
    };
    // The text with a NUL is given its length, 19, because building it from a plain literal would
    // stop at the NUL. Line separators of several bytes are escaped by code point, while printable
    // characters such as the accented e and the dash pass unchanged.
    const Case cases[] = {
        {"plain/path name.txt", "plain/path name.txt"},
        {"a\nb\r\tc", "a\\nb\\r\\tc"},
        {std::string("nul\0bell\a esc\x1b del\x7f", 19), "nul\\x00bell\\x07 esc\\x1b del\\x7f"},
        {"next\xc2\x85line \xe2\x80\xa8sep \xe2\x80\xa9para", "next\\u0085line \\u2028sep \\u2029para"},
        {"caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_log_value(c.value), c.logged);
        LogCapture capture;
        // The line break after "Moved:" belongs to the format and survives; those in the argument
        // become visible escapes, so a value cannot start a line of its own in the log.
        Logger("quenzo.test").warning("Moved:\n%s", c.value);
        EXPECT_EQ(capture.messages(), std::vector<std::string>{"Moved:\n" + c.logged});
    }
}

TEST(LogTest, CaptureRecordsAllLevels) {
    LogCapture capture;
    Logger log("quenzo.test");
    log.debug("d %s", 1);
    log.warning("Option \"%s\" is ignored for this command", "x");
    EXPECT_TRUE(capture.contains("Option \"x\" is ignored", LogLevel::Warning));
    // Passing a level narrows the list to it, so the debug record is not counted here.
    EXPECT_EQ(capture.messages(LogLevel::Warning).size(), 1u);
    EXPECT_EQ(capture.records().front().logger, "quenzo.test");
}

}  // namespace
}  // namespace quenzo

#include <thread>

#include "base/regex.h"

namespace quenzo {
namespace {

TEST(RegexTest, NamedGroupsAndUnicode) {
    // Alternatives are tried from left to right and \w also matches digits, so `word` wins
    // whenever both could match.
    Regex re(R"((?P<word>\w+)|(?P<num>\d+))");
    auto m = re.search("  äbc");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->str("word"), "äbc");
    EXPECT_EQ(m->last_named_group(), "word");
    EXPECT_FALSE(m->matched("num"));
    // Positions are byte offsets into the UTF-8 text; the match begins after two spaces.
    EXPECT_EQ(m->start(), 2u);
}

TEST(RegexTest, AnchoredFindAllReplaceSplit) {
    Regex re("a+");
    // match() is tied to its start offset and does not look further along: it fails at the "b" but
    // succeeds when told to start at 1.
    EXPECT_FALSE(re.match("baa"));
    EXPECT_TRUE(re.match("baa", 1));
    EXPECT_EQ(re.find_all("aXaaYa").size(), 3u);
    EXPECT_EQ(re.replace("aXaaY", "-"), "-X-Y");
    EXPECT_EQ(re.split("1a2aa3"), (std::vector<std::string>{"1", "2", "3"}));
    // An empty pattern matches before, between and after the characters. The search has to step by
    // whole characters, or a dot would land between the two bytes of "ä".
    EXPECT_EQ(Regex("").replace("äb", "."), ".ä.b.");
    EXPECT_THROW(Regex("(unclosed"), RegexError);
    EXPECT_TRUE(Regex(Regex::escape("a.b*")).full_match("a.b*"));
}

}  // namespace
}  // namespace quenzo

namespace quenzo {
namespace {

TEST(RegexTest, AnchoredVariantsAndTrustedText) {
    Regex re("(?P<w>b+)");
    const std::string text = "abbbc";
    // Utf8::Valid is the caller's word that the text is well formed. The result must equal that of
    // the checked call on the next line.
    ASSERT_TRUE(re.match(text, 1, Regex::Utf8::Valid));
    EXPECT_EQ(re.match(text, 1)->str("w"), "bbb");
    EXPECT_FALSE(re.match(text, 0));
    EXPECT_TRUE(re.full_match("bb"));
    EXPECT_FALSE(re.full_match("bbc"));
    EXPECT_EQ(re.search(text, 0, Regex::Utf8::Valid)->start(), 1u);
    // Invalid UTF-8 is refused when the text is checked.
    EXPECT_THROW(re.search(std::string("b\xff")), RegexError);
}

TEST(RegexTest, ValidUtf8AsTheEngineWantsIt) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii text longer than one word", true},
        {std::string("nul \0 inside", 13), true},
        {"Zürich café – 日本 😀", true},
        {"long ascii run before the end\xff", false},
        {"\xc3", false},                  // cut short
        {"\xc3(", false},                 // no continuation byte
        {"\xc0\xaf", false},              // overlong "/"
        {"\xe0\x80\xaf", false},          // overlong, three bytes
        {"\xed\xa0\x80", false},          // surrogate
        {"\xf4\x90\x80\x80", false},      // above U+10FFFF
        {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
        {"\xf8\x88\x80\x80\x80", false},  // five-byte form
        {"\x80 stray continuation", false},
    };
    for (const Case& c : cases) {
        // Each text is judged twice, by valid_utf8 and by whether a checked search throws, so the
        // two cannot drift apart unnoticed.
        EXPECT_EQ(Regex::valid_utf8(c.text), c.valid) << c.text;
        // A checked search agrees: it fails on exactly the invalid texts.
        bool searched = true;
        // Whether "x" is found does not matter here; a miss returns normally, and only an
        // exception counts as a refusal.
        try {
            Regex("x").search(c.text);
        } catch (const RegexError&) {
            searched = false;
        }
        EXPECT_EQ(searched, c.valid) << c.text;
    }
    // An offset inside a character is refused, not matched from there.
    EXPECT_THROW(Regex("x").search("äx", 1), RegexError);
}

TEST(RegexTest, SearchIntoReusedMatch) {
    Regex re(R"((?P<a>a)|(?P<b>b+))");
    const std::string text = "xbbxa";
    RegexMatch m;
    // The first search finds "bb" at bytes 1 to 3. The second goes on from m.end(), which is 3,
    // skips the "x" and finds "a" at 4.
    ASSERT_TRUE(re.search(text, 0, Regex::Utf8::Valid, m));
    EXPECT_EQ(m.str("b"), "bb");
    EXPECT_FALSE(m.matched("a"));
    // The second match must not see the groups of the first one.
    ASSERT_TRUE(re.search(text, m.end(), Regex::Utf8::Check, m));
    EXPECT_EQ(m.str("a"), "a");
    EXPECT_FALSE(m.matched("b"));
    EXPECT_EQ(m.start(), 4u);
    // Offset 5 is the length of the text: a legal place to start, where nothing is left to match.
    EXPECT_FALSE(re.search(text, 5, Regex::Utf8::Valid, m));
}

TEST(RegexTest, DeepBacktrackingFallsBackToTheInterpreter) {
    // Each repetition of the group keeps a backtracking frame, which soon
    // overflows the JIT's stack; the interpreter takes over, and the next
    // match on this thread works as before.
    Regex deep(R"(^(?:(a)|b)*c)");
    const std::string text = std::string(50000, 'a') + "c";
    auto m = deep.search(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->end(), text.size());
    // With no "c" at the end the answer must be an ordinary miss, not an error from running out of
    // stack.
    EXPECT_FALSE(deep.search(std::string(50000, 'a')));
    EXPECT_EQ(Regex("(b+)").search("abbc")->str(1), "bb");
}

TEST(RegexTest, PatternsOfManySizesOnSeveralThreads) {
    // Match data is kept per thread and grown for larger patterns; results
    // taken before a larger pattern ran must stay intact.
    Regex small("(b)");
    std::string many;
    // Builds nested alternatives, (?:(x0)|(?:(x1)|...(b))). The forty x groups take numbers 1 to
    // 40, so the innermost (b) is group 41.
    for (int i = 0; i < 40; ++i) many += "(?:(x" + std::to_string(i) + ")|";
    many += "(b)" + std::string(40, ')');
    Regex large(many);
    auto work = [&](int* failures) {
        for (int i = 0; i < 2000; ++i) {
            auto first = small.search("abc");
            auto second = large.search("ab");
            // `first` is read only after the larger pattern has run, which would expose a result
            // that still pointed into the shared match data.
            if (!first || first->str(1) != "b" || !second || second->str(41) != "b" || second->matched(1))
                ++*failures;
        }
    };
    // Each thread counts in an element of its own, so no lock is needed; the counts are read only
    // after all threads are joined.
    int failures[4] = {};
    std::vector<std::thread> threads;
    for (int& f : failures) threads.emplace_back(work, &f);
    for (auto& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace quenzo
