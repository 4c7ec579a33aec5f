// The text of a page read without a parse must be exactly the text of the
// parsed tree, since searches count their matches in it; where the two
// could differ it must decline.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "formats/wiki.h"
#include "parse/tokens.h"

namespace quenzo {
namespace {

// Version 0.6 is needed here: for the older versions tested below simple_page_text declines
// whatever the body holds. The empty line at the end closes the headers, so a body can be appended
// directly.
constexpr std::string_view HEADER =
    "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\nCreation-Date: 2026-01-01T10:00:00+01:00\n\n";

// The reference that the quick reading is held against. The parsed tree is a temporary that lives
// until the end of the full expression, so the tokens are turned into text while it still exists.
std::string parsed_text(std::string_view file_text) {
    return tokens_to_text(formats::wiki::Parser().parse(file_text, true).iter_tokens());
}

struct SimpleTextCase {
    const char* name;
    const char* body;
    bool simple;  // read without a parse
};

void PrintTo(const SimpleTextCase& c, std::ostream* os) { *os << c.name; }

class WikiSimpleText : public ::testing::TestWithParam<SimpleTextCase> {};

// Both directions count: a text that should be read quickly must not be declined, and one left to
// the parser must not be answered. A value that comes back unexpectedly is still compared, which
// shows whether its text is wrong as well.
TEST_P(WikiSimpleText, EqualsTheParsedTextOrDeclines) {
    const std::string file = std::string(HEADER) + GetParam().body;
    const auto text = formats::wiki::simple_page_text(file);
    EXPECT_EQ(text.has_value(), GetParam().simple);
    // EXPECT doesn't stop the test on failure, so the optional has to be checked before it is
    // read.
    if (text) {
        EXPECT_EQ(*text, parsed_text(file));
    }
}

// False doesn't mean that the parser finds markup. "*x" is plain text to it as well, but the "*"
// could open a style, so the quick reading declines rather than decide. Such a case may become
// true if the reading learns more, as long as the texts stay equal.
const SimpleTextCase kCases[] = {
    // Read without a parse: the markup of generated and most written pages.
    {"plain", "Just words.\nMore words\n", true},
    {"empty body", "", true},
    {"no final newline", "last line", true},
    {"blank lines kept", "a\n\n  \n\t\nb\n", true},
    {"heading", "====== Topic 7 ======\n\nText.\n", true},
    {"heading without closing marks", "== Title\n", true},
    {"heading with blanks after marks", "== a ==  \n", true},
    {"heading of marks only", "== ==\n", true},
    {"heading at the end without newline", "====== Title", true},
    {"marks without blank are text", "==Title==\n", true},
    {"seven marks", "======= deep =======\n", true},
    {"links and tags", "Garden [[Note 5]] @tag76.\nsee [[:Area 3:Project 7|this page]] and [[+Child|a sub-page]]\n", true},
    {"link text with markup is not parsed", "[[a//b**c]] end\n", true},
    {"link with blank href and label", "[[ |x]]\n", true},
    {"tag at line start and after tab", "@one two\t@three @ four\n", true},
    {"tags in a label", "[[Page|see @tag]]\n", true},
    {"checkboxes", "[*] Stone simple\n[ ] Plan link\n[x] Done\n[>] Moved\n[<] Back\n", true},
    {"bullets and numbers", "* one\n\u2022 two\n1. three\na. four\nB. five\n* \n", true},
    {"numbered then bullets", "1. a\n* b\n2. c\n", true},
    {"bullet without blank is text", "*x\n1.x\n", false},  // "*" alone is a style opener
    {"three spaces before a bullet", "   * a\n", false},
    {"colon and dot in text", "Note: a.b, www and file names.\n", true},
    {"heading with link", "== See [[Page|here]] ==\n", true},
    {"list item with link", "* [[Page]] and @tag\n", true},
    {"non-ASCII text", "Gr\u00fc\u00dfe \u65e5\u672c @caf\u00e9\n", true},
    {"equals signs in text", "a == b\n", true},

    // Left to the parser.
    {"strong", "a **b** c\n", false},
    {"emphasis", "a //b// c\n", false},
    {"mark", "a __b__ c\n", false},
    {"subscript", "H_{2}O\n", false},
    {"superscript", "x^{2}\n", false},
    {"strike", "~~gone~~\n", false},
    {"inline verbatim", "''code''\n", false},
    {"image", "{{./a.png}}\n", false},
    {"anchor", "{{id: here}}\n", false},
    {"url", "see http://example.com\n", false},
    {"www url", "see www.example.com\n", false},
    {"file url", "file:/tmp/x\n", false},
    {"e-mail", "mail me@example.com\n", false},
    {"link with bar at the end", "[[Page|]]\n", false},
    {"link with two bars", "[[a|b|c]]\n", false},
    {"link with extra bracket", "[[Foo]]]\n", false},
    {"triple bracket", "[[[Foo]]\n", false},
    {"bracket inside a link", "[[a[b]]\n", false},
    {"closing bracket inside a link", "[[a]b]]\n", false},
    {"unclosed link", "[[Foo\n", false},
    {"blank link", "[[ ]]\n", false},
    {"label with style", "[[Page|**x**]]\n", false},
    {"table", "|a|b|\n|1|2|\n", false},
    {"horizontal line", "a\n-----\nb\n", false},
    {"verbatim block", "'''\ncode\n'''\n", false},
    {"object", "{{{x:\nbody\n}}}\n", false},
    {"indented block", "\tindented\n", false},
    {"four spaces", "    indented\n", false},
    {"line separator", "a\u2028b\n", false},
    {"carriage return", "a\rb\n", false},
    // Blank lines of other white space than blanks and tabs: the parser
    // reads those as indented or as text.
    {"vertical tab after a tab", "e\n\t\v", false},
    {"vertical tab alone", "e\n\v\nf\n", false},
    {"form feed", "e\n \f\n", false},
};

// The cases are numbered by place, not named, so their names may contain blanks; PrintTo shows
// them next to the number.
INSTANTIATE_TEST_SUITE_P(Pages, WikiSimpleText, ::testing::ValuesIn(kCases));

// Long lines are looked through many bytes at a time: markup at any place
// of a line, the first and last bytes of such a run included, is found.
TEST(WikiSimpleTextFile, MarkupIsFoundAtEveryPlaceOfALongLine) {
    // The flag says whether the piece may be read without a parse. "a'b" is declined for a single
    // apostrophe, although two are needed to open inline verbatim.
    const std::pair<std::string_view, bool> pieces[] = {
        {"**b**", false}, {"//i//", false}, {"x_{2}", false}, {"http://x", false}, {"www.x", false},
        {"a'b", false},   {"\r", false},    {"\v", false},     {"[[Note 5]]", true}, {"@tag", true},
        {"end.", true},   {"a:b", true},
    };
    for (const auto& [piece, simple] : pieces) {
        // The padding is 40 bytes in total, so the line keeps its length while the piece moves
        // through it. The 41 places cover each offset within blocks of up to 32 bytes, however
        // long the header before them is.
        for (std::size_t place = 0; place <= 40; ++place) {
            // The blanks around the piece matter: "@tag" is a tag only after a blank or at the
            // start of a line, so padding directly before it would change the case.
            const std::string file =
                std::string(HEADER) + std::string(place, 'a') + " " + std::string(piece) + " " + std::string(40 - place, 'b') + "\n";
            // These texts are not test parameters, so the trace is what tells which piece and
            // place failed.
            SCOPED_TRACE(file);
            const auto text = formats::wiki::simple_page_text(file);
            EXPECT_EQ(text.has_value(), simple);
            if (text) {
                EXPECT_EQ(*text, parsed_text(file));
            }
        }
    }
}

// The body has no markup at all, so the version alone makes the reading decline. Without a version
// header the page counts as current and is read.
TEST(WikiSimpleTextFile, OtherFormatVersionsAreLeftToTheParser) {
    for (const char* version : {"quenzo 0.4", "quenzo 0.5", "quenzo 0.3"}) {
        const std::string file =
            std::string("Content-Type: text/x-quenzo-wiki\nWiki-Format: ") + version + "\n\nplain words\n";
        EXPECT_FALSE(formats::wiki::simple_page_text(file).has_value()) << version;
    }
    const std::string no_version = "Content-Type: text/x-quenzo-wiki\n\nplain words\n";
    // ASSERT keeps the next line from reading an empty optional.
    ASSERT_TRUE(formats::wiki::simple_page_text(no_version).has_value());
    EXPECT_EQ(*formats::wiki::simple_page_text(no_version), parsed_text(no_version));
}

// The parser replaces the broken byte by U+FFFD, so text taken directly from the file would differ
// from the tree's. The blank after \xff also ends the hex escape, which would otherwise take in
// the "b" as a further digit.
TEST(WikiSimpleTextFile, InvalidUtf8IsLeftToTheParser) {
    EXPECT_FALSE(formats::wiki::simple_page_text(std::string(HEADER) + "a\xff b\n").has_value());
}

}  // namespace
}  // namespace quenzo
