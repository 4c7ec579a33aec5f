/*
 * Checks the expression language of the templates in two stages: the tree or the syntax error that
 * parsing gives, and the value, exception or log line that evaluating gives. Trees are compared by
 * their printed form. For evaluation, eval joins the built-in functions with the test's own values
 * in a new context for each call, and syntax_error and eval_error turn a thrown error into its
 * message, so that a table or a single line can state what is expected. Some failures do not throw
 * but log and give null; those tests hold a LogCapture while they evaluate.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "templates/context.h"
#include "templates/datevalue.h"
#include "templates/errors.h"
#include "templates/expression.h"
#include "templates/functions.h"

namespace quenzo {
namespace {

// Errors of both stages pass through to the caller. The context is made anew each time, so one
// call can not leave anything behind in it for the next.
Value eval(std::string_view text, const ValueMap& values = {}) {
    ValueMap context = template_functions();
    // The test's values are set after the functions, so a value with the name of a function takes
    // its place.
    for (const auto& [key, value] : values) context.set(key, value);
    auto dict = TemplateContextDict::create(context);
    return ExpressionParser().parse(text)->evaluate(dict->to_value());
}

// Only parses, and returns a fixed text when nothing is thrown, so that an expression wrongly
// accepted shows up as a plain mismatch. Exceptions of other types are not caught.
std::string syntax_error(std::string_view text) {
    try {
        ExpressionParser().parse(text);
    } catch (const ExpressionSyntaxError& e) {
        return e.msg();
    }
    return "(no error)";
}

// The counterpart for evaluation: it discards the value and keeps the message of a TemplateError,
// or returns the same fixed text when there was none.
std::string eval_error(std::string_view text, const ValueMap& values = {}) {
    try {
        eval(text, values);
    } catch (const TemplateError& e) {
        return e.msg();
    }
    return "(no error)";
}

// From loosest to tightest the order is or, and, not, comparison: "not a == b" negates the
// comparison, while "not a and b" negates only a. Chains of one operator group to the right, so "a
// or b or c" is a or (b or c). A dotted name stays one parameter, and a sign belongs to the
// number, so -2.5e1 is the literal -25.0. When a text is printed, quotes and newlines are escaped
// but a tab is not.
TEST(ExpressionParserTest, PrecedenceAndGrouping) {
    struct Case {
        const char* text;
        const char* tree;
    };
    const Case cases[] = {
        {"a >= 1", "OP(ge, PARAM(a), 1)"},
        {"a>=1", "OP(ge, PARAM(a), 1)"},
        {"a <=1", "OP(le, PARAM(a), 1)"},
        {"a or b or c", "OP(or, PARAM(a), OP(or, PARAM(b), PARAM(c)))"},
        {"a and b and c", "OP(and, PARAM(a), OP(and, PARAM(b), PARAM(c)))"},
        {"a or b and c", "OP(or, PARAM(a), OP(and, PARAM(b), PARAM(c)))"},
        {"a and b or c", "OP(or, OP(and, PARAM(a), PARAM(b)), PARAM(c))"},
        {"not a == b", "OP(not, OP(eq, PARAM(a), PARAM(b)))"},
        {"not a and b", "OP(and, OP(not, PARAM(a)), PARAM(b))"},
        {"x.y != 'z'", "OP(ne, PARAM(x.y), 'z')"},
        {"[1, 'a', None, True,]", "[1, 'a', None, True]"},
        {"[]", "[]"},
        {"f(a, [b])", "CALL(f: [PARAM(a), [PARAM(b)]])"},
        {"page.title.upper()", "CALL(page.title.upper: [])"},
        {"  -2.5e1 ", "-25.0"},
        {"0x1F", "31"},
        {"0o17", "15"},
        {"0b101", "5"},
        {"'it\\'s\\n'", "'it\\'s\\n'"},
        {"\"a\\tb\"", "'a\tb'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExpressionParser().parse(c.text)->to_string(), c.tree);
    }
}

// Comparisons do not chain: after "a < b" the rest is left over and reported as a list of tokens.
// The operand of not can not start with another not. There is no plus operator, so "a+b" is read
// as one word and refused as a literal, as are names with a leading underscore, also after a dot.
// Messages that begin with ">>" show the text from the place where splitting into tokens stopped.
TEST(ExpressionParserTest, SyntaxErrors) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"a < b < c", "Unexpected text after expression: ['<', 'c']"},
        {"a b", "Unexpected text after expression: ['b']"},
        {"a ==", "Unexpected end of expression"},
        {"", "Unexpected end of expression"},
        {"not not a", "Unexpected token: \"not\""},
        {"and", "Unexpected token: \"and\""},
        {")", "Unexpected token: \")\""},
        {"[1, 2", "Missing: \"]\""},
        {"[1 2]", "Expected: \",\""},
        {"f(1", "Missing: \")\""},
        {"a = b", ">> = b"},
        {"'open", ">> 'open"},
        {"a+b", "Invalid literal: a+b"},
        {"_secret", "Invalid literal: _secret"},
        {"a._secret", "Invalid literal: a._secret"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(syntax_error(c.text), c.message);
    }
}

// Spacing makes no difference to the tree, but the type of a literal does: 1 and 1.0 differ here,
// although the expression "1 == 1.0" evaluates to true.
TEST(ExpressionParserTest, ParsedExpressionsCompareByStructure) {
    ExpressionParser parser;
    EXPECT_TRUE(*parser.parse("a == [1, 'x']") == *parser.parse("a==[1,'x']"));
    EXPECT_FALSE(*parser.parse("a == 1") == *parser.parse("a != 1"));
    EXPECT_FALSE(*parser.parse("1") == *parser.parse("1.0"));
}

// On numbers, and and or work bit by bit instead of picking an operand: 6 and 3 is 110 with 011,
// which leaves 010, or 2, and 1 or 2 gives 3. Two truth values give a truth value, but "True and
// 3" gives the integer 1. Texts and numbers compare as unequal without an error, and capitals sort
// before small letters.
TEST(ExpressionEvalTest, Operators) {
    struct Case {
        const char* text;
        Value expected;
    };
    const Case cases[] = {
        {"True and False", Value(false)},
        {"True or False", Value(true)},
        {"1 or 2", Value(3)},
        {"6 and 3", Value(2)},
        {"True and 3", Value(1)},
        {"not 0", Value(true)},
        {"not ''", Value(true)},
        {"not []", Value(true)},
        {"not None", Value(true)},
        {"1 == 1.0", Value(true)},
        {"True == 1", Value(true)},
        {"'1' == 1", Value(false)},
        {"None == None", Value(true)},
        {"[1, 2] < [1, 3]", Value(true)},
        {"'abc' < 'abd'", Value(true)},
        {"'Z' < 'a'", Value(true)},
        {"2 >= 2.0", Value(true)},
        {"n > 3", Value(true)},
        {"n <= 3", Value(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Value got = eval(c.text, {{"n", 4}});
        // The types are compared as well, because equality alone takes 1, 1.0 and True for the
        // same and would let a result of the wrong type pass.
        EXPECT_EQ(got.type(), c.expected.type());
        EXPECT_EQ(got, c.expected);
    }
}

// Operands are not turned into truth values first, so a text or None with and or or is an error,
// named by the symbols & and |. A missing parameter evaluates to null and so fails in an ordering
// as 'NoneType'.
TEST(ExpressionEvalTest, OperatorTypeErrors) {
    EXPECT_EQ(eval_error("'a' and True"), "unsupported operand type(s) for &: 'str' and 'bool'");
    EXPECT_EQ(eval_error("None or 1"), "unsupported operand type(s) for |: 'NoneType' and 'int'");
    EXPECT_EQ(eval_error("'a' < 1"), "'<' not supported between instances of 'str' and 'int'");
    EXPECT_EQ(eval_error("missing > 1"), "'>' not supported between instances of 'NoneType' and 'int'");
}

// After a dot, a number picks an item of a list or a character of a text. Characters are counted,
// not bytes: "word.1" is the whole é, which takes two bytes in UTF-8.
TEST(ExpressionEvalTest, ParameterLookup) {
    ValueMap values = {
        {"list", ValueList{"a", "b"}},
        {"page", ValueMap{{"title", "Home"}, {"tags", ValueList{"x"}}}},
        {"word", "héllo"},
    };
    EXPECT_EQ(eval("list.0", values), Value("a"));
    EXPECT_EQ(eval("page.tags.0", values), Value("x"));
    EXPECT_EQ(eval("word.1", values), Value("é"));
    {
        // Each lookup has a capture of its own, so a line logged by one can not satisfy the check
        // of the other.
        LogCapture capture;
        EXPECT_TRUE(eval("list.2", values).is_null());
        EXPECT_TRUE(capture.contains("No such parameter: list.2"));
    }
    {
        LogCapture capture;
        EXPECT_TRUE(eval("page.missing.deeper", values).is_null());
        // The message stops at the first part that is missing, so "deeper" does not appear in it.
        EXPECT_TRUE(capture.contains("No such parameter: page.missing"));
    }
    // A method can be called but never read as a value.
    EXPECT_EQ(eval_error("word.upper", values), "Can not access parameter: word.upper");
}

class Props : public ValueObject {
public:
    // Offers a plain value and a callable one; nullopt for other names is what makes a call to
    // them end as "Not a valid function".
    std::optional<Value> property(std::string_view name) const override {
        if (name == "name") return Value("Props");
        if (name == "shout") return Value::function("shout", [](const ValueList& args) {
                return Value(args.at(0).to_string() + "!");
            });
        return std::nullopt;
    }
};

// A call looks up what stands before the last dot first: when that object is missing the message
// names the object, and when only the last part is missing it names the whole function. In
// "obj.name.lower()" the property is read first and the text method is then called on its value.
TEST(ExpressionEvalTest, ObjectPropertiesAndFunctionValues) {
    ValueMap values = {{"obj", Value(std::shared_ptr<const ValueObject>(std::make_shared<Props>()))}};
    EXPECT_EQ(eval("obj.name", values), Value("Props"));
    EXPECT_EQ(eval("obj.shout('hi')", values), Value("hi!"));
    EXPECT_EQ(eval("obj.name.lower()", values), Value("props"));
    EXPECT_EQ(eval_error("obj.missing()", values), "Not a valid function: obj.missing");
    EXPECT_EQ(eval_error("nothing.here()", values), "No such object: nothing");
    EXPECT_EQ(eval_error("nonesuch()"), "Not a valid function: nonesuch");
}

TEST(ExpressionEvalTest, WhitelistedTextMethods) {
    struct Case {
        const char* text;
        Value expected;
    };
    // Some results worked out: centring "abc" in 6 leaves three spaces, of which one goes left and
    // two right. In rstrip the argument is a set of characters, so ' dl' cuts the end of " Hello
    // World " back to the r. For "a--b---c" the three dashes split as "--" and "-c" from the left,
    // but as "b-" and "--" from the right. In "abababa" the second "aba" is only looked for after
    // the first ends, which gives "XbX".
    const Case cases[] = {
        {"s.upper()", Value(" HELLO WORLD ")},
        {"s.lower()", Value(" hello world ")},
        {"s.strip()", Value()},  // not whitelisted: checked below
        {"'hello world'.title()", Value()},
        {"t.capitalize()", Value("Élan vital")},
        {"t.title()", Value("Élan Vital")},
        {"u.center(7, '*')", Value("**abc**")},
        {"u.center(6)", Value(" abc  ")},
        {"u.ljust(5, '.')", Value("abc..")},
        {"u.rjust(5)", Value("  abc")},
        {"'banana'.count('a')", Value()},
        {"b.count('an')", Value(2)},
        {"b.startswith('ban')", Value(true)},
        {"b.endswith(['x', 'na'])", Value(true)},
        {"b.replace('a', 'o', 2)", Value("bonona")},
        {"s.lstrip()", Value("Hello World ")},
        {"s.rstrip(' dl')", Value(" Hello Wor")},
        {"s.split()", Value(ValueList{"Hello", "World"})},
        {"c.split(',')", Value(ValueList{"a", "b", "", "c"})},
        {"c.split(',', 1)", Value(ValueList{"a", "b,,c"})},
        {"c.rsplit(',', 1)", Value(ValueList{"a,b,", "c"})},
        {"'  a b  c '.rsplit(None, 1)", Value()},
        {"l.splitlines()", Value(ValueList{"one", "two", "", "three"})},
        {"tab.expandtabs(4)", Value("a   b")},
        // Occurrences do not overlap, and are found from the right for rsplit.
        {"a4.count('aa')", Value(2)},
        {"ab7.count('aba')", Value(2)},
        {"ab7.replace('aba', 'X')", Value("XbX")},
        {"aab.count('aab')", Value(3)},
        {"dash.split('--')", Value(ValueList{"a", "b", "-c"})},
        {"dash.rsplit('--')", Value(ValueList{"a", "b-", "c"})},
        {"dash.rsplit('--', 1)", Value(ValueList{"a--b-", "c"})},
        {"dd.rsplit('--')", Value(ValueList{"", ""})},
        {"two.count('abc')", Value(0)},
        {"b.len()", Value(6)},
        {"u.reversed()", Value(ValueList{"c", "b", "a"})},
    };
    // The text l holds three kinds of line ending: "\r\n" counts as one break, and the lone "\r"
    // after it ends an empty line, hence the "" between "two" and "three".
    ValueMap values = {{"s", " Hello World "}, {"t", "élan VITAL"}, {"u", "abc"}, {"b", "banana"},
                       {"c", "a,b,,c"},        {"l", "one\ntwo\r\n\rthree"}, {"tab", "a\tb"},
                       {"a4", "aaaa"},         {"ab7", "abababa"}, {"aab", "aabaabaaab"}, {"dash", "a--b---c"},
                       {"dd", "--"},           {"two", "ab"}};
    for (const auto& c : cases) {
        // Rows with a null expected value are passed over here. The strip call is checked in the
        // test of refused methods, and rsplit with None right after this loop.
        if (c.expected.is_null()) continue;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(eval(c.text, values), c.expected);
    }
    // With None, runs of white space separate the words, and the limit leaves the rest as it was:
    // from the right the spaces before "a" stay, from the left the one after "c" does.
    EXPECT_EQ(eval("x.rsplit(None, 1)", {{"x", "  a b  c "}}), Value(ValueList{"  a b", "c"}));
    EXPECT_EQ(eval("x.split(None, 1)", {{"x", "  a b  c "}}), Value(ValueList{"a", "b  c "}));
}

// The calls on lists and mappings would change a value in place; the text methods are refused just
// as well, although they would only return a new value.
TEST(ExpressionEvalTest, MethodsOutsideTheWhitelistAreRefused) {
    ValueMap values = {{"s", "text"}, {"l", ValueList{1}}, {"m", ValueMap{{"k", 1}}}};
    for (const char* call : {"s.strip()", "s.format()", "s.join(l)", "s.encode()", "l.append(2)",
                             "l.pop()", "m.pop('k')", "m.clear()", "m.update(m)"}) {
        SCOPED_TRACE(call);
        // Only the start of the message is compared, as the rest names the function and differs
        // from call to call.
        EXPECT_EQ(eval_error(call, values).rfind("Not a valid function: ", 0), 0u);
    }
}

// A mapping keeps the order in which its keys were set, here b before a. Both sorted and reversed
// work on its keys, and with this order they happen to agree. For a list, get counts from the end
// when the index is negative, and gives null or the second argument when it is out of range.
TEST(ExpressionEvalTest, MappingAndListMethods) {
    ValueMap values = {{"m", ValueMap{{"b", 2}, {"a", 1}}}, {"l", ValueList{3, 1, 2}}};
    EXPECT_EQ(eval("m.get('a')", values), Value(1));
    EXPECT_EQ(eval("m.get('z', 'dflt')", values), Value("dflt"));
    EXPECT_EQ(eval("m.keys()", values), Value(ValueList{"b", "a"}));
    EXPECT_EQ(eval("m.values()", values), Value(ValueList{2, 1}));
    EXPECT_EQ(eval("m.items()", values), Value(ValueList{ValueList{"b", 2}, ValueList{"a", 1}}));
    EXPECT_EQ(eval("m.sorted()", values), Value(ValueList{"a", "b"}));
    EXPECT_EQ(eval("m.reversed()", values), Value(ValueList{"a", "b"}));
    EXPECT_EQ(eval("l.get(1)", values), Value(1));
    EXPECT_EQ(eval("l.get(-1)", values), Value(2));
    EXPECT_TRUE(eval("l.get(5)", values).is_null());
    EXPECT_EQ(eval("l.get(5, 0)", values), Value(0));
    EXPECT_EQ(eval("l.sorted()", values), Value(ValueList{1, 2, 3}));
    EXPECT_EQ(eval("l.len()", values), Value(3));
}

// Lengths count characters, so 'héllo' is 5 although it has six bytes. The end of a range is left
// out: range(1, 7, 3) gives 1 and 4, as 7 is the end itself. In url_encode a slash is encoded too,
// and ü becomes its two UTF-8 bytes, %C3%BC, while ~ stays as it is.
TEST(ExpressionEvalTest, BuiltinFunctions) {
    EXPECT_EQ(eval("len('héllo')"), Value(5));
    EXPECT_EQ(eval("len([1, 2])"), Value(2));
    EXPECT_EQ(eval("sorted(['b', 'a'])"), Value(ValueList{"a", "b"}));
    EXPECT_EQ(eval("reversed([1, 2])"), Value(ValueList{2, 1}));
    // A range makes its numbers as they are read; to a template it is the
    // list of them.
    EXPECT_EQ(eval("range(3)").to_string(), "[0, 1, 2]");
    EXPECT_EQ(eval("range(1, 7, 3) == [1, 4]"), Value(true));
    EXPECT_EQ(eval("range(3, 0, -1) == [3, 2, 1]"), Value(true));
    EXPECT_EQ(eval("html_encode('<a & b>')"), Value("&lt;a &amp; b&gt;"));
    // None becomes empty text here, not the word "None".
    EXPECT_EQ(eval("html_encode(None)"), Value(""));
    EXPECT_EQ(eval("url_encode('a b/ü~')"), Value("a%20b%2F%C3%BC~"));
    EXPECT_EQ(eval("gettext('Home')"), Value("Home"));
    EXPECT_EQ(eval_error("len(1)"), "object of type 'int' has no len()");
    // Sorting compares the later item with the earlier one, so the text is named first in the
    // message.
    EXPECT_EQ(eval_error("sorted([1, 'a'])"), "'<' not supported between instances of 'str' and 'int'");
    EXPECT_EQ(eval_error("range(1, 2, 0)"), "range() arg 3 must not be zero");
    // The count has to come from the bounds: a list of a hundred billion numbers would be far too
    // large to build.
    EXPECT_EQ(eval("len(range(100000000000))"), Value(100000000000));
}

// A date and a date with a time are separate types: each can be formatted, and dates compare with
// each other, but ordering one type against the other is an error.
TEST(ExpressionEvalTest, DateFunctions) {
    ValueMap values = {{"day", TemplateDateValue::make(Date(2024, 1, 7))},
                       {"moment", TemplateDateValue::make(DateTime(Date(2024, 5, 1), 14, 3, 7))}};
    EXPECT_EQ(eval("strftime('%Y/%m/%d', day)", values), Value("2024/01/07"));
    EXPECT_EQ(eval("strftime('%H:%M', moment)", values), Value("14:03"));
    // Only the length is checked: four digits for the year, two characters for "-W" and two digits
    // for the week make eight.
    EXPECT_EQ(eval("strfcal('%Y-W%W', day)", values).to_string().size(), 8u);
    // None stands for the present moment, so the year itself can not be fixed in the test, only
    // its four digits.
    EXPECT_EQ(eval("strftime('%Y', None)").as_string().size(), 4u);  // now
    EXPECT_EQ(eval("day", values).to_string(), "2024-01-07");
    EXPECT_EQ(eval("moment", values).to_string(), "2024-05-01 14:03:07");
    EXPECT_EQ(eval("moment.hour", values), Value(14));
    values.set("later", TemplateDateValue::make(Date(2024, 2, 1)));
    EXPECT_EQ(eval("day < later", values), Value(true));
    EXPECT_EQ(eval("day == later", values), Value(false));
    EXPECT_EQ(eval_error("day < moment", values), "'<' not supported between instances of 'date' and 'datetime'");

    LogCapture capture;
    // From here on the failures do not throw: the call gives null, and the reason is logged as an
    // error. A text that looks like a date is not read as one.
    EXPECT_TRUE(eval("strftime('%Y', '2024-01-01')").is_null());
    EXPECT_TRUE(capture.contains("Error in strftime \"%Y\"", LogLevel::Error));
    EXPECT_TRUE(capture.contains("Not a datetime object: 2024-01-01", LogLevel::Error));
    EXPECT_TRUE(eval("strfcal('%W', 5)").is_null());
    // A width no date can fill ends the call, not the memory.
    capture.clear();
    EXPECT_TRUE(eval("strftime('%2147483647Y', day)", values).is_null());
    EXPECT_TRUE(capture.contains("Error in strftime \"%2147483647Y\"", LogLevel::Error));
    EXPECT_TRUE(capture.contains("Date format width too large: %2147483647Y", LogLevel::Error));
}

}  // namespace
}  // namespace quenzo
