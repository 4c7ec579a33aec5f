// Pages calculated line by line: results written after "=", variables,
// functions, separators and labels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "plugins/arithmetic/parser.h"
#include "plugins/builtin/builtin.h"
#include "pluginframework/plugin.h"

namespace quenzo::arithmetic {
namespace {

// Runs a whole page through one parser, so names set on a line are known on later ones. An
// exception from parse() passes through and the lines are lost; a test that needs them afterwards
// has to hold the parser itself.
std::vector<std::string> calculate(std::vector<std::string> lines, int decimals = 6) {
    TextLinesParser parser(std::move(lines), decimals);
    parser.parse();
    return parser.lines();
}

struct PageCase {
    std::vector<std::string> before;
    std::vector<std::string> after;
};

TEST(ArithmeticParserTest, WritesResultsInPlace) {
    // Some pages below fail on purpose, such as 1 / 0, and such failures are logged.
    LogCapture quiet;
    // A result goes after "=" and one optional blank, replacing a plain number there but not an
    // expression such as "1 + 1". Two blanks or a tab separate calculations, so "a  = 5" gives a
    // no value. A failed line keeps its old text and the run goes on. With "n = n + 1", each "n ="
    // applies the function to the last value: 5 becomes 6, then 7 (over the written 0), then 8.
    const PageCase cases[] = {
        {{"2 x 3 ="}, {"2 x 3 =6"}},
        {{"2 x 3 = "}, {"2 x 3 = 6"}},
        {{"2 x 3 = 5"}, {"2 x 3 = 6"}},
        {{"Total: 1,250 + 750 = "}, {"Total: 1,250 + 750 = 2,000"}},
        {{"a = 5    b = a x 2 ="}, {"a = 5    b = a x 2 =10"}},
        {{"1 / 3 ="}, {"1 / 3 =0.333333"}},
        {{"1,000 / 8 ="}, {"1,000 / 8 =125"}},
        {{"10 / 4 ="}, {"10 / 4 =2.5"}},
        {{"x = 3", "x x 2 ="}, {"x = 3", "x x 2 =6"}},
        {{"a  = 5", "a + 1 ="}, {"a  = 5", "a + 1 ="}},
        {{"5-3 ="}, {"5-3 =5"}},
        {{"1 / 0.1 = 7"}, {"1 / 0.1 = 1E+1"}},
        {{"1 / 0.1 = 1E+1", "again"}, {"1 / 0.1 = 1E+1", "again"}},
        {{"2 + 2 = 1 + 1"}, {"2 + 2 = 1 + 1"}},
        {{"1 + 1 = 2 = 3"}, {"1 + 1 = 2 = 2"}},
        {{"  3 x 3 =   2 x 2 = "}, {"  3 x 3 = 9  2 x 2 = 4"}},
        // The blank after "=" belongs to it, so one more blank is no separator.
        {{"3 x 3 =  and 2 = "}, {"3 x 3 =  and 2 = "}},
        {{"1+1 =\t2+2 ="}, {"1+1 =2\t2+2 =4"}},
        {{"price = 12.50", "count = 3", "total = price x count", "total =", "total x 2 ="},
         {"price = 12.50", "count = 3", "total = price x count", "total =37.50", "total x 2 =75.00"}},
        {{"total cost = 1,000", "total cost x 2 ="}, {"total cost = 1,000", "total cost x 2 =2,000"}},
        {{"v = 1234567", "v ="}, {"v = 1234567", "v =1,234,567"}},
        {{"undefined ="}, {"undefined ="}},
        {{"1 / 0 = 3", "2 x 2 ="}, {"1 / 0 = 3", "2 x 2 =4"}},
        {{"n = n + 1", "n = 5", "n =", "n = 0", "n ="}, {"n = n + 1", "n = 5", "n =6", "n = 7", "n =8"}},
        {{"f = g + 1", "g = f + 1", "f ="}, {"f = g + 1", "g = f + 1", "f ="}},
        {{"prix été = 2", "prix été x 2 = "}, {"prix été = 2", "prix été x 2 = 4"}},
        {{"é = 1 + 1 =", "é ="}, {"é = 1 + 1 =2", "é =2"}},
        {{"no calculation here", ""}, {"no calculation here", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calculate(c.before), c.after) << c.before.front();
    }
}

TEST(ArithmeticParserTest, OutputDecimalsCutLongResults) {
    EXPECT_EQ(calculate({"1 / 3 ="}, 0), std::vector<std::string>{"1 / 3 =0"});
    EXPECT_EQ(calculate({"2 / 3 ="}, 2), std::vector<std::string>{"2 / 3 =0.67"});
    // Columns are the result, the decimals and the expected text. Short results stay as they are,
    // "2.5" gaining no zeros. A cut one loses its commas, and the tie 0.125 goes to the even 0.12.
    // 1E+400 is beyond a double's range and comes out as "inf".
    const std::string cases[][3] = {
        {"0.3333333333", "6", "0.333333"}, {"2.5", "6", "2.5"},       {"1,234.56789012", "2", "1234.57"},
        {"125", "6", "125"},               {"0.125", "2", "0.12"},    {"1E+1", "6", "1E+1"},
        {"1E+400", "2", "inf"},            {"not a number", "2", "not a number"},
    };
    for (const auto& c : cases) EXPECT_EQ(Parser::fixed_point_result(c[0], std::stoi(c[1])), c[2]) << c[0];
}

TEST(ArithmeticParserTest, ClassifiesSides) {
    // "v" is blank, "f" a number, "n" a name, "a" arithmetic without names and "e" an expression
    // with names. In "x x 2" the first x is a name, hence "e", while in "2 x 3" it is the times
    // sign, hence "a".
    const std::string cases[][2] = {
        {"", "v"},          {"  ", "v"},          {"5", "f"},        {"1,000", "f"},     {"(5)", "f"},
        {"total cost", "n"}, {"a + 1", "e"},      {"1 + 2", "a"},    {"2 x 3", "a"},     {"x x 2", "e"},
        {"2 * (3)", "a"},   {"#", "a"},           {"5 +", "f"},      {"a", "n"},
    };
    for (const auto& c : cases) {
        const auto [type, value] = Parser::TypeAndValueOf(c[0]);
        EXPECT_EQ(type, c[1]) << c[0];
        // The text comes back unchanged, blanks included.
        EXPECT_EQ(value, c[0]);
    }
}

TEST(ArithmeticParserTest, VariableWithoutValueEndsTheRun) {
    LogCapture capture;
    // Two failures of different weight: "2 / 0 =" merely lacks a result and is passed over, but "a
    // = 1 / 0" leaves a variable without a value and throws.
    TextLinesParser parser({"2 / 0 =", "a = 1 / 0", "2 + 2 ="});
    EXPECT_THROW(parser.parse(), ExpressionFailure);
    // The third line never gets its 4, as the run stopped before it.
    EXPECT_EQ(parser.lines(), (std::vector<std::string>{"2 / 0 =", "a = 1 / 0", "2 + 2 ="}));
    // The message lists the kind and text of the left side, then of the right, which is empty
    // here.
    EXPECT_TRUE(capture.contains("eval error: a, 2 / 0, v, "));
    EXPECT_TRUE(capture.contains("exec error: n, a, a, 1 / 0"));
}

TEST(ArithmeticParserTest, PluginEntry) {
    register_builtin_plugins();
    const auto& d = PluginRegistry::builtin().get("arithmetic");
    EXPECT_EQ(d.config_key, "ArithmeticPlugin");
    EXPECT_EQ(d.info.name, "Arithmetic");
    EXPECT_EQ(d.info.help, "Plugins:Arithmetic");
    // This has to be an ASSERT, since the next line indexes the first preference.
    ASSERT_EQ(d.preferences.size(), 1u);
    EXPECT_EQ(d.preferences[0].key, "output_decimals");
}

}  // namespace
}  // namespace quenzo::arithmetic
