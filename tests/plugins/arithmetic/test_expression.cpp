// Expressions of page text computed in exact decimals, and the decimal
// numbers themselves.

#include <gtest/gtest.h>

#include <string>

#include "plugins/arithmetic/decimal.h"
#include "plugins/arithmetic/expression.h"

namespace quenzo::arithmetic {
namespace {

// Computed results carry 100 significant digits, so an expected value is spelled as "1." and 99
// zeros, or "0." and 100 threes.
std::string repeated(char c, std::size_t n) { return std::string(n, c); }

struct Case {
    std::string text;
    std::string result;
};

TEST(ExpressionTest, ComputesAsWrittenInText) {
    // A minus that touches a digit is the number's sign: "5-3" reads as 5 and then -3, and what
    // follows a complete value is ignored, so the result is 5. For the same reason "-2 ^ 2" is 4,
    // while "- 2 ^ 2" negates the power and gives -4. Powers group from the right: 2^3^2 is 2^9 =
    // 512. 1 / 7 rounds up to 100 decimals ending in 1429; times 7 that has 101 digits ending in
    // 3, and rounding drops the 3.
    const Case cases[] = {
        {"2 x 3", "6"},
        {"1,000 + 1", "1,001"},
        {"1 / 4", "0.25"},
        {"200 x 5%", "10"},
        {"1.50 + 1", "2.50"},
        {"1.5 * 2", "3.0"},
        {"2^3^2", "512"},
        {"2**3", "8"},
        {"5-3", "5"},
        {"5 - 3", "2"},
        {"10 -2", "10"},
        {"5 -3", "5"},
        {"2x3", "6"},
        {"50% x 2", "1.0"},
        {"(1 + 2) x 3", "9"},
        {"- 2 ^ 2", "-4"},
        {"-2 ^ 2", "4"},
        {"2 ^ -1", "0.5"},
        {"2 ^ - 1", "0.5"},
        {"2 + 3)", "5"},
        {"2 3", "2"},
        {"2 #", "2"},
        {"1 / 0.1", "1E+1"},
        {"1 / 3", "0." + repeated('3', 100)},
        {"10 ^ 200", "1." + repeated('0', 99) + "E+200"},
        {"1234567.891", "1,234,567.891"},
        {"-1000 + 0", "-1,000"},
        {".5 + 5.", "5.5"},
        {"2 * (3 + 4) / 7", "2"},
        {"1 - 1", "0"},
        {"0.1 ^ 10", "1E-10"},
        {"4 ^ 0.5", "2." + repeated('0', 99)},
        {"2 ^ 0.5", "1.414213562373095048801688724209698078569671875376948073176679737990732478462107038850387534327641573"},
        {"1 / 7 * 7", "1." + repeated('0', 99)},
        {"3 / 2 / 2", "0.75"},
        {"100000 x 100000", "10,000,000,000"},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate(c.text), c.result) << c.text;
}

TEST(ExpressionTest, GroupingIsOptional) {
    // The flag concerns the output alone: the comma in "1,000" is still accepted on input.
    EXPECT_EQ(evaluate("1,000 + 1", false), "1001");
    EXPECT_EQ(evaluate("1 / 0.1", false), "1E+1");
}

TEST(ExpressionTest, FailsWithoutValue) {
    // Here no complete value can be formed: "2 + #" lacks an operand, whereas "2 #" above already
    // has its 2. 10 ^ 999999 is still in range and the multiplication by 10 takes it over. The
    // 5000 open brackets must end in the same failure rather than exhaust the stack.
    const std::string cases[] = {
        "(2 + 3",  "#",       "2 + #",   "",       "1 / 0",         "0 / 0",      "(-8) ^ 0.5", "0 ^ 0",
        "0 ^ -1",  "foo + 1", "2 * * 3", "2 ^",    "10 ^ 1000000",  "10 ^ 999999 * 10", "( )", "2 x",
        std::string(5000, '(') + "1",    "2" + std::string(5000, '^') + "2",
    };
    for (const auto& text : cases) EXPECT_THROW(evaluate(text), ExpressionFailure) << text;
}

// The exponent in the first result is the lowest one a 100-digit number can have: -999999 - 99 =
// -1000098.
TEST(ExpressionTest, LargeNumbersStayBounded) {
    // Far below the smallest exponent a power rounds to zero.
    EXPECT_EQ(evaluate("0.1 ^ 100000000"), "0E-1000098");
    // A long chain of powers overflows rather than growing without end.
    EXPECT_THROW(evaluate("9^9^9^9^9^9^9^9"), ExpressionFailure);
    // Long numbers are read exactly and rounded by arithmetic.
    const std::string long_number = "1" + std::string(3000, '0');
    // The exact sum has 3001 digits and is cut to 100, which loses the added 1.
    EXPECT_EQ(evaluate(long_number + " + 1", false), "1." + repeated('0', 99) + "E+3000");
    // No operation takes place, so nothing rounds and the 3001 digits come back as written.
    EXPECT_EQ(evaluate(long_number, false), long_number);
    // The power binds first: 0.5 ^ 3 is 0.125, and 0.125 times 1E+500000 is 1.25E+499999, padded
    // to 100 digits.
    EXPECT_EQ(evaluate("1" + std::string(500000, '0') + " x 0.5 ^ 3", false),
              "1.25" + repeated('0', 97) + "E+499999");
}

TEST(ExpressionTest, NamesComeFromVariablesAndFunctions) {
    // "x" is both a name and the times sign; its place decides, so "x x 2" is 3 times 2.
    const ArithmeticVariables variables{{"a", "5"}, {"total cost", "1,250"}, {"x", "3"}};
    // "b" takes a from the variables (5 x 2 = 10) and "c" builds on "b" (20). "f" needs itself and
    // has no variable to start from, so it counts as 0 and "f + 2" is 2. "g" and "h" need each
    // other, which is a failure instead.
    const ArithmeticFunctions functions{
        {"b", "a x 2"}, {"f", "f + 1"}, {"g", "h + 1"}, {"h", "g + 1"}, {"c", "b + b"}};
    const Case cases[] = {
        {"a + 1", "6"},
        {"total cost x 2", "2,500"},
        {"x x 2", "6"},
        {"b", "10"},
        {"c / 4", "5"},
        {"f + 2", "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate(c.text, true, variables, functions), c.result) << c.text;
    // Functions that need each other without end.
    EXPECT_THROW(evaluate("g", true, variables, functions), ExpressionFailure);
    // Names may hold blanks, as "total cost" does, so "a b" is not taken as a known "a" with a
    // tail to ignore.
    EXPECT_THROW(evaluate("a b", true, variables, functions), ExpressionFailure);
}

TEST(ExpressionTest, FunctionsUsedManyTimesAreBounded) {
    // Each level uses the one below twice: 2^40 values without a bound.
    ArithmeticFunctions functions{{"f0", "1"}};
    for (int i = 1; i <= 40; ++i)
        functions["f" + std::to_string(i)] = "f" + std::to_string(i - 1) + " + f" + std::to_string(i - 1);
    // fN is worth 2^N, so f5 is 32: moderate reuse has to keep working under the bound.
    EXPECT_EQ(evaluate("f5", true, {}, functions), "32");
    // There is no cycle here and 2^40 is far from overflowing, so it is the amount of work that
    // must stop this.
    EXPECT_THROW(evaluate("f40", true, {}, functions), ExpressionFailure);
}

TEST(ExpressionTest, LexerReadsTokens) {
    struct LexCase {
        std::string text;
        std::string tokens;
    };
    // Kinds: "f" number, "n" name, "o" operator, "r" line end, "u" unknown, whose value gets "***"
    // appended. An "x" right after a number or bracket is "x:x", but after a blank it arrives as
    // the name "n:x", so the evaluator has to accept both as times.
    const LexCase cases[] = {
        {"5-3", "f:5 f:-3"},
        {"- 3", "o:- f:3"},
        {"2x3", "f:2 x:x f:3"},
        {"2 x 3", "f:2 n:x f:3"},
        {"(1)x(2)", "o:( f:1 o:) x:x o:( f:2 o:)"},
        {"2xy", "f:2 n:xy"},
        {"1,000.50% ** .5", "f:1,000.50% o:** f:.5"},
        {"total\tcost\n", "n:total u:\t*** n:cost r:\n"},
        {"prix_été 3", "n:prix_été f:3"},
        {"#", "u:#***"},
    };
    for (const auto& c : cases) {
        Lexer lexer(c.text);
        std::string tokens;
        // A token must be fetched before kind() is read; an empty kind marks the end of the text.
        for (lexer.gettoken(); !lexer.kind().empty(); lexer.gettoken())
            tokens += (tokens.empty() ? "" : " ") + lexer.kind() + ":" + lexer.value();
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
}

TEST(ExpressionTest, AddCommasGroupsTheIntegerPart) {
    // Commas already present are dropped before grouping: "1,2,3,4" becomes 1234, then "1,234".
    // Sign, fraction and exponent pass through.
    const Case cases[] = {
        {"1234567.891", "1,234,567.891"}, {"-1000", "-1,000"}, {"999", "999"},      {"1E+1", "1E+1"},
        {"1,2,3,4", "1,234"},             {"+12345", "+12,345"}, {"0.123456", "0.123456"},
        {"1234E+5", "1,234E+5"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddCommas(c.text), c.result) << c.text;
}

TEST(DecimalTest, KeepsTheExponentOfDecimalArithmetic) {
    struct DecimalCase {
        std::string a;
        char op;
        std::string b;
        std::string result;
    };
    // A sum keeps the finer exponent (1.50 + 1 = 2.50) and a product adds them (1.5 * 2 = 3.0).
    // The limit of 999999 applies to the leading digit, so 1.0E+999999 still fits.
    const DecimalCase cases[] = {
        {"1.50", '+', "1", "2.50"},
        {"1.5", '*', "2", "3.0"},
        {"1", '/', "4", "0.25"},
        {"1", '/', "0.1", "1E+1"},
        {"1.00", '-', "1.00", "0.00"},
        {"0", '+', "0.000", "0.000"},
        {"-0", '+', "-0", "-0"},
        {"12", '/', "4", "3"},
        {"1.0", '^', "2", "1.00"},
        {"2", '^', "-2", "0.25"},
        {"1E+999999", '*', "0.1", "1E+999998"},
        {"1E+999999", '*', "1.0", "1.0E+999999"},
        {"1", '+', "1E-200", "1." + repeated('0', 99)},
        {"0.0000001", '+', "0", "1E-7"},
        {"0.000001", '+', "0", "0.000001"},
        {"2.5", '^', "1", "2.5"},
        {"1.0", '^', "0.5", "1." + repeated('0', 99)},
    };
    for (const auto& c : cases) {
        const Decimal a = Decimal::parse(c.a), b = Decimal::parse(c.b);
        // Any operator other than the four tested falls through to pow, so a mistyped one in the
        // table would be computed as a power.
        const Decimal r = c.op == '+' ? a + b : c.op == '-' ? a - b : c.op == '*' ? a * b : c.op == '/' ? a / b : a.pow(b);
        EXPECT_EQ(r.to_string(), c.result) << c.a << ' ' << c.op << ' ' << c.b;
    }
}

TEST(DecimalTest, RoundsHalfToEven) {
    const std::string nines = repeated('9', 100);
    // Parsing is exact, so adding zero is what forces the rounding. The 101st digit is a tie and
    // the digit before it is 0, already even, so it stays.
    EXPECT_EQ((Decimal::parse("1" + repeated('0', 99) + "5") + Decimal()).to_string(), "1." + repeated('0', 98) + "0E+100");
    // Same tie after an odd 1, which goes up to 2.
    EXPECT_EQ((Decimal::parse("1" + repeated('0', 98) + "15") + Decimal()).to_string(), "1." + repeated('0', 98) + "2E+100");
    // The tie after a 9 carries through all the nines and raises the exponent to 101.
    EXPECT_EQ((Decimal::parse(nines + "5") + Decimal()).to_string(), "1." + repeated('0', 99) + "E+101");
    EXPECT_THROW(Decimal::parse("9E+999999") * Decimal::parse("10"), DecimalFailure);
    // Commas are accepted in expressions but not here, and an exponent too large for an integer
    // must fail rather than wrap.
    const std::string bad[] = {"", "-", ".", "1e", "1.2.3", "1,000", "abc", " 1", "1E+9999999999999999999"};
    for (const auto& text : bad) EXPECT_THROW(Decimal::parse(text), DecimalFailure) << text;
}

}  // namespace
}  // namespace quenzo::arithmetic
