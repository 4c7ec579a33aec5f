/*
 * Checks the wiki parser by comparing the XML form of the tree it builds with literal strings. The
 * grammar cases are tables of input and expected XML that one parameterised test runs through
 * parse_xml, so a new piece of markup normally needs just a new table row. The single tests after
 * them cover what a row can't express: log messages, page headers, input as lines, broken UTF-8,
 * format versions and parsing from several threads. Comparison is by exact string, so newlines,
 * blanks and the order of attributes in the XML all count.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "formats/wiki.h"
#include "parse/parsetree.h"

namespace quenzo {
namespace {

// The tree's XML form without the declaration and the root element, so
// that cases read as the markup they expect.
std::string content_xml(const ParseTree& tree) {
    // The declaration is taken to be the first line. If there were no newline, find gives npos,
    // npos + 1 wraps to 0 and the whole string is kept.
    std::string xml = tree.tostring();
    xml = xml.substr(xml.find('\n') + 1);
    const std::string open = "<quenzo-tree>", close = "</quenzo-tree>";
    // A root without content is written as one self-closing element, which has no opening and
    // closing pair to strip, so it is matched by itself and becomes an empty string.
    if (xml == "<quenzo-tree />") return "";
    if (xml.starts_with(open) && xml.ends_with(close))
        return xml.substr(open.size(), xml.size() - open.size() - close.size());
    // A root written in another way, for instance with attributes, is returned whole, so that a
    // comparison shows the difference instead of hiding it.
    return xml;
}

// The version goes to the parser and not into the text. Parse is called without its file flag, so
// lines that look like page headers are read as ordinary text here. The text is a string_view: one
// made from a plain literal ends at the first NUL, and a caller who needs a NUL must pass a
// std::string with its length.
std::string parse_xml(std::string_view text, std::string version = std::string(formats::wiki::WIKI_FORMAT_VERSION)) {
    return content_xml(formats::wiki::Parser(std::move(version)).parse(text));
}

// The pointers refer to string literals, which live as long as the program, so gtest may copy
// cases freely. Neither input nor expected can hold a NUL, since both are read as C strings.
struct GrammarCase {
    const char* name;
    const char* input;
    const char* expected;
};

// gtest finds this overload through the namespace of GrammarCase and shows the case's name with
// its test. Without it the struct would be printed as raw bytes.
void PrintTo(const GrammarCase& c, std::ostream* os) { *os << c.name; }

class WikiGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(WikiGrammar, ParsesToTree) {
    LogCapture capture;  // some cases log on purpose
    // One side of the comparison is a std::string, so the contents are compared and not the
    // pointers.
    EXPECT_EQ(parse_xml(GetParam().input), GetParam().expected) << "input: " << GetParam().input;
}

// The level is 7 minus the number of opening marks, and not below 1: two marks give 5, four give
// 3, six give 1, and seven still give 1. Closing marks are dropped just when they end the line; in
// "== a ==  " blanks follow them, so they stay in the title. The heading's text ends in a newline
// even if the input had none.
const GrammarCase kHeadings[] = {
    {"level5", "== Title ==\n", "<h level=\"5\">Title\n</h>"},
    {"level1_without_newline", "====== Title", "<h level=\"1\">Title\n</h>"},
    {"seven_marks_are_level1", "======= Seven =======\n", "<h level=\"1\">Seven\n</h>"},
    {"closing_marks_optional", "=== Open\n", "<h level=\"4\">Open\n</h>"},
    {"blanks_after_closing_marks", "== a ==  \n", "<h level=\"5\">a ==\n</h>"},
    {"needs_two_marks_and_a_blank", "= Title\n==Title\n", "<p>= Title\n==Title\n</p>"},
    {"inline_markup_inside", "==== **Big** @tag ====\ntext\n",
     "<h level=\"3\"><strong>Big</strong> <tag name=\"tag\">@tag</tag>\n</h><p>text\n</p>"},
    {"empty_line_after_heading", "===== A =====\n\nb\n", "<h level=\"2\">A\n</h>\n<p>b\n</p>"},
};
// The prefix keeps this instantiation apart from the others of the same fixture and must be unique
// among them. No name generator is given, so gtest numbers the cases by their place in the table,
// and inserting a row shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Headings, WikiGrammar, ::testing::ValuesIn(kHeadings));

// A block closes only at a line of marks with the same indent as the opening one and a newline
// after it; blanks before that newline are allowed. The opening indent is taken off the body:
// under one tab, "\t\ty" becomes "\ty" and the indent is kept as an attribute. A block that
// doesn't close falls back to paragraph text with its marks.
const GrammarCase kVerbatim[] = {
    {"block", "'''\nsome **code**\n  [[x]]\n'''\n", "<pre>some **code**\n  [[x]]\n</pre>"},
    {"unclosed_at_end_is_text", "'''\ncode\n'''", "<p>'''\ncode\n'''</p>"},
    {"opening_line_with_word_is_text", "'''python\nx\n'''\n", "<p>'''python\nx\n'''\n</p>"},
    {"indented", "\t'''\n\tx\n\t\ty\n\t'''\n", "<pre indent=\"1\">x\n\ty\n</pre>"},
    {"closing_needs_same_indent", "'''\n\t'''\nx\n''' \n", "<pre>\t'''\nx\n</pre>"},
    {"empty", "'''\n'''\n", "<pre />"},
    {"inline", "a ''**b**'' c\n", "<p>a <code>**b**</code> c\n</p>"},
};
INSTANTIATE_TEST_SUITE_P(Verbatim, WikiGrammar, ::testing::ValuesIn(kVerbatim));

// Five dashes are the least that make a line. The same dashes at the very start of the text stay
// text, whereas directly after a heading they do count.
const GrammarCase kLines[] = {
    {"not_on_first_line", "-----\nabc\n-----\n----- \n", "<p>-----\nabc\n</p><line /><p>----- \n</p>"},
    {"after_heading", "== A ==\n----------\n", "<h level=\"5\">A\n</h><line />"},
    {"four_dashes_are_text", "a\n----\n", "<p>a\n----\n</p>"},
};
INSTANTIATE_TEST_SUITE_P(HorizontalLines, WikiGrammar, ::testing::ValuesIn(kLines));

// Empty lines belong to no paragraph: they stand between the paragraphs with their blanks kept, so
// no character of the text is lost. Neighbouring lines of equal indent share one div. Four spaces
// count as one tab and the rest stays in the text: six spaces before "bar" give indent 1 and "
// bar".
const GrammarCase kParagraphs[] = {
    {"split_at_empty_lines", "a\nb\n\n \t\nc\n", "<p>a\nb\n</p>\n \t\n<p>c\n</p>"},
    {"only_whitespace", "\n\n  \n", "\n\n  \n"},
    {"last_without_newline", "a\n\nb", "<p>a\n</p>\n<p>b</p>"},
    // Blanks after the last newline are an empty line, not an empty block.
    {"last_line_of_blanks", "a\n\t\t", "<p>a\n</p>\t\t"},
    {"indented_block", "\tfoo\n\t\tbar\nbaz\n",
     "<p><div indent=\"1\">foo\n</div><div indent=\"2\">bar\n</div>baz\n</p>"},
    {"four_spaces_are_a_tab", "    foo\n      bar\n",
     "<p><div indent=\"1\">foo\n  bar\n</div></p>"},
    {"block_between_text", "a\n\tb\n\tc\nd\n", "<p>a\n<div indent=\"1\">b\nc\n</div>d\n</p>"},
};
INSTANTIATE_TEST_SUITE_P(Paragraphs, WikiGrammar, ::testing::ValuesIn(kParagraphs));

// A sublist is a sibling of the item before it, not a child. A "*" after a numbered item at the
// same level closes that list and starts a new one, whereas the bullet character joins the
// numbered list. Depth grows by one level at a time: after "* a", an item two tabs in opens one
// sublist, and the next item with one tab stays in that same sublist. A numbered list records its
// first number or letter, so "2. c" after a bullet list starts at 2.
const GrammarCase kLists[] = {
    {"nested_bullets", "* a\n\t* b\n* c\n",
     "<p><ul><li bullet=\"*\">a\n</li><ul><li bullet=\"*\">b\n</li></ul><li bullet=\"*\">c\n</li></ul></p>"},
    {"numbered_then_bullets", "1. a\n\t* b\n* c\n",
     "<p><ol start=\"1\"><li>a\n</li><ul><li bullet=\"*\">b\n</li></ul></ol><ul><li bullet=\"*\">c\n</li></ul></p>"},
    {"bullets_then_numbered", "* a\n\t1. b\n2. c\n",
     "<p><ul><li bullet=\"*\">a\n</li><ol start=\"1\"><li>b\n</li></ol></ul><ol start=\"2\"><li>c\n</li></ol></p>"},
    {"letters", "a. x\nb. y\n", "<p><ol start=\"a\"><li>x\n</li><li>y\n</li></ol></p>"},
    {"bullet_character", "\xE2\x80\xA2 one\n", "<p><ul><li bullet=\"*\">one\n</li></ul></p>"},
    {"bullet_character_joins_numbered_list", "1. a\n\xE2\x80\xA2 b\n",
     "<p><ol start=\"1\"><li>a\n</li><li>b\n</li></ol></p>"},
    {"two_spaces_are_text", "  * a\n", "<p>  * a\n</p>"},
    {"four_spaces_are_a_level", "* a\n    * b\n",
     "<p><ul><li bullet=\"*\">a\n</li><ul><li bullet=\"*\">b\n</li></ul></ul></p>"},
    {"indented_list", "\t* a\n\t* b\n", "<p><ul indent=\"1\"><li bullet=\"*\">a\n</li><li bullet=\"*\">b\n</li></ul></p>"},
    {"checkboxes", "[ ] a\n[*] b\n[x] c\n[>] d\n[<] e\n",
     "<p><ul><li bullet=\"unchecked-box\">a\n</li><li bullet=\"checked-box\">b\n</li>"
     "<li bullet=\"xchecked-box\">c\n</li><li bullet=\"migrated-box\">d\n</li>"
     "<li bullet=\"transmigrated-box\">e\n</li></ul></p>"},
    {"not_a_checkbox", "[y] a\n[ ]b\n", "<p>[y] a\n[ ]b\n</p>"},
    {"bullet_needs_a_blank", "*a\n1.b\n", "<p>*a\n1.b\n</p>"},
    {"two_levels_deeper_opens_one", "* a\n\t\t* b\n\t* c\n* d\n",
     "<p><ul><li bullet=\"*\">a\n</li><ul><li bullet=\"*\">b\n</li><li bullet=\"*\">c\n</li></ul>"
     "<li bullet=\"*\">d\n</li></ul></p>"},
    {"text_around_list", "intro\n* a\nafter\n",
     "<p>intro\n<ul><li bullet=\"*\">a\n</li></ul>after\n</p>"},
    {"empty_item", "* \n* b\n", "<p><ul><li bullet=\"*\">\n</li><li bullet=\"*\">b\n</li></ul></p>"},
    {"inline_markup_in_item", "[ ] **do** [[Page]]\n",
     "<p><ul><li bullet=\"unchecked-box\"><strong>do</strong> <link href=\"Page\">Page</link>\n</li></ul></p>"},
    {"indented_numbered_list_with_sublist", "\t1. a\n\t\t[x] b\n",
     "<p><ol indent=\"1\" start=\"1\"><li>a\n</li><ul><li bullet=\"xchecked-box\">b\n</li></ul></ol></p>"},
};
INSTANTIATE_TEST_SUITE_P(Lists, WikiGrammar, ::testing::ValuesIn(kLists));

// A link closes at the first "]]", so a third bracket is left behind as text, while a single "]"
// inside is kept. Bars at either end of the label are dropped, but blanks in the target are not:
// "[[ a |b]]" has the target " a ". With a label and no target, the label serves as both. Bare
// URLs and e-mail addresses stop before a final full stop or closing parenthesis.
const GrammarCase kLinks[] = {
    {"plain", "[[Foo:Bar]]\n", "<p><link href=\"Foo:Bar\">Foo:Bar</link>\n</p>"},
    {"label_with_markup", "[[Foo|a **b** @t]]\n",
     "<p><link href=\"Foo\">a <strong>b</strong> <tag name=\"t\">@t</tag></link>\n</p>"},
    {"extra_bracket_is_text", "[[Foo]]]\n", "<p><link href=\"Foo\">Foo</link>]\n</p>"},
    {"bracket_inside_label", "[[a|b]c]]\n", "<p><link href=\"a\">b]c</link>\n</p>"},
    // No link without a target, but no text lost either: the next save
    // would drop it.
    {"empty_links_stay_text", "x [[ ]] y [[|]] z [[]]\n", "<p>x [[ ]] y [[|]] z [[]]\n</p>"},
    {"label_only", "[[|x]]\n", "<p><link href=\"x\">x</link>\n</p>"},
    {"bars_around_label", "[[a||b|]]\n", "<p><link href=\"a\">b</link>\n</p>"},
    {"href_not_trimmed", "[[ a |b]]\n", "<p><link href=\" a \">b</link>\n</p>"},
    {"links_and_images_not_in_labels", "[[a|x {{i.png}}]]\n", "<p><link href=\"a\">x {{i.png}}</link>\n</p>"},
    {"no_line_break", "[[a\nb]]\n", "<p>[[a\nb]]\n</p>"},
    {"bracket_text_kept", "[[x]y]]]\n", "<p><link href=\"x]y\">x]y</link>]\n</p>"},
    {"url", "see http://example.org/a.\n",
     "<p>see <link href=\"http://example.org/a\">http://example.org/a</link>.\n</p>"},
    {"url_in_parentheses", "(www.example.org)\n",
     "<p>(<link href=\"www.example.org\">www.example.org</link>)\n</p>"},
    {"email", "mail me@example.com.\n", "<p>mail <link href=\"me@example.com\">me@example.com</link>.\n</p>"},
    {"not_a_url", "x__y://a_b.c d\n", "<p>x__y://a_b.c d\n</p>"},
    {"url_label_link", "[[http://a.org|the site]]\n", "<p><link href=\"http://a.org\">the site</link>\n</p>"},
};
INSTANTIATE_TEST_SUITE_P(Links, WikiGrammar, ::testing::ValuesIn(kLinks));

const GrammarCase kStyles[] = {
    {"all_styles", "//e// **s** __m__ ~~x~~ a_{1} b^{2} ''c''\n",
     "<p><emphasis>e</emphasis> <strong>s</strong> <mark>m</mark> <strike>x</strike> "
     "a<sub>1</sub> b<sup>2</sup> <code>c</code>\n</p>"},
    {"nested", "**bold //both//**\n", "<p><strong>bold <emphasis>both</emphasis></strong>\n</p>"},
    {"url_colon_is_no_emphasis_end", "//a://\n", "<p>//a://\n</p>"},
    {"emphasis_around_url", "//see http://x.org/a//\n",
     "<p><emphasis>see <link href=\"http://x.org/a\">http://x.org/a</link></emphasis>\n</p>"},
    {"url_backs_up_inside_strong", "**see http://x.org.**\n",
     "<p><strong>see <link href=\"http://x.org\">http://x.org</link>.</strong>\n</p>"},
    {"unclosed_is_text", "**a\nb** //c\n", "<p>**a\nb** //c\n</p>"},
    {"triple_marks", "***a*** ___b___\n", "<p>*<strong>a</strong>* _<mark>b</mark>_\n</p>"},
    {"empty_style_is_text", "**** ''''\n", "<p>**** ''''\n</p>"},
    {"code_holds_text_only", "''[[a]] **b**''\n", "<p><code>[[a]] **b**</code>\n</p>"},
};
INSTANTIATE_TEST_SUITE_P(Styles, WikiGrammar, ::testing::ValuesIn(kStyles));

// Openers whose closer is not on their line, and runs of characters that a
// bare URL could start in: each line is scanned once for them, with the
// results of a scan per opener.
const GrammarCase kOpenersAndRuns[] = {
    {"email_in_dotted_run", "x a.b-c@d.ef y\n", "<p>x <link href=\"a.b-c@d.ef\">a.b-c@d.ef</link> y\n</p>"},
    {"no_dot_in_domain_no_email", "a.b@cd e\n", "<p>a.b@cd e\n</p>"},
    {"scheme_after_dashes", "a-b-http://x.org\n", "<p>a-b-<link href=\"http://x.org\">http://x.org</link>\n</p>"},
    {"unclosed_openers", "{{a {{b [[c [[d ~~e ''f\n", "<p>{{a {{b [[c [[d ~~e ''f\n</p>"},
    {"emphasis_closer_after_colon_skipped", "//a:// b//\n", "<p><emphasis>a:// b</emphasis>\n</p>"},
    {"closer_only_on_next_line", "x **a\n**\n", "<p>x **a\n**\n</p>"},
};
INSTANTIATE_TEST_SUITE_P(OpenersAndRuns, WikiGrammar, ::testing::ValuesIn(kOpenersAndRuns));

// An anchor name needs at least two characters; "{{id: a}}" has one and is therefore read as an
// image with the source "id: a". Image options without a value are dropped, as height is here, and
// href is percent-decoded, so Page%3AName becomes Page:Name. A type option turns the image into an
// object whose type has "image+" in front.
const GrammarCase kTagsImagesAnchors[] = {
    {"tag_needs_blank_before", "a@b @d_e-f\n", "<p>a@b <tag name=\"d_e\">@d_e</tag>-f\n</p>"},
    {"tag_at_start", "@todo x\n", "<p><tag name=\"todo\">@todo</tag> x\n</p>"},
    {"anchor", "{{id: ab}} {{id:\tname-2 }}\n", "<p><anchor name=\"ab\" /> <anchor name=\"name-2\" />\n</p>"},
    {"short_anchor_is_image", "{{id: a}}\n", "<p><img src=\"id: a\" />\n</p>"},
    {"image_with_options_and_alt", "{{./a b.png?width=200&height=&href=Page%3AName|Alt text}}\n",
     "<p><img alt=\"Alt text\" href=\"Page:Name\" src=\"./a b.png\" width=\"200\" />\n</p>"},
    {"image_object", "{{./eq.png?type=equation}}\n", "<p><object src=\"./eq.png\" type=\"image+equation\" />\n</p>"},
    {"triple_brace_is_no_image", "{{{x}}}\n", "<p>{<img src=\"x\" />}\n</p>"},
};
INSTANTIATE_TEST_SUITE_P(TagsImagesAnchors, WikiGrammar, ::testing::ValuesIn(kTagsImagesAnchors));

// The row of dashes sets the alignment by its colons, and "<" at the end of a heading cell sets
// its wrap to 1. Short rows, the header included, are filled up to the widest row with cells of
// one blank: "|a|" over "|1|2|" gets a second heading. Surplus alignments stay, so aligns can have
// more entries than wraps. One empty line may follow the header, but an empty line after a body
// row ends the table.
const GrammarCase kTables[] = {
    {"without_final_newline_is_text", "|a|b|\n|1|2|", "<p>|a|b|\n|1|2|</p>"},
    {"empty_line_after_header", "|a|b|\n\n|1|2|\n",
     "<table aligns=\"normal,normal\" wraps=\"0,0\"><thead><th>a</th><th>b</th></thead>"
     "<trow><td>1</td><td>2</td></trow></table>"},
    {"ends_before_empty_line", "|a|\n|1|\n\n|2|\n",
     "<table aligns=\"normal\" wraps=\"0\"><thead><th>a</th></thead><trow><td>1</td></trow></table>"
     "\n<p>|2|\n</p>"},
    {"aligns_wraps_escapes", "| a<| bb | c |\n|:--|---:|:-:|\n| 1 | **2** | x\\|y\\nz |\n",
     "<table aligns=\"left,right,center\" wraps=\"1,0,0\"><thead><th>a</th><th>bb</th><th>c</th></thead>"
     "<trow><td>1</td><td><strong>2</strong></td><td>x|y\nz</td></trow></table>"},
    {"ragged_rows_padded", "|a|\n|1|2|\n|3|\n",
     "<table aligns=\"normal,normal\" wraps=\"0,0\"><thead><th>a</th><th> </th></thead>"
     "<trow><td>1</td><td>2</td></trow><trow><td>3</td><td> </td></trow></table>"},
    {"surplus_aligns_stay", "|a|\n|-|:-|\n|1|\n",
     "<table aligns=\"normal,left\" wraps=\"0\"><thead><th>a</th></thead><trow><td>1</td></trow></table>"},
    {"table_object", "{{{table:\n|h1|h2|\n|--|:-:|\n|1|2|\n}}}\n",
     "<table aligns=\"normal,center\" wraps=\"0,0\"><thead><th>h1</th><th>h2</th></thead>"
     "<trow><td>1</td><td>2</td></trow></table>"},
    {"text_before_table", "intro\n|a|\n|1|\n",
     "<p>intro\n</p><table aligns=\"normal\" wraps=\"0\"><thead><th>a</th></thead><trow><td>1</td></trow></table>"},
};
INSTANTIATE_TEST_SUITE_P(Tables, WikiGrammar, ::testing::ValuesIn(kTables));

// The type comes from the word before the colon, in lower case, and a parameter named Type doesn't
// replace it. Parameter names are lowered too, and a doubled quote inside a quoted value stands
// for one quote. The object's indent is taken off body lines that have it. With the escaped
// parameter, one backslash goes from lines that would otherwise be end markers: "\\}}}" becomes
// "\}}}", while "\x" stays, and the parameter itself is not kept in the tree.
const GrammarCase kObjects[] = {
    {"generic_with_parameters", "{{{code: lang=\"py \"\"x\"\"\" Type=5 Flag= n-1=a\nprint(1)\n}}}\n",
     "<object flag=\"\" lang=\"py &quot;x&quot;\" n-1=\"a\" type=\"code\">print(1)\n</object>"},
    {"indented", "\t{{{x:\n\t\tdata\n\tmore\nnone\n\t}}}\n",
     "<object indent=\"1\" type=\"x\">\tdata\nmore\nnone\n</object>"},
    {"header_on_next_line", "{{{\nCode: a=1\nx\n}}}\n", "<object a=\"1\" type=\"code\">x\n</object>"},
    {"closing_needs_newline", "{{{x:\ndata\n}}}", "<p>{{{x:\ndata\n}}}</p>"},
    {"first_closing_line_ends", "{{{x:\na\n}}}\nb\n}}}\n", "<object type=\"x\">a\n</object><p>b\n}}}\n</p>"},
    {"empty_body", "{{{x:\n}}}\n", "<object type=\"x\" />"},
    {"table_object_that_is_no_table", "{{{table: a=b\n|x|\n}}}\n", "<object a=\"b\" type=\"table\">|x|\n</object>"},
    // Lines that would end the object carry a backslash, which the opening
    // line's parameter says to take off; without it backslashes stay.
    {"escaped_end_markers", "{{{code: escaped=\"}}}\" lang=\"python\"\n\\}}}\nx}}}\n\\\\}}} \t\n\\x\n}}}\n",
     "<object lang=\"python\" type=\"code\">}}}\nx}}}\n\\}}} \t\n\\x\n</object>"},
    {"backslashes_of_pages_written_before", "{{{code:\n\\}}}\n}}}\n", "<object type=\"code\">\\}}}\n</object>"},
    {"other_escaped_value_is_a_parameter", "{{{x: escaped=\"yes\"\n\\}}}\n}}}\n",
     "<object escaped=\"yes\" type=\"x\">\\}}}\n</object>"},
};
INSTANTIATE_TEST_SUITE_P(Objects, WikiGrammar, ::testing::ValuesIn(kObjects));

// One input sets off both messages: "extra" is no name=value pair, and the body has a header row
// with no row after it, so it isn't a table.
TEST(WikiParser, TableObjectProblemsAreLogged) {
    LogCapture capture;
    parse_xml("{{{table: extra\n|x|\n}}}\n");
    EXPECT_TRUE(capture.contains("Table object had unexpected parameters:  extra"));
    EXPECT_TRUE(capture.contains("Could not parse table object"));
}

// Content-Type, Wiki-Format and Modification-Date are read but not kept in meta; other headers,
// unknown ones included, stay in the order of the file. The empty line that ends the headers is
// not part of the page text.
TEST(WikiParser, PageFileHeadersGoToMeta) {
    const std::string file =
        "Content-Type: text/x-quenzo-wiki\n"
        "Wiki-Format: quenzo 0.6\n"
        "Creation-Date: 2026-01-02T03:04:05+01:00\n"
        "Modification-Date: 2026-01-03T00:00:00+01:00\n"
        "X-Note: kept\n"
        "\n"
        "====== Title ======\n";
    ParseTree tree = formats::wiki::Parser().parse(file, true);
    EXPECT_EQ(content_xml(tree), "<h level=\"1\">Title\n</h>");
    EXPECT_EQ(tree.meta.keys(), (std::vector<std::string>{"Creation-Date", "X-Note"}));
    EXPECT_EQ(tree.meta.at("X-Note"), "kept");

    // Without file input the header lines are text.
    EXPECT_TRUE(content_xml(formats::wiki::Parser().parse(file)).starts_with("<p>Content-Type: text/x-quenzo-wiki\n"));
}

// The lines bring their own newlines, and the result is the tree that the joined text would give.
TEST(WikiParser, InputAsLines) {
    ParseTree tree = formats::wiki::Parser().parse(std::vector<std::string>{"* a\n", "* b\n"});
    EXPECT_EQ(content_xml(tree), "<p><ul><li bullet=\"*\">a\n</li><li bullet=\"*\">b\n</li></ul></p>");
}

TEST(WikiParser, EmptyTextGivesEmptyRoot) {
    LogCapture capture;
    ParseTree tree = formats::wiki::Parser().parse("");
    // The root must exist even for empty text. ASSERT stops the test here, since the next line
    // would otherwise go through a null pointer.
    ASSERT_NE(tree.root(), nullptr);
    EXPECT_EQ(tree.root()->tag, "quenzo-tree");
    EXPECT_FALSE(tree.hascontent());
    EXPECT_TRUE(capture.messages().empty());
}

// U+2028 turns into a newline and U+2029 into a blank. The second check shows that the new newline
// counts for the line grammar: what follows it is read as a second list item.
TEST(WikiParser, UnicodeSeparators) {
    EXPECT_EQ(parse_xml("a\u2028b\u2029c\n"), "<p>a\nb c\n</p>");
    EXPECT_EQ(parse_xml("* a\u2028* b\n"), "<p><ul><li bullet=\"*\">a\n</li><li bullet=\"*\">b\n</li></ul></p>");
}

// A byte that can't start a character and a sequence cut off at the end of the text are each
// replaced by U+FFFD, whose bytes are EF BF BD. The length 3 is given in the second check because
// the NUL would otherwise end the literal after "a".
TEST(WikiParser, InvalidUtf8IsRepairedNotRejected) {
    EXPECT_EQ(parse_xml("**a\xff**\n"), "<p><strong>a\xEF\xBF\xBD</strong>\n</p>");
    // The parser keeps the NUL; the tree's XML form leaves it out.
    EXPECT_EQ(parse_xml(std::string("a\0\xC3", 3)), "<p>a\xEF\xBF\xBD</p>");
}

// ---- format versions ---------------------------------------------------------

std::string parse_file_xml(std::string_view version_line, std::string_view body) {
    std::string file = "Content-Type: text/x-quenzo-wiki\n";
    // An empty version_line leaves the whole header out instead of writing one without a value,
    // which is how the missing version is tested.
    if (!version_line.empty()) file += "Wiki-Format: " + std::string(version_line) + "\n";
    file += "\n" + std::string(body);
    return content_xml(formats::wiki::Parser().parse(file, true));
}

TEST(WikiFormatVersions, CurrentAndMissingVersionReadUrlsTrimmed) {
    const char* body = "x http://a.org/b_ www.c.org\n";
    const char* expected =
        "<p>x <link href=\"http://a.org/b\">http://a.org/b</link>_ "
        "<link href=\"www.c.org\">www.c.org</link>\n</p>";
    EXPECT_EQ(parse_file_xml("quenzo 0.6", body), expected);
    EXPECT_EQ(parse_file_xml("", body), expected);
}

TEST(WikiFormatVersions, OlderVersionsUseTheOldUrlPattern) {
    const char* body = "x http://a.org/b_ www.c.org\n";
    const char* expected = "<p>x <link href=\"http://a.org/b_\">http://a.org/b_</link> www.c.org\n</p>";
    EXPECT_EQ(parse_file_xml("quenzo 0.4", body), expected);
    EXPECT_EQ(parse_file_xml("quenzo 0.5", body), expected);
    EXPECT_EQ(parse_file_xml("quenzo 0.3", body), expected);
}

// In 0.3 a paragraph becomes verbatim only if each of its lines is indented: "  indented\n\tmore"
// does, with its blanks kept, while "  mixed\nline" has a line at the margin and remains a
// paragraph. From 0.5 on the two spaces are text and the tab makes an indented block.
TEST(WikiFormatVersions, OnlyOldestReadsIndentedParagraphsAsVerbatim) {
    const char* body = "text\n\n  indented\n\tmore\n\n  mixed\nline\n";
    EXPECT_EQ(parse_file_xml("quenzo 0.3", body),
              "<p>text\n</p>\n<pre>  indented\n\tmore\n</pre>\n<p>  mixed\nline\n</p>");
    EXPECT_EQ(parse_file_xml("quenzo 0.5", body),
              "<p>text\n</p>\n<p>  indented\n<div indent=\"1\">more\n</div></p>\n<p>  mixed\nline\n</p>");
}

// The text has no headers, so the version given to the constructor decides which URL pattern is
// used.
TEST(WikiFormatVersions, ParserVersionServesTextsWithoutOne) {
    EXPECT_EQ(parse_xml("www.c.org\n", "quenzo 0.4"), "<p>www.c.org\n</p>");
    EXPECT_EQ(parse_xml("www.c.org\n"), "<p><link href=\"www.c.org\">www.c.org</link>\n</p>");
}

// ---- concurrency -------------------------------------------------------------

TEST(WikiParser, SharedGrammarServesSeveralThreads) {
    // Heading, nested list, styles, link, URL, table, verbatim block and object are combined, so
    // that the threads run through many of the grammar's rules at once.
    const std::string text =
        "====== Head ======\n* a **b //c//**\n\t* [[x|y]] http://e.org.\n\n|a|b|\n|1|2|\n\n"
        "'''\ncode\n'''\n{{{x: a=1\nd\n}}}\n";
    // The expected XML comes from the same parser before any thread starts. The test thus checks
    // that results agree, not that they have a certain form.
    const std::string expected = parse_xml(text);
    std::vector<std::thread> threads;
    // Each thread writes to its own element and the vector is never resized, so no lock is needed.
    // A vector<bool> would not do, since its elements share bytes.
    std::vector<int> mismatches(4, 0);
    // The thread's number is captured by value, because the loop changes t while the threads run;
    // text, expected and mismatches are captured by reference and outlive them.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                if (parse_xml(text) != expected) ++mismatches[static_cast<std::size_t>(t)];
        });
    // Joining makes the counts visible to this thread before they are compared, and a std::thread
    // destroyed while still joinable would end the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace quenzo
