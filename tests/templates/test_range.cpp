#include <gtest/gtest.h>

#include "base/log.h"
#include "base/strings.h"
#include "templates/render.h"
#include "templates/template.h"

namespace quenzo {
namespace {

using testing::render_run;

// What a template makes of `text` with "x" set: its output and its error.
std::string outcome(std::string_view text, const std::string& x) {
    try {
        auto result = render_run("[% x = " + x + " %]" + std::string(text));
        return result.text + (result.run.ok() ? "" : " !" + result.run.error());
    } catch (const Error& e) {
        return "parse failed: " + e.msg();
    }
}

// A range is read as it is asked for, but every reader sees the list of
// its numbers: each template gives the same output and error with a range
// as with the list written out.
TEST(TemplateRangeTest, EveryReaderSeesTheList) {
    const std::vector<std::pair<std::string, std::string>> ranges = {
        {"range(0)", "[]"},
        {"range(3)", "[0, 1, 2]"},
        {"range(-2, 2)", "[-2, -1, 0, 1]"},
        {"range(1, 7, 3)", "[1, 4]"},
        {"range(3, 0, -1)", "[3, 2, 1]"},
        {"range(5, 5)", "[]"},
        {"range(0, 5, -1)", "[]"},
    };
    const std::vector<std::string> templates = {
        "[% x %]",
        "[% [x, 1] %]",
        "[% len(x) %] [% x.len() %]",
        "[% x.0 %] [% x.1 %] [% x.9 %]",
        "[% x.get(1) %] [% x.get(-1) %] [% x.get(9, 'none') %] [% x.get(-9) %]",
        "[% sorted(x) %] [% reversed(x) %] [% x.sorted() %] [% x.reversed() %]",
        "[% x == [0, 1, 2] %] [% x != [] %] [% x == x %] [% [x] == [[1, 4]] %]",
        "[% x < [1] %] [% x >= [0, 1] %] [% [] < x %]",
        "[% IF x %]some[% ELSE %]none[% END %] [% not x %]",
        "[% FOR i IN x %]<[% loop.index %] [% i %] [% loop.prev %] [% loop.current %] [% loop.next %] "
        "[% loop.size %] [% loop.max %] [% loop.first %] [% loop.last %] [% loop.parity %] [% loop.odd %]>"
        "[% END %]",
        "[% FOR i IN x %][% FOR j IN x %][% loop.outer.index %][% j %],[% END %][% END %][% i %]",
        "[% FOR i IN sorted(x) %][% i %][% END %] [% FOR i IN reversed(x) %][% i %][% END %]",
        "[% 'ab'.startswith(x) %]",
        "[% x.upper() %]",
        "[% x.len %]",
        "[% x.foo %]",
        "[% y = x %][% y %] [% len(y) %]",
    };
    LogCapture quiet;
    for (const auto& [range, list] : ranges) {
        for (const std::string& text : templates) {
            SCOPED_TRACE(range + " in " + text);
            EXPECT_EQ(outcome(text, range), outcome(text, list));
        }
    }
}

// range(10**12) is no list of a trillion numbers: a loop over it costs
// what it runs, and reading its length or an item reads no others.
TEST(TemplateRangeTest, HugeRangesAreMadeAsRead) {
    const std::string huge = "range(1000000000000)";
    TemplateBudget three_turns;
    three_turns.loop_iterations = 3;
    struct Case {
        std::string name, text;
        TemplateBudget budget;
        std::string output, error;
    };
    const std::vector<Case> cases = {
        {"loop stopped by its bound", "[% FOR i IN " + huge + " %][% i %],[% END %]", three_turns, "0,1,2,",
         "Too many loop iterations: more than 3"},
        {"loop stopped by a failure",
         "[% FOR i IN " + huge + " %][% i %][% IF i == 3 %][% nothing.call() %][% END %][% END %]", {}, "0123",
         "No such object: nothing"},
        {"loop fields", "[% FOR i IN range(2, 1000000000002) %][% loop.size %] [% loop.last %] [% loop.next %]"
         "[% nothing.call() %][% END %]", {}, "1000000000000 False 3", "No such object: nothing"},
        {"length and items", "[% x = " + huge + " %]:[% len(x) %] [% x.get(-1) %] [% x.999999999999 %] [% x.0 %]",
         {}, ":1000000000000 999999999999 999999999999 0", ""},
        {"step", "[% x = range(-1000000000000, 1000000000000, 7) %]:[% len(x) %] [% x.get(-1) %] [% x.1 %]", {},
         ":285714285715 999999999998 -999999999993", ""},
        {"whole span", "[% x = range(-9223372036854775807, 9223372036854775807, 4611686018427387904) %][% x %]", {},
         "[-9223372036854775807, -4611686018427387903, 1, 4611686018427387905]", ""},
        {"order", "[% " + huge + " == range(1000000000000) %] [% " + huge + " == [1] %] [% " + huge +
         " < range(1, 2) %] [% " + huge + " < range(0, 1000000000000, 2) %] [% " + huge +
         " >= range(999999999999) %]", {}, "True False True True True", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Template::Output output;
        TemplateRun run = Template::from_text(c.text)->process(output, {}, c.budget);
        EXPECT_EQ(join(output, ""), c.output);
        EXPECT_EQ(run.error(), c.error);
    }
}

// A reader that needs the whole list at once gets it made, charged before
// it is made: for a trillion numbers that is refused by the budget, with
// the budget's message and nothing made.
TEST(TemplateRangeTest, WholeListsOfHugeRangesAreRefused) {
    const std::string huge = "range(1000000000000)";
    const std::vector<std::string> readers = {
        "sorted(" + huge + ")",
        "reversed(" + huge + ")",
        "x.sorted()",
        "x.reversed()",
        "[x, 1]",
        "x",
    };
    for (const std::string& reader : readers) {
        SCOPED_TRACE(reader);
        auto result = render_run("[% x = " + huge + " %]a[% " + reader + " %]b");
        EXPECT_EQ(result.text, "a");
        EXPECT_EQ(result.run.error(), "Values built too large: more than 256 MB");
    }
}

}  // namespace
}  // namespace quenzo
