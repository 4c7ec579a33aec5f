/*
 * Checks how template text becomes a tree, and which text around an instruction survives. Some
 * tests compare the parsed tree or the parser's error message directly; others render the template
 * and read the result from its output. Expected trees are put together with small helpers that
 * parse expressions by themselves, so tree equality also depends on expression equality. The last
 * part feeds the tree builder by hand with start, append and end calls or tokens, where each end
 * must match the innermost open element.
 */
#include <gtest/gtest.h>

#include <thread>

#include "newfs/local.h"
#include "render.h"
#include "support/tempdir.h"
#include "templates/errors.h"
#include "templates/expression.h"
#include "templates/parser.h"

namespace quenzo {
namespace {

using testing::render;

// Wraps the parsed expression as a Value, the form in which a tree element holds it as an
// attribute.
Value expr(std::string_view text) {
    return Value(std::shared_ptr<const ValueObject>(ExpressionParser().parse(text)));
}

// Children are held by shared pointer, so calls nest directly inside the child list of another
// element.
SimpleTreeElementPtr element(std::string tag, std::optional<ValueMap> attrib, std::vector<SimpleTreeNode> children = {}) {
    return std::make_shared<SimpleTreeElement>(std::move(tag), std::move(attrib), std::move(children));
}

// The message of the failure that parsing `text` gives.
std::string parse_error(std::string_view text) {
    // Catching the base Error lets a test see the message of whatever kind of failure the parser
    // raises, without file or line.
    try {
        TemplateParser().parse(text);
    } catch (const Error& e) {
        return e.msg();
    }
    // Reached only if the parse succeeds; the text matches no expected message, so the comparison
    // fails visibly.
    return "(no error)";
}

TEST(TemplateParserTest, BuildsTreeWithMainAndBlocks) {
    // The tree differs from the source order: BLOCK leaves the IF it stands in and becomes a
    // sibling of MAIN, ELSIF and FOREACH become ELIF and FOR, and the branches of the IF are
    // siblings, not nested. The line end after the BLOCK's END stays, since that line holds other
    // text too, which is why the IF starts with "\nyes".
    auto tree = TemplateParser().parse(
        "Hello [% GET name %]!\n"
        "[% IF a %]\n"
        "[% BLOCK side %]in block[% END %]\n"
        "yes\n"
        "[% ELSIF b %]\n"
        "maybe\n"
        "[% ELSE %]\n"
        "no\n"
        "[% END %]\n"
        "[% FOREACH x = items %][% x %][% END %]\n"
        "[% INCLUDE side %]");
    SimpleTreeElement expected(
        "TEMPLATE", std::nullopt,
        {element("MAIN", std::nullopt,
                 {"Hello ", element("GET", ValueMap{{"expr", expr("name")}}), "!\n",
                  element("IF", ValueMap{{"expr", expr("a")}}, {"\nyes\n"}),
                  element("ELIF", ValueMap{{"expr", expr("b")}}, {"maybe\n"}),
                  element("ELSE", std::nullopt, {"no\n"}),
                  element("FOR", ValueMap{{"var", expr("x")}, {"expr", expr("items")}},
                          {element("GET", ValueMap{{"expr", expr("x")}})}),
                  "\n", element("INCLUDE", ValueMap{{"expr", expr("side")}})}),
         element("BLOCK", ValueMap{{"name", "side"}}, {"in block"})});
    EXPECT_EQ(*tree, expected) << tree->to_string();
}

TEST(TemplateParserTest, LineInstructionsTakeTheirWholeLine) {
    // The blanks on both sides of the IF belong to its line and go with it, so neither they nor
    // the line end reach the output.
    const char* text = "before\n  [% IF show %]  \nbody\n[% END %]\nafter\n";
    EXPECT_EQ(render(text, {{"show", true}}), "before\nbody\nafter\n");
    EXPECT_EQ(render(text, {{"show", false}}), "before\nafter\n");
    // Also on the last line without a line end, and in comment markers.
    EXPECT_EQ(render("a\n<!--[% IF show %]-->\nb\n<!--[% END %]-->", {{"show", true}}), "a\nb\n");
}

TEST(TemplateParserTest, InlineInstructionsKeepTheTextAround) {
    const char* text = "one [% IF show %]two[% END %] three";
    // Two blanks remain, one from each side of the removed part.
    EXPECT_EQ(render(text, {{"show", false}}), "one  three");
    EXPECT_EQ(render(text, {{"show", true}}), "one two three");
    // GET is no line instruction: its line end stays.
    EXPECT_EQ(render("[% x %]\nnext", {{"x", 1}}), "1\nnext");
}

TEST(TemplateParserTest, Chomping) {
    struct Case {
        const char* text;
        const char* output;
    };
    // SET and plain assignments drop the line end on both sides without being asked. A minus sign
    // drops blanks on its own side, and at most one line end: after "-%]", "\n\nb" keeps its
    // second line end, and "\n  b" keeps the indentation of the next line.
    const Case cases[] = {
        {"line1\n[% SET x = 1 %]\nline3\n", "line1line3\n"},
        {"line1\n[% x = 1 %]\nline3[% x %]\n", "line1line31\n"},
        {"a  \t[%- x -%] \t b", "aXb"},
        {"a\n  [%- x -%]\n  b", "aX  b"},
        {"a\n[%- x %] b", "aX b"},
        {"a [% x -%]\n\nb", "a X\nb"},
        // The request waits for the next text, past other instructions.
        {"[% x -%][% x %] b", "XXb"},
        {"a\n\n[%- x %]", "a\nX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The caller's "X" is what shows unless the template assigns x itself, as the second case
        // does with 1.
        EXPECT_EQ(render(c.text, {{"x", "X"}}), c.output);
    }
}

TEST(TemplateParserTest, MarkersThatStartNoInstructionStayText) {
    struct Case {
        const char* text;
        const char* output;
    };
    // An instruction needs white space after its opening marker and before its closing one, and
    // something in between. Comment markers vanish only together with an instruction; around plain
    // text they stay.
    const Case cases[] = {
        {"[%x%] and [%-x %]", "[%x%] and [%-x %]"},
        {"a [% %] b", "a [% %] b"},
        {"<!--[%x %]-->", "<!--[%x %]-->"},
        {"<!--[% x %]-->!", "X!"},
        // A closing marker glued to the text does not end the instruction.
        {"[% 'a%]b' %]", "a%]b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(render(c.text, {{"x", "X"}}), c.output);
    }
}

TEST(TemplateParserTest, SyntaxErrors) {
    struct Case {
        const char* text;
        const char* message;
    };
    // END closes the innermost open block, so in the third case it ends the IF and the FOR is the
    // one reported. Keywords count in upper case only: "if a" is read as the expression "if" with
    // "a" left over.
    const Case cases[] = {
        {"x\n[% END %]", "Unexpected END statement"},
        {"[% IF a %]", "Unmatched IF at end of MAIN"},
        {"[% FOR x IN y %][% IF a %][% END %]", "Unmatched FOR at end of MAIN"},
        {"[% ELSE %]", "Unexpected ELSE statement"},
        {"[% FOR x IN y %][% ELIF a %][% END %]", "Expected IF statement instead of ELIF"},
        {"[% FOR x y %][% END %]", "Invalid syntax in FOR, expected \"IN\""},
        {"[% FOREACH x y %][% END %]", "Invalid syntax in FOREACH, expected \"IN\" or \"=\""},
        {"[% FOR _x IN y %][% END %]", "Invalid parameter name: _x"},
        {"[% BLOCK a b %][% END %]", "Invalid syntax in BLOCK, expected name"},
        {"[% SET x %]", "Invalid syntax for SET, expected assignment"},
        {"[% SET x._y = 1 %]", "Invalid parameter name: x._y"},
        {"[% a == b %]", ">> = b"},
        {"[% if a %]", "Unexpected text after expression: ['a']"},
        {"[% GET a < %]", "Unexpected end of expression"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_error(c.text), c.message);
    }
}

TEST(TemplateParserTest, SyntaxErrorNamesThePlace) {
    try {
        TemplateParser().parse("first\nsecond [% x %]\n[% ELSE %]\n");
        FAIL() << "no error";
    } catch (const ParserError& e) {
        // Lines count from 1 and columns from 0. The offset counts from the start of the text: 6
        // characters for "first\n" and 15 for the second line make 21.
        EXPECT_EQ(e.parser_line_offset(), std::make_pair(3, 0));
        EXPECT_EQ(e.parser_offset(), 21u);
        // The raw text keeps its line end, while the description below quotes it without one.
        EXPECT_EQ(e.parser_text(), "[% ELSE %]\n");
        EXPECT_EQ(e.description(), "Error in <Unknown> at line 3 near \"[% ELSE %]\"");
        EXPECT_EQ(e.with_file("/t/page.html").description(), "Error in /t/page.html at line 3 near \"[% ELSE %]\"");
    }
}

TEST(SimpleTreeTest, BuilderChecksNesting) {
    SimpleTreeBuilder builder;
    builder.start("A");
    builder.start("B");
    // The root is refused while A and B are still open.
    EXPECT_THROW(builder.get_root(), TemplateError);
    EXPECT_THROW(
        {
            try {
                builder.end("A");
            } catch (const TemplateError& e) {
                EXPECT_EQ(e.msg(), "Unmatched B at end of A");
                // Thrown again so that the EXPECT_THROW around it sees the error after its message
                // was checked.
                throw;
            }
        },
        TemplateError);
    // The refused end left B open, so C lands inside B and the builder can go on.
    builder.append("C", std::nullopt, "text");
    builder.end("B");
    builder.end("A");
    auto root = builder.get_root();
    SimpleTreeBuilder copy;
    // Replays the finished tree into a second builder; equal roots show that nothing is lost on
    // the way.
    SimpleTreeParser(copy).parse(*root);
    EXPECT_EQ(*copy.get_root(), *root);
    EXPECT_EQ(root->to_string(), "A None [\n  B None [\n    C None [\n      'text'\n    ]\n  ]\n]\n");
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    // `times` must not be negative: the cast would turn it into a huge size and reserve would
    // throw.
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Expressions nest against the bound that blocks have, whatever makes the
// nest: brackets, calls, "not" and chains of "and" or "or", which group to
// the right. Past it a template fails to load with the line of the
// instruction; it never ends the process, on the main thread or another.
TEST(TemplateParserTest, DeepExpressionsFailWithTheirLine) {
    struct Case {
        std::string name, expression;
    };
    // Most cases lie far past the bound, to show that depth is refused before it can use up the
    // stack. The last one is the smallest nest that fails, 1001 levels.
    const std::vector<Case> cases{
        {"brackets", repeated("[", 20'000) + repeated("]", 20'000)},
        {"or", "a" + repeated(" or a", 200'000)},
        {"and", "a" + repeated(" and a", 200'000)},
        {"calls", repeated("len(", 100'000) + "x" + repeated(")", 100'000)},
        {"methods", repeated("x.count(", 100'000) + "x" + repeated(")", 100'000)},
        {"not", repeated("[not ", 100'000) + "a" + repeated("]", 100'000)},
        {"just_past", repeated("[", 1001) + repeated("]", 1001)},
    };
    testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = std::make_shared<LocalFile>(dir.str() + "/" + c.name + ".txt");
        file->write("first\nsecond [% a %]\n[% x = " + c.expression + " %]\n");
        std::string message, text;
        // The strings are written by the thread and read only after join, so they need no lock. An
        // exception other than ParserError would leave the thread and end the process.
        std::thread([&] {
            try {
                Template tmpl(file);
            } catch (const ParserError& e) {
                message = e.msg();
                text = e.text();
            }
        }).join();
        EXPECT_EQ(message, "Too deeply nested: more than 1000 levels");
        EXPECT_NE(text.find("line 3"), std::string::npos) << text;
        EXPECT_NE(text.find(file->path()), std::string::npos) << text;
        // The instruction is quoted by its start.
        EXPECT_LT(text.size(), file->path().size() + 200) << text;
        EXPECT_NE(text.find("near \"[% x = "), std::string::npos) << text;
    }
}

// The bound is one for blocks and the expressions inside them: what the
// blocks take, an expression there has not. Within it, the deepest
// template parses, runs and is freed on a thread of its own.
TEST(TemplateParserTest, BlocksAndExpressionsShareTheNestingBound) {
    // The innermost value is a list holding one list, whatever the depth, so a template that runs
    // prints "1".
    auto nested = [](int blocks, int brackets) {
        return repeated("[% IF 1 %]", blocks) + "[% x = " + repeated("[", brackets) + repeated("]", brackets) +
               " %][% x.len() %]" + repeated("[% END %]", blocks);
    };
    EXPECT_EQ(render(nested(0, 1000)), "1");
    EXPECT_EQ(parse_error(nested(0, 1001)), "Too deeply nested: more than 1000 levels");
    // Neither part is too deep alone, but 500 blocks and 501 brackets add up to 1001; the 500 and
    // 500 below just fit.
    EXPECT_EQ(parse_error(nested(500, 501)), "Too deeply nested: more than 1000 levels");
    std::string deepest;
    std::thread([&] { deepest = render(nested(500, 500)); }).join();
    EXPECT_EQ(deepest, "1");
    // A chain of 1000 operands still fits. On whole numbers "or" joins bits: 1 or 2 gives 3, and
    // the further 2s change nothing.
    EXPECT_EQ(render("[% x = 1" + repeated(" or 2", 999) + " %][% x %]"), "3");
}

TEST(SimpleTreeTest, TokenConversions) {
    // The two neighbouring text tokens merge into one text node, so the tokens made back from the
    // tree need not equal these; the trees do.
    TokenList tokens = {Token::start("A"), Token::text("one\n"), Token::text("two"),
                        Token::start("B", Attributes{{"k", 1}}), Token::end("B"), Token::end("A")};
    auto tree = tokens_to_simpletree(tokens);
    SimpleTreeElement expected("A", std::nullopt, {"one\ntwo", element("B", ValueMap{{"k", 1}})});
    EXPECT_EQ(*tree, expected);
    EXPECT_EQ(*tokens_to_simpletree(simpletree_to_tokens(*tree)), expected);
    // Text needs an element around it, so a token list without one is refused.
    EXPECT_THROW(tokens_to_simpletree({Token::text("x")}), AssertionError);
}

TEST(SimpleTreeTest, AttributesMadeOnFirstSet) {
    // Made without attributes, so the first get falls back to its default; set then has to create
    // the mapping. Equality covers attributes, hence the difference from a fresh X at the end.
    SimpleTreeElement e("X");
    EXPECT_EQ(e.get("k", "dflt"), Value("dflt"));
    e.set("k", 1);
    EXPECT_EQ(e.get("k"), Value(1));
    EXPECT_NE(e, SimpleTreeElement("X"));
}

}  // namespace
}  // namespace quenzo
