// The inline calculator: its language (whole, real and complex numbers,
// texts, truth values, sequences, functions), how results are written,
// and the line and column forms of text it fills in.

#include <gtest/gtest.h>

#include <string>

#include "plugins/builtin/builtin.h"
#include "plugins/inlinecalculator/calculator.h"
#include "plugins/inlinecalculator/inlinecalculator.h"
#include "pluginframework/plugin.h"

namespace quenzo {
namespace {

// "1+1+...+1"
std::string sum_of_ones(int n) {
    // The text starts with the first term, so the loop adds n - 1 more: sum_of_ones(3) gives
    // "1+1+1". An n below 2 gives just "1".
    std::string text = "1";
    for (int i = 1; i < n; ++i) text += "+1";
    return text;
}

// One row of a table. What result holds depends on the test that reads it: the written value in
// Values, the kind of failure in Failures, and the whole text after filling in for the line and
// column forms.
struct Case {
    std::string text;
    std::string result;
};

// Results are compared as written text, so a row also pins the type of the value: 4/2 has to give
// 2.0 while 3*4 gives 12. A change that turned a whole number into a real would show here even
// where the two are equal.
TEST(CalculatorTest, Values) {
    // Several rows fix rules that a C++ reader may not expect. Whole division rounds down, so
    // 7//-2 takes -3.5 to -4, and the remainder follows from it: 7 - (-4 * -2) = -1. Powers group
    // from the right, 2**3**2 = 2**9 = 512, and bind tighter than a minus before them. Halves
    // round upwards, 2.5 to 3 and -2.5 to -2. A complex result may fall back to a real, as sin(0j)
    // gives 0.0, while 1j*1j stays (-1+0j).
    const Case cases[] = {
        // whole numbers stay exact
        {"3*4", "12"},
        {"2**100", "1267650600228229401496703205376"},
        {"7//-2", "-4"},
        {"7%-2", "-1"},
        {"-7//2", "-4"},
        {"2**3", "8"},
        {"2^3", "1"},
        {"-2**2", "-4"},
        {"2**-1", "0.5"},
        {"2**3**2", "512"},
        {"0x_ff + 0o17 + 0b101 + 1_000", "1275"},
        {"0XFF", "255"},
        {"000", "0"},
        {"~5", "-6"},
        {"1 << 10 | 3 & 1", "1025"},
        {"-9 >> 1", "-5"},
        {"10 - 2 - 3", "5"},
        {"2 * (3 + 4)", "14"},
        {sum_of_ones(1000), "1000"},
        // reals
        {"4/2", "2.0"},
        {"0.1+0.2", "0.30000000000000004"},
        {"1e16", "1e+16"},
        {"1e15", "1000000000000000.0"},
        {"1e-5", "1e-05"},
        {"0.0001", "0.0001"},
        {"1.5e-7", "1.5e-07"},
        {"123456789012345678.0", "1.2345678901234568e+17"},
        {"-7.5//2", "-4.0"},
        {"-7.5%2", "0.5"},
        {"10**20/3", "3.333333333333333e+19"},
        {"1e300*1e10", "inf"},
        {"-0.0", "-0.0"},
        {".5 + 5.", "5.5"},
        {"2 ** 0.5", "1.4142135623730951"},
        {"True + True", "2"},
        // complex
        {"sqrt(-1)", "1j"},
        {"sqrt(-4)", "2j"},
        {"log10(-10)", "(1+1.3643763538418412j)"},
        {"j**2", "(-1+0j)"},
        {"1j*1j", "(-1+0j)"},
        {"(1+2j)/(3-4j)", "(-0.2+0.4j)"},
        {"(-8)**(1/3)", "(1.0000000000000002+1.7320508075688772j)"},
        {"conj(3)", "(3-0j)"},
        {"0.5j", "0.5j"},
        {"sqrt(3+4j)", "(2+1j)"},
        {"exp(1j)", "(0.5403023058681398+0.8414709848078965j)"},
        {"1 == 1+0j", "True"},
        {"0/-2", "-0.0"},
        {"-(floor(-2j))", "(-0+2j)"},
        {"log10(conj(-17))", "(1.2304489213782739+1.3643763538418412j)"},
        {"real(log10(.25-conj(6)))", "0.7596678446896304"},
        // texts, truth values, sequences
        {"'ab' + \"cd\"", "abcd"},
        {"'ab' * 3", "ababab"},
        {"'a\\tb\\x41\\u00e9'", "a\tbAé"},
        {"1 < 2 < 3", "True"},
        {"3 > 2 > 2", "False"},
        {"not 0", "True"},
        {"0 or 'x'", "x"},
        {"1 and 0", "0"},
        {"0 and 1/0", "0"},
        {"1 == 'a'", "False"},
        {"'a' < 'b'", "True"},
        {"()", "()"},
        {"(2,)", "(2,)"},
        {"() * 10**30 + (0,) * 0 + ('' * 10**30,)", "('',)"},
        {"(0.5, 1, 'x', True)", "(0.5, 1, 'x', True)"},
        {"1, 2", "(1, 2)"},
        // functions and constants
        {"pi", "3.141592653589793"},
        {"e", "2.718281828459045"},
        {"hex(255)", "0xff"},
        {"hex(-255)", "-0xff"},
        {"oct(8)", "0o10"},
        {"ord('a')", "97"},
        {"chr(233)", "é"},
        {"int(2.9)", "2"},
        {"int(-2.9)", "-2"},
        {"int('ff', 16)", "255"},
        {"int('0b101', 0)", "5"},
        {"int(' 42 ')", "42"},
        {"abs(-3)", "3"},
        {"abs(3+4j)", "5.0"},
        {"mag(-2.5)", "2.5"},
        {"atan2(1, 1)", "0.7853981633974483"},
        {"fmod(7, 3)", "1.0"},
        {"hypot(3, 4, 12)", "13.0"},
        {"exp(hypot(19, e))", "216578557.12561157"},
        {"ldexp(1, 10)", "1024.0"},
        {"frexp(3.0)", "(0.75, 2)"},
        {"modf(-2.5)", "(-0.5, -2.0)"},
        {"cos(1)", "0.5403023058681398"},
        {"tanh(0.5)", "0.46211715726000974"},
        {"sin(0j)", "0.0"},
        {"log(8, 2)", "3.0"},
        {"log(-1)", "3.141592653589793j"},
        {"log2(1024)", "10.0"},
        {"log(10**400)", "921.0340371976182"},
        {"log10(1000)", "3.0"},
        {"log10(10**400)", "400.0"},
        {"log(1000)", "6.907755278982137"},
        {"degrees(pi)", "180.0"},
        {"real(3+4j)", "3.0"},
        {"imag(3+4j)", "4.0"},
        {"real(7)", "7"},
        {"imag(7)", "0"},
        {"sign(-3.5)", "-1"},
        {"sign(0)", "0"},
        {"gcd(12, 18)", "6"},
        {"gcd(-4, 6)", "6"},
        {"lcm(4, 6)", "12.0"},
        {"phase(-1)", "3.141592653589793"},
        {"angle((1, 1))", "0.7853981633974483"},
        {"round(2.5)", "3"},
        {"round(-2.5)", "-2"},
        {"floor(-2.5)", "-3"},
        {"ceil(2.1)", "3"},
        {"floor(2.5+1.5j)", "(2+1j)"},
        {"round(2.4+0.4j)", "2.0"},
    };
    for (const auto& c : cases) {
        // An unexpected failure is caught inside the loop and recorded with its row, so one bad
        // row does not hide the rows after it.
        try {
            EXPECT_EQ(calculate_text(c.text), c.result) << c.text;
        } catch (const CalculatorFailure& failure) {
            ADD_FAILURE() << c.text << ": " << failure.what();
        }
    }
}

TEST(CalculatorTest, Failures) {
    // The rows on size guard different limits. ('x' * 9999999,) * 300 has only 300 items but
    // nearly 3,000,000,000 characters, so a limit on items alone would let it through. 2**999999
    // can be computed, as its row fails only at the repetition, so the ValueError of the far
    // smaller 10**5000 belongs to writing the number out. Deep nesting and very long sums must end
    // as a SyntaxError instead of using up the stack, yet sum_of_ones(1000) in Values still has to
    // work.
    const Case cases[] = {
        {"", "SyntaxError"},
        {"3 +", "SyntaxError"},
        {"(1", "SyntaxError"},
        {"012", "SyntaxError"},
        {"1__0", "SyntaxError"},
        {"2x", "SyntaxError"},
        {"'open", "SyntaxError"},
        {"1 = 2", "SyntaxError"},
        {"import os", "SyntaxError"},
        {"foo(1)", "NameError"},
        {"__import__('os')", "NameError"},
        {"1/0", "ZeroDivisionError"},
        {"1//0", "ZeroDivisionError"},
        {"1%0", "ZeroDivisionError"},
        {"1.0/0", "ZeroDivisionError"},
        {"0**-1", "ZeroDivisionError"},
        {"(1+1j)/0", "ZeroDivisionError"},
        {"acos(2)", "ValueError"},
        {"log(0)", "ValueError"},
        {"1 << -1", "ValueError"},
        {"chr(-1)", "ValueError"},
        {"int('abc')", "ValueError"},
        {"2.0**10000", "OverflowError"},
        {"exp(1000)", "OverflowError"},
        {"sin(exp(2j+10))", "OverflowError"},
        {"log(conj(0))", "ValueError"},
        {"float(10**400)", "NameError"},
        {"10**400 * 1.0", "OverflowError"},
        {"1j < 2j", "TypeError"},
        {"1 < 'a'", "TypeError"},
        {"'a' - 'b'", "TypeError"},
        {"1.5 | 1", "TypeError"},
        {"-'a'", "TypeError"},
        {"pi(2)", "TypeError"},
        {"floor(1+0j)", "TypeError"},
        {"sin(1, 2)", "TypeError"},
        {"ord('ab')", "TypeError"},
        // sizes stay bounded
        {"2**10**10", "OverflowError"},
        {"1 << 10**10", "OverflowError"},
        {"10**5000", "ValueError"},
        {"'x' * 10**12", "MemoryError"},
        // Repeating a sequence copies what its items hold, not just the items.
        {"('x' * 9999999,) * 300", "MemoryError"},
        {"(2**999999,) * 10**6", "MemoryError"},
        {"('x' * 9999999,) + ('y' * 9999999,)", "MemoryError"},
        {std::string(10000, '(') + "1" + std::string(10000, ')'), "SyntaxError"},
        {std::string(10000, '-') + "1", "SyntaxError"},
        {"2" + std::string(5000, '*') + "2", "SyntaxError"},
        {sum_of_ones(100000), "SyntaxError"},
    };
    for (const auto& c : cases) {
        try {
            // Getting past this call means that nothing was thrown, which is the error here. The
            // output keeps the first 100 characters, since a row whose size limit no longer held
            // could give a huge text.
            const std::string result = calculate_text(c.text);
            ADD_FAILURE() << c.text << " gave " << result.substr(0, 100);
        } catch (const CalculatorFailure& failure) {
            EXPECT_EQ(failure.kind(), c.result) << c.text << ": " << failure.what();
        }
    }
}

// The result goes after the last equals sign and replaces what stood there; without an equals
// sign, "= " and the result are added right behind the expression. Text up to the last colon is a
// label, so "a: b: 6/3" evaluates 6/3 only. Blanks at the end stay: in "Total: 2+2 = 5  " just the
// 5 becomes 4.
TEST(InlineCalculatorTest, LineForm) {
    const Case cases[] = {
        {"3*4", "3*4= 12"},
        {"3*4 =", "3*4 = 12"},
        {"3*4 = 7", "3*4 = 12"},
        {"Total: 2+2 = 5  ", "Total: 2+2 = 4  "},
        {"1+1 = 2 =", "1+1 = 2 = 2"},
        {"2**10 =", "2**10 = 1024"},
        {"2^3 =", "2^3 = 1"},
        {"0.1+0.2 =", "0.1+0.2 = 0.30000000000000004"},
        {"hex(255) =", "hex(255) = 0xff"},
        {"ord('a') =", "ord('a') = 97"},
        {"a: b: 6/3", "a: b: 6/3= 2.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(InlineCalculator::process_text(c.text), c.result) << c.text;
}

// The operator behind the dashes joins the rows above it from the top down: 10 and 3 over "--- -"
// give 7. Rows are evaluated first, so 2*5 and 0.5 give 10 + 0.5 = 10.5. A line already standing
// under the separator, here "old", is replaced.
TEST(InlineCalculatorTest, ColumnForm) {
    const Case cases[] = {
        {"10\n20\n--- +\n", "10\n20\n--- +\n30\n"},
        {"10\n3\n--- -\n", "10\n3\n--- -\n7\n"},
        {"2*5\n0.5\n--\t+\nold\n", "2*5\n0.5\n--\t+\n10.5\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(InlineCalculator::process_text(c.text), c.result) << c.text;
    // A separator has at least two dashes from the very start of the line, then white space, then
    // the operator. The three checks after this one each break one of these rules.
    EXPECT_TRUE(InlineCalculator::is_column_separator("-- +"));
    EXPECT_FALSE(InlineCalculator::is_column_separator("- +"));
    EXPECT_FALSE(InlineCalculator::is_column_separator("---+"));
    EXPECT_FALSE(InlineCalculator::is_column_separator(" --- +"));
    try {
        // process_text serves the line form too, so the column form is called directly to see what
        // it does without a separator.
        InlineCalculator::process_multiline("10\n20\n");
        ADD_FAILURE() << "no separator";
    } catch (const ExpressionError& error) {
        EXPECT_EQ(error.msg(), "Could not parse expression");
    }
}

// CalculatorFailure stays inside: whoever calls process_text has to handle ExpressionError only,
// which is also what the page action's tests expect.
TEST(InlineCalculatorTest, FailuresAreExpressionErrors) {
    try {
        InlineCalculator::process_text("foo(1) =");
        ADD_FAILURE() << "no error";
    } catch (const ExpressionError& error) {
        EXPECT_EQ(error.msg(), "NameError: name 'foo' is not defined");
        EXPECT_EQ(error.description(),
                  "The inline calculator plugin was not able\nto evaluate the expression at the cursor.");
    }
    // Empty text is an error at this level, although the page action on an empty first line is
    // expected to do nothing.
    EXPECT_THROW(InlineCalculator::process_text(""), ExpressionError);
    EXPECT_THROW(InlineCalculator::process_text("acos(2) ="), ExpressionError);
}

TEST(InlineCalculatorTest, PluginEntry) {
    // This fills the registry, so it has to come before the lookup by key.
    register_builtin_plugins();
    const auto& d = PluginRegistry::builtin().get(INLINECALCULATOR_PLUGIN_KEY);
    EXPECT_EQ(d.config_key, "InlineCalculatorPlugin");
    EXPECT_EQ(d.info.name, "Inline Calculator");
    EXPECT_EQ(d.info.help, "Plugins:Inline Calculator");
    EXPECT_TRUE(d.preferences.empty());
}

}  // namespace
}  // namespace quenzo
