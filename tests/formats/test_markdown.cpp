#include <gtest/gtest.h>

#include <thread>

#include "base/log.h"
#include "base/strings.h"
#include "formats/markdown.h"
#include "formats/registry.h"
#include "formats/stub_linker.h"
#include "parse/assertion.h"

namespace quenzo {
namespace {

using formats::markdown::Dumper;
using formats::markdown::Parser;
using formats::markdown::dump_yaml_front_matter;
using formats::markdown::parse_yaml_front_matter;

// The tree's XML form without the XML declaration.
std::string body_xml(const ParseTree& tree) {
    std::string xml = tree.tostring();
    return xml.substr(xml.find('\n') + 1);
}

std::string parse_xml(std::string_view text) { return body_xml(Parser().parse(text)); }

ParseTree tree_from_xml(std::string_view content) {
    ParseTree tree;
    tree.fromstring("<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree>" + std::string(content) + "</quenzo-tree>");
    return tree;
}

std::string dump_native(const ParseTree& tree) { return join(Dumper().dump(tree), ""); }

class PrefixLinker : public BaseLinker {
public:
    std::string link(std::string_view link) override {
        if (link == "NoUrl?x") return "";
        return "url:" + std::string(link);
    }
    std::string img(std::string_view src) override { return "img:" + std::string(src); }
};

std::string dump_export(const ParseTree& tree) {
    return join(Dumper(std::make_shared<PrefixLinker>()).dump(tree), "");
}

struct GrammarCase {
    const char* name;
    const char* text;
    const char* xml;  // inside the root element
};

void PrintTo(const GrammarCase& c, std::ostream* os) { *os << c.name; }

class MarkdownGrammar : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(MarkdownGrammar, Parses) {
    const GrammarCase& c = GetParam();
    EXPECT_EQ(parse_xml(c.text), "<quenzo-tree>" + std::string(c.xml) + "</quenzo-tree>") << c.text;
}

const GrammarCase kGrammarCases[] = {
    // Headings
    {"heading_levels", "# H1\n## H2 ##\n###### H6\n",
     "<h level=\"1\">H1\n</h><h level=\"2\">H2\n</h><h level=\"6\">H6\n</h>"},
    {"heading_too_deep_or_without_blank", "####### x\n#x\n", "<p>####### x\n#x\n</p>"},
    {"heading_without_newline", "## a **b**", "<h level=\"2\">a <strong>b</strong>\n</h>"},
    {"heading_closing_marks_need_no_blank", "# C#\n", "<h level=\"1\">C\n</h>"},
    {"heading_closing_sequence_after_blank", "# C# #\n", "<h level=\"1\">C#\n</h>"},
    // Horizontal lines
    {"lines", "---\n* * *\n- - -\n___\n", "<line /><line /><line /><line />"},
    {"line_under_text_is_no_heading", "a\n---\nb", "<p>a\n</p><line /><p>b</p>"},
    {"two_dashes_are_text", "--\n", "<p>--\n</p>"},
    // Paragraphs
    {"paragraphs_split_at_empty_lines", "a\nb\n\n  \nc\n", "<p>a\nb\n</p>\n  \n<p>c\n</p>"},
    {"whitespace_only", "\n\n", "\n\n"},
    {"blanks_at_the_end_are_no_paragraph_text", "a\n  ", "<p>a\n</p>  "},
    {"four_spaces_become_tab", "x\n    y\n", "<p>x\n\ty\n</p>"},
    // Fenced code and objects
    {"fence_with_lang", "```python\nx = 1\n```\n", "<pre lang=\"python\">x = 1\n</pre>"},
    {"tilde_fence_closed_longer", "~~~\ny\n~~~~\n", "<pre>y\n</pre>"},
    {"fence_info_first_word", "``` ruby   extra\nz\n```\n", "<pre lang=\"ruby\">z\n</pre>"},
    {"fence_empty", "```\n```\n", "<pre />"},
    {"fence_unclosed_is_text", "```\nx\n", "<p>```\nx\n</p>"},
    {"fence_closed_only_by_as_long", "````\na\n```\nb\n````\n", "<pre>a\n```\nb\n</pre>"},
    {"object", "```{code: lang=py}\nprint()\n```\n",
     "<object lang=\"py\" type=\"code\">print()\n</object>"},
    {"object_parameters", "``` {Foo-Bar: A=\"x \"\"y\"\"\" b=2 type=z}\ndata\n```\n",
     "<object a=\"x &quot;y&quot;\" b=\"2\" type=\"foo-bar\">data\n</object>"},
    {"object_table_stays_object", "```{table:}\n|a|\n```\n", "<object type=\"table\">|a|\n</object>"},
    // Tables
    {"table", "| a | b< |\n|:--|:-:|\n| 1 | **2** |\n| x\\|y |\n",
     "<table aligns=\"left,center\" wraps=\"0,1\"><thead><th>a</th><th>b</th></thead>"
     "<trow><td>1</td><td><strong>2</strong></td></trow><trow><td>x|y</td><td> </td></trow></table>"},
    {"table_without_separator_is_text", "|a|b|\n|1|2|\n", "<p>|a|b|\n|1|2|\n</p>"},
    {"table_cell_br_stays_text", "|a|\n|-|\n|x<br>y\\nz|\n",
     "<table aligns=\"normal\" wraps=\"0\"><thead><th>a</th></thead><trow><td>x&lt;br&gt;y\nz</td></trow></table>"},
    // Blockquotes
    {"blockquote_levels", "> quote\n> more\n>> deep\n",
     "<p><div indent=\"1\">quote\nmore\n</div></p><p><div indent=\"2\">deep\n</div></p>"},
    {"blockquote_list", "> - a\n> - b\n",
     "<p><ul indent=\"1\"><li bullet=\"*\">a\n</li><li bullet=\"*\">b\n</li></ul></p>"},
    {"blockquote_table", "> |a|\n> |-|\n> |1|\n",
     "<table aligns=\"normal\" indent=\"1\" wraps=\"0\"><thead><th>a</th></thead><trow><td>1</td></trow></table>"},
    {"blockquote_object", "> ```{x: a=1}\n> d\n> ```\n", "<object a=\"1\" indent=\"1\" type=\"x\">d\n</object>"},
    {"blockquote_code_and_heading", "> ```\n> x\n> ```\n> # T\n",
     "<pre indent=\"1\">x\n</pre><h level=\"1\">T\n</h>"},
    // Lists
    {"checkbox_bullets", "- a\n- [ ] b\n- [x] c\n* [X] d\n+ [>] e\n- [*] f\n- [<] g\n",
     "<p><ul><li bullet=\"*\">a\n</li><li bullet=\"unchecked-box\">b\n</li><li bullet=\"xchecked-box\">c\n</li>"
     "<li bullet=\"xchecked-box\">d\n</li><li bullet=\"migrated-box\">e\n</li><li bullet=\"checked-box\">f\n</li>"
     "<li bullet=\"transmigrated-box\">g\n</li></ul></p>"},
    {"numbered_checkbox_is_plain_item", "1. [ ] f\n", "<p><ul><li bullet=\"*\">f\n</li></ul></p>"},
    {"numbered_with_bullet_sublist", "1. a\n   - b\n2. c\n",
     "<p><ol start=\"1\"><li>a\n</li><ul><li bullet=\"*\">b\n</li></ul><li>c\n</li></ol></p>"},
    {"bullet_sublist", "- a\n  - b\n- c\n",
     "<p><ul><li bullet=\"*\">a\n</li><ul><li bullet=\"*\">b\n</li></ul><li bullet=\"*\">c\n</li></ul></p>"},
    {"kind_change_after_sublist", "1. a\n\t- b\n- c\n",
     "<p><ol start=\"1\"><li>a\n</li><ul><li bullet=\"*\">b\n</li></ul></ol><ul><li bullet=\"*\">c\n</li></ul></p>"},
    {"letter_list", "c. x\nd. y\n", "<p><ol start=\"c\"><li>x\n</li><li>y\n</li></ol></p>"},
    {"list_between_text", "intro\n- a\nafter\n",
     "<p>intro\n<ul><li bullet=\"*\">a\n</li></ul>after\n</p>"},
    {"bullet_without_blank_is_text", "-a\n", "<p>-a\n</p>"},
    // Inline styles
    {"styles", "a *em* **st** __mk__ ~sub~ ^sup^ ~~del~~\n",
     "<p>a <emphasis>em</emphasis> <strong>st</strong> <mark>mk</mark> <sub>sub</sub> <sup>sup</sup> "
     "<strike>del</strike>\n</p>"},
    {"code_single_and_double", "`a*b` ``x`y``", "<p><code>a*b</code> <code>x`y</code></p>"},
    {"escaped_star", "\\*x\\*", "<p>*x*</p>"},
    {"escaped_star_inside_styles", "*a\\*b* **c\\***", "<p><emphasis>a*b</emphasis> <strong>c*</strong></p>"},
    {"other_escapes_stay", "\\_a\\_ \\[", "<p>\\_a\\_ \\[</p>"},
    {"underscore_is_no_emphasis", "_a_", "<p>_a_</p>"},
    {"nested_styles", "**a *b* c**", "<p><strong>a <emphasis>b</emphasis> c</strong></p>"},
    {"styles_do_not_span_lines", "*a\nb*", "<p>*a\nb*</p>"},
    // Tags and anchors
    {"tags", "@foo a@b (@c", "<p><tag name=\"foo\">@foo</tag> a@b (@c</p>"},
    {"anchor", "{#intro-1} {#-x}", "<p><anchor name=\"intro-1\" /> {#-x}</p>"},
    // Links
    {"link", "[label](http://x.org/a)", "<p><link href=\"http://x.org/a\">label</link></p>"},
    {"link_label_styles", "[a *b*](T)", "<p><link href=\"T\">a <emphasis>b</emphasis></link></p>"},
    {"link_empty_label", "[](./f.pdf)", "<p><link href=\"./f.pdf\">./f.pdf</link></p>"},
    {"link_unbalanced_target", "[t](a(b) c)", "<p>[t](a(b) c)</p>"},
    {"link_balanced_target", "[t](a(b)) x", "<p><link href=\"a(b)\">t</link> x</p>"},
    {"link_cut_at_closing", "[t](a)b) x", "<p><link href=\"a\">t</link>b) x</p>"},
    {"link_escaped_parens", "[t](a\\)) x", "<p><link href=\"a)\">t</link> x</p>"},
    {"wiki_links", "[[Foo]]] [[a|b]c]] [[ ]] [[|]] [[|x]] [[P|*e*]]",
     "<p><link href=\"Foo\">Foo</link>] <link href=\"a\">b]c</link>   <link href=\"x\">x</link> "
     "<link href=\"P\"><emphasis>e</emphasis></link></p>"},
    {"wiki_link_hands_back_trailing_brackets_only", "[[a|b]c]]]]", "<p><link href=\"a\">b]c</link>]]</p>"},
    {"autolinks", "<name@host> <ssh:x> <http://a.org/?q=1>",
     "<p><link href=\"name@host\">name@host</link> <link href=\"ssh:x\">ssh:x</link> "
     "<link href=\"http://a.org/?q=1\">http://a.org/?q=1</link></p>"},
    {"bare_url_trimmed", "see http://x.org/a. or www.y.com)",
     "<p>see <link href=\"http://x.org/a\">http://x.org/a</link>. or <link href=\"www.y.com\">www.y.com</link>)</p>"},
    {"bare_email", "mail a@b.org.", "<p>mail <link href=\"a@b.org\">a@b.org</link>.</p>"},
    // Images
    {"image_properties", "![alt](img.png){#id width=100px type=equation}",
     "<p><object alt=\"alt\" id=\"id\" src=\"img.png\" type=\"image+equation\" width=\"100\" /></p>"},
    {"image_plain", "![](a.png)", "<p><img src=\"a.png\" /></p>"},
    {"image_quoted_href", "![x]( a.png ){href=\"Page:N?a=1&amp;b\" height=20px}",
     "<p><img alt=\"x\" height=\"20\" href=\"Page:N?a=1&amp;b\" src=\"a.png\" /></p>"},
    {"image_balanced_parens", "![](shot (1).png) (x)", "<p><img src=\"shot (1).png\" /> (x)</p>"},
    {"image_unbalanced_paren", "![](a(b.png)", "<p><img src=\"a(b.png\" /></p>"},
};

INSTANTIATE_TEST_SUITE_P(Rules, MarkdownGrammar, ::testing::ValuesIn(kGrammarCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownParser, UnicodeSeparators) {
    EXPECT_EQ(parse_xml("a\u2028b\u2029c"), "<quenzo-tree><p>a\nb c</p></quenzo-tree>");
}

TEST(MarkdownParser, InvalidUtf8BecomesReplacementCharacters) {
    EXPECT_EQ(parse_xml("a\xff*b*"), "<quenzo-tree><p>a\uFFFD<emphasis>b</emphasis></p></quenzo-tree>");
}

TEST(MarkdownParser, EmptyTextGivesEmptyRoot) {
    ParseTree tree = Parser().parse("");
    ASSERT_NE(tree.root(), nullptr);
    EXPECT_FALSE(tree.hascontent());
}

TEST(MarkdownParser, QuoteLevelIsPerThread) {
    // A parse on another thread does not see the quote level of this one.
    const std::string quoted = "> a\n> b\n";
    const std::string plain = "- x\n\ntext\n";
    std::string expected_quoted = parse_xml(quoted), expected_plain = parse_xml(plain);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (parse_xml(t % 2 ? quoted : plain) != (t % 2 ? expected_quoted : expected_plain)) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// ---- Front matter --------------------------------------------------------------

TEST(MarkdownFrontMatter, ReadsFieldsAndDropsEmptyLine) {
    Parser parser;
    ParseTree tree =
        parser.parse("---\nCreation-Date: \"2024-01-02T03:04:05\"\ntags: x\n---\n\nText\n", /*file_input=*/true);
    EXPECT_EQ(tree.meta, (HeaderFields{{"Creation-Date", "2024-01-02T03:04:05"}, {"tags", "x"}}));
    EXPECT_EQ(body_xml(tree), "<quenzo-tree><p>Text\n</p></quenzo-tree>");

    // Without file input the block is Markdown text.
    EXPECT_TRUE(parser.parse("---\na: b\n---\n").meta.empty());
}

TEST(MarkdownFrontMatter, Cases) {
    struct Case {
        const char* text;
        const char* rest;
        HeaderFields fields;
    };
    const Case cases[] = {
        {"---\n---\n", "---\n---\n", {}},                       // two lines, no block
        {"Text\n", "Text\n", {}},
        {"---  \na: 1\n---\t\nbody", "body", {{"a", "1"}}},      // blanks after the markers
        {"---\na: 1\n---\n\n\nbody", "\nbody", {{"a", "1"}}},    // only one empty line belongs to it
        {"---\na: 1\n---", "---\na: 1\n---", {}},                // closing line needs its newline
        {"---\na: \nb: c\n---\n", "", {{"a", ""}, {"b", "c"}}},  // an empty value takes no next line
        {"---\na:\nb: c\n---\n", "", {{"a", ""}, {"b", "c"}}},
        {"---\nnot a field\nk:v\nx: 'y'\n---\n", "", {{"x", "y"}}},
        {"---\nq: \"say \\\"hi\\\" C:\\\\x\\n\"\n---\n", "", {{"q", "say \"hi\" C:\\x\\n"}}},
        {"---\na: 1\n---\n---\nb: 2\n---\n", "---\nb: 2\n---\n", {{"a", "1"}}},
    };
    for (const auto& c : cases) {
        auto [rest, fields] = parse_yaml_front_matter(c.text);
        EXPECT_EQ(rest, c.rest) << c.text;
        EXPECT_EQ(fields, c.fields) << c.text;
    }
}

TEST(MarkdownFrontMatter, WritesAndReadsBackEveryValue) {
    EXPECT_EQ(dump_yaml_front_matter({}), "");
    HeaderFields meta{{"Creation-Date", "2024-01-02T03:04:05+01:00"},
                      {"plain", "  x y  "},
                      {"quotes", "\"a\" 'b'"},
                      {"slashes", "C:\\dir\\\"q\\\\"},
                      {"hash", "# no comment"},
                      {"quoted-looking", "\"x\""},
                      {"single", "'y'"},
                      {"empty", ""}};
    std::string block = dump_yaml_front_matter(meta);
    EXPECT_EQ(block.substr(0, 52), "---\nCreation-Date: \"2024-01-02T03:04:05+01:00\"\nplain");
    EXPECT_NE(block.find("\nplain: x y\n"), std::string::npos);
    EXPECT_NE(block.find("\nslashes: \"C:\\\\dir\\\\\\\"q\\\\\\\\\"\n"), std::string::npos) << block;

    auto [rest, fields] = parse_yaml_front_matter(block + "body");
    EXPECT_EQ(rest, "body");
    HeaderFields expected = meta;
    expected.set("plain", "x y");
    EXPECT_EQ(fields, expected);
}

TEST(MarkdownFrontMatter, LineBreaksAndBadNamesCannotBreakTheBlock) {
    LogCapture capture;
    HeaderFields meta{{"a", "one\n---\ntwo"}, {"bad name", "x"}, {"b", "c"}};
    auto [rest, fields] = parse_yaml_front_matter(dump_yaml_front_matter(meta) + "body");
    EXPECT_EQ(rest, "body");
    EXPECT_EQ(fields, (HeaderFields{{"a", "one --- two"}, {"b", "c"}}));
    EXPECT_TRUE(capture.contains("Header field \"bad name\" can not be written in front matter"));
}

// ---- Dumper --------------------------------------------------------------------

struct DumpCase {
    const char* name;
    const char* xml;     // inside the root element
    const char* native;  // output without linker
    const char* exported;  // output with a linker; null: same as native
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class MarkdownDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(MarkdownDump, Writes) {
    const DumpCase& c = GetParam();
    ParseTree tree = tree_from_xml(c.xml);
    EXPECT_EQ(dump_native(tree), c.native);
    EXPECT_EQ(dump_export(tree), c.exported ? c.exported : c.native);
}

const DumpCase kDumpCases[] = {
    {"escaped_star", "<p>a*b <code>a*b</code></p>", "a\\*b `a*b`", nullptr},
    // In export the marks are longer than any run of backticks inside, and
    // blanks keep a backtick at either end apart from them.
    {"code_with_backtick", "<p><code>a`b</code> <code>`x</code></p>", "``a`b`` ``x`", "``a`b`` `` `x ``"},
    // In export a marker of a style right after another's would join its
    // run: a zero width space stands between them. Highlighted text is
    // strong to other readers; sub- and superscripts are HTML, which all
    // of them take (GFM reads "~x~" as struck text).
    {"styles", "<p><emphasis>e</emphasis><strong>s</strong><mark>m</mark><strike>x</strike><sub>1</sub>"
               "<sup>2</sup><tag name=\"t\">@t</tag><strong></strong></p>",
     "*e***s**__m__~~x~~~1~^2^@t", "*e*&#8203;**s**&#8203;**m**~~x~~<sub>1</sub><sup>2</sup>\\@t"},
    // Blanks inside the markers (the wiki's "*** tripled ***") go outside
    // them in export, where no reader takes "** x **" for a style.
    {"styles_with_blanks_inside_their_markers",
     "<p>*<strong> tripled </strong>* /<emphasis> slanted </emphasis>/ '<code> mono </code>' "
     "<mark> m </mark><strike> s </strike></p>",
     "\\*** tripled **\\* /* slanted */ '` mono `' __ m __~~ s ~~",
     "\\* **tripled** \\* / *slanted* / ' `mono` '  **m**  ~~s~~ "},
    // CommonMark takes a marker before punctuation only after white space
    // or punctuation, and after punctuation only before them: a zero width
    // space stands between a style and a word it touches there.
    {"styles_touching_words", "<p>a<strong>(b)</strong>c x<emphasis>y</emphasis>z <emphasis>.</emphasis>!</p>",
     "a**(b)**c x*y*z *.*!", "a&#8203;**(b)**&#8203;c x*y*z *.*!"},
    // In export a heading carries the anchor its links name, which other
    // readers name by rules of their own or not at all.
    {"heading_levels", "<h level=\"6\">six  \n</h><h level=\"7\">seven\n</h><h level=\"0\">zero\n</h>",
     "###### six\n###### seven\n# zero\n",
     "###### <a id=\"six\"></a>six\n###### <a id=\"seven\"></a>seven\n# <a id=\"zero\"></a>zero\n"},
    {"heading_ending_in_hash", "<h level=\"2\">C#\n</h>", "## C# #\n", "## <a id=\"c\"></a>C# #\n"},
    // One anchor a name, at its first place, as links in the editor find
    // it; named as links to it name it (heading_to_anchor).
    {"heading_anchors",
     "<h level=\"1\">Intro &amp; More\n</h><h level=\"2\">Say \"hi\" to <code>C#</code>\n</h>"
     "<h level=\"2\">\u00dcber uns\n</h><h level=\"2\">Intro &amp; More\n</h>"
     "<p><anchor name=\"intro--more\" /><anchor name=\"mark\" />\n</p>"
     "<h level=\"3\">See <link href=\"x\">the <strong>label</strong></link>\n</h>",
     "# Intro & More\n## Say \"hi\" to `C#`\n## \u00dcber uns\n## Intro & More\n{#intro--more}{#mark}\n"
     "### See [[x|the **label**]]\n",
     "# Intro &amp; More\n## <a id=\"say-hi-to-c\"></a>Say \"hi\" to `C#`\n"
     "## <a id=\"\u00fcber-uns\"></a>\u00dcber uns\n## Intro &amp; More\n<a id=\"intro--more\"></a><a id=\"mark\"></a>\n\n"
     "### <a id=\"see-the-label\"></a>See [the **label**](url:x)\n"},
    // In export "---" under text would be a heading's underline, and open a
    // metadata block to pandoc's reader where text follows.
    {"line", "<line>----</line>", "---\n", "* * *\n\n"},
    {"line_between_text", "<p>a\n</p><line>-----</line><p>b\n</p>", "a\n---\nb\n", "a\n\n* * *\n\nb\n"},
    {"pre_with_lang", "<pre lang=\"python\">x\n</pre>", "```python\nx\n```\n", nullptr},
    {"pre_gets_final_newline", "<pre>x</pre>", "```\nx\n```\n", nullptr},
    // In export the fence is longer than any run of backticks inside.
    {"pre_holding_backtick_fence", "<pre>a\n```\nb\n</pre>", "~~~\na\n```\nb\n~~~\n", "````\na\n```\nb\n````\n"},
    {"pre_holding_backticks_in_a_line", "<pre>a ```` b\n</pre>", "```\na ```` b\n```\n",
     "`````\na ```` b\n`````\n"},
    {"pre_holding_both_fences", "<pre>  ````\n~~~\n</pre>", "`````\n  ````\n~~~\n`````\n", nullptr},
    {"pre_in_quote", "<pre indent=\"2\">x\n</pre>", "> > ```\n> > x\n> > ```\n", nullptr},
    {"div_and_p_indent", "<p><div indent=\"1\">a\nb\n</div></p>", "> a\n> b\n", nullptr},
    {"checkboxes", "<p><ul><li bullet=\"unchecked-box\">a\n</li><li bullet=\"xchecked-box\">b\n</li>"
                   "<li bullet=\"checked-box\">task\n</li><li bullet=\"migrated-box\">c\n</li>"
                   "<li bullet=\"transmigrated-box\">d\n</li><li bullet=\"*\">e\n</li><li>f\n</li></ul></p>",
     "- [ ] a\n- [x] b\n- [*] task\n- [>] c\n- [<] d\n- e\n- f\n",
     "- \u2610 a\n- \u2612 b\n- \u2611 task\n- \u25B7 c\n- \u25C1 d\n- e\n- f\n\n"},
    {"letter_list", "<p><ol start=\"b\"><li>x\n</li><li>y\n</li></ol></p>", "b. x\nc. y\n", "2. x\n3. y\n\n"},
    {"numbered_default_start", "<p><ol><li>x\n</li><li>y\n</li></ol></p>", "1. x\n2. y\n", "1. x\n2. y\n\n"},
    {"sublist_and_quote", "<p><ul indent=\"1\"><li bullet=\"*\">a\n</li><ol start=\"1\"><li>b\n</li></ol></ul></p>",
     "> - a\n>   1. b\n", "> - a\n>   1. b\n> \n"},
    // Other readers take a list that touches a text line for that text:
    // exports set it apart by empty lines, pages keep their form.
    {"list_after_text", "<p>Tasks:\n<ul><li bullet=\"*\">a\n</li></ul>after\n</p>", "Tasks:\n- a\nafter\n",
     "Tasks:\n\n- a\n\nafter\n"},
    {"items_without_list", "<li bullet=\"*\" indent=\"1\">a\n</li><li bullet=\"1.\" indent=\"2\">b\n</li>"
                           "<li bullet=\"checked-box\">c\n</li>",
     "  - a\n    1. b\n- [*] c\n", "  - a\n    1. b\n- \u2611 c\n"},
    // Every Markdown reader passes an empty HTML anchor through.
    {"anchor", "<p><anchor name=\"x\" /><anchor name='a:b &amp; \"c\"' /></p>", "{#x}{#a:b & \"c\"}",
     "<a id=\"x\"></a><a id=\"ab--c\"></a>"},
    {"page_link_with_label", "<p><link href=\"Foo\">bar</link></p>", "[[Foo|bar]]", "[bar](url:Foo)"},
    {"page_link_same_label", "<p><link href=\"Foo\">Foo</link><link href=\"Bar\"></link></p>", "[[Foo]][[Bar]]",
     "[Foo](url:Foo)[url:Bar](url:Bar)"},
    // GFM would link an address in the label once more, inside the link.
    {"url_link_same_label", "<p><link href=\"http://x.org/\">http://x.org/</link></p>", "<http://x.org/>",
     "[http\\://x.org/](url:http://x.org/)"},
    {"www_link_is_no_autolink", "<p><link href=\"www.x.org\">www.x.org</link></p>", "[](www.x.org)",
     "[www\\.x.org](url:www.x.org)"},
    {"file_link_same_label", "<p><link href=\"./a.pdf\">./a.pdf</link></p>", "[](./a.pdf)",
     "[./a.pdf](url:./a.pdf)"},
    {"link_label_styles", "<p><link href=\"http://x\">a <strong>b</strong></link></p>", "[a **b**](http://x)",
     "[a **b**](url:http://x)"},
    {"unbalanced_target", "<p><link href=\"./a(b\">t</link></p>", "[t](./a\\(b)", "[t](url:./a\\(b)"},
    {"target_with_blank", "<p><link href=\"./my file.pdf\">doc</link><link href=\"./x y\"></link></p>",
     "[[./my file.pdf|doc]][[./x y]]", "[doc](url:./my%20file.pdf)[url:./x%20y](url:./x%20y)"},
    {"interwiki_without_url", "<p><link href=\"NoUrl?x\">i</link></p>", "[[NoUrl?x|i]]", "i"},
    {"image", "<p><img alt=\"x\" id=\"i1\" src=\"a.png\" width=\"100\" _src=\"/tmp/a.png\" /></p>",
     "![x](a.png){#i1 width=100px}", "![x](img:a.png){#i1 width=100px}"},
    {"image_href_quoted", "<p><img href=\"Page?x=1&amp;y\" src=\"a.png\" /></p>",
     "![](a.png){href=\"Page?x=1&amp;y\"}", "![](img:a.png){href=\"url:Page?x=1&amp;y\"}"},
    {"image_object", "<object src=\"eq.png\" type=\"image+equation\" />", "![](eq.png){type=equation}",
     "![](img:eq.png){type=equation}"},
    // Other readers know no objects, nor pandoc's reader an info string in
    // braces that holds more than attributes: an object's data is code to
    // them, its language where it has a plain one, and no page text
    // (a script after an empty line, say) is ever more than code.
    {"object_fallback", "<object indent=\"1\" lang=\"py\" q='a\"b' type=\"code\">print()</object>",
     "```{code: lang=\"py\" q=\"a\"\"b\"}\nprint()\n```\n", "> ```py\n> print()\n> ```\n"},
    {"object_holding_fence", "<object type=\"x\">a\n ```` \n</object>", "`````{x:}\na\n ```` \n`````\n",
     "`````\na\n ```` \n`````\n"},
    {"code_object_with_a_script", "<object lang=\"python\" type=\"code\">x = 1\n\n&lt;script&gt;alert(4)&lt;/script&gt;\n</object>",
     "```{code: lang=\"python\"}\nx = 1\n\n<script>alert(4)</script>\n```\n",
     "```python\nx = 1\n\n<script>alert(4)</script>\n```\n"},
    {"object_language_read_as_attributes", "<object lang=\"{=html}\" type=\"code\">&lt;b&gt;\n</object>",
     "```{code: lang=\"{=html}\"}\n<b>\n```\n", "```\n<b>\n```\n"},
    {"table", "<table aligns=\"left,right\" wraps=\"1,0\"><thead><th>a*</th><th>bb</th></thead>"
              "<trow><td>1|2</td><td>x\ny*</td></trow></table>",
     "| a*  <|      bb |\n|:-----|--------:|\n| 1\\|2 | x\\ny\\\\* |\n",
     "| a\\*  |       bb |\n|:-----|---------:|\n| 1\\|2 | x<br>y\\* |\n\n"},
    // Other readers take a table, a heading or a horizontal line under a
    // line of text for more text (or a heading), and join the lines of a
    // paragraph: exports set blocks apart and break lines with "\",
    // pages keep their form.
    {"blocks_after_text",
     "<p>Before:\n<table aligns=\"normal\" wraps=\"0\"><thead><th>a</th></thead><trow><td>1</td></trow></table>"
     "first line\nsecond line\n</p><h level=\"2\">H\n</h><p>text\n</p><line>---</line><p>end\n</p>",
     "Before:\n| a |\n|---|\n| 1 |\nfirst line\nsecond line\n## H\ntext\n---\nend\n",
     "Before:\n\n| a |\n|---|\n| 1 |\n\nfirst line\\\nsecond line\n\n## <a id=\"h\"></a>H\ntext\n\n* * *\n\nend\n"},
    // Page text shows as written in other readers: what they would take
    // for markup is escaped, "<" and "&" become entities; pages keep it.
    {"markup_in_text",
     "<p>Text &lt;script&gt;alert(1)&lt;/script&gt; a&amp;b [x](y) `z`{=html} $m$ @c ~s~ ^p^ a_b \\* x|y\n</p>",
     "Text <script>alert(1)</script> a&b [x]\u2060(y) \\`z\\`{=html} $m$ @\u2060c \\~s\\~ \\^p\\^ a_b \\\\* x|y\n",
     "Text &lt;script>alert(1)&lt;/script> a&amp;b \\[x\\](y) \\`z\\`\\{=html\\} \\$m\\$ \\@c \\~s\\~ \\^p\\^ "
     "a\\_b \\\\\\* x\\|y\n"},
    {"block_markers_at_line_starts", "<p># h\n- x\n+ y\n1. a\nb) c\n(d) e\n&gt; q\n===\n: d\nnot # 1. mid\n</p>",
     "\u2060# h\n\u2060- x\n\u2060+ y\n\u20601. a\nb) c\n(d) e\n\u2060> q\n===\n: d\nnot # 1. mid\n",
     "\\# h\\\n\\- x\\\n\\+ y\\\n1\\. a\\\nb\\) c\\\n\\(d) e\\\n\\> q\\\n\\===\\\n\\: d\\\n"
     "not # 1. mid\n"},
    {"markup_in_label_heading_item_and_cell",
     "<h level=\"1\">Top \"&gt;&lt;img src=x onerror=alert(1)&gt;\n</h>"
     "<p><link href=\"x\">&lt;img src=x onerror=alert(11)&gt;</link>\n<ul><li bullet=\"*\">&lt;b&gt;b&lt;/b&gt;\n</li>"
     "<li bullet=\"*\">- x\n</li></ul></p>"
     "<table aligns=\"normal\" wraps=\"0\"><thead><th>&lt;b&gt;</th></thead>"
     "<trow><td><code>a|b</code></td></trow></table>",
     "# Top \"><img src=x onerror=alert(1)>\n[[x|<img src=x onerror=alert(11)>]]\n- <b>b</b>\n- - x\n"
     "| <b>    |\n|--------|\n| `a\\|b` |\n",
     "# <a id=\"top-img-srcx-onerroralert1\"></a>Top \">&lt;img src=x onerror=alert(1)>\n[&lt;img src=x onerror=alert(11)>](url:x)\n\n"
     "- &lt;b>b&lt;/b>\n- \\- x\n\n"
     "| &lt;b> |\n|--------|\n| `a\\|b` |\n\n"},
    // A sub-list stands under its item's content in export, where other
    // readers keep it nested; pages keep their two blanks.
    {"nested_numbered_lists",
     "<p><ol start=\"1\"><li>a\n</li><ol start=\"1\"><li>b\n</li><ol start=\"9\"><li>c\n</li><li>d\n</li>"
     "<ul><li bullet=\"checked-box\">e\n</li><ul><li bullet=\"*\">f\n</li></ul></ul></ol></ol></ol></p>",
     "1. a\n  1. b\n    9. c\n    10. d\n      - [*] e\n        - f\n",
     "1. a\n   1. b\n      \n      9. c\n      10. d\n          - \u2611 e\n            - f\n\n"},
    {"image_properties_that_run_nothing",
     "<p><img alt=\"&lt;b&gt;[x]\" id=\"i x\" onerror=\"alert(1)\" src=\"a b.png\" width=\"3\" /></p>",
     "![<b>[x]](a b.png){#i x onerror=\"alert(1)\" width=3px}",
     "![&lt;b>\\[x\\]](img:a%20b.png){id=\"i x\" width=3px}"},
    {"line_breaks_only_between_lines", "<p>a\n\nb\nc <strong>d</strong>\ne\n</p>", "a\n\nb\nc **d**\ne\n",
     "a\n\nb\\\nc **d**\\\ne\n"},
};

INSTANTIATE_TEST_SUITE_P(Elements, MarkdownDump, ::testing::ValuesIn(kDumpCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownDumper, PageFileWithMeta) {
    ParseTree tree = tree_from_xml("<h level=\"1\">Title\n</h>");
    tree.meta.set("Creation-Date", "2024-01-02T03:04:05+01:00");
    Dumper dumper(std::make_shared<PrefixLinker>());
    EXPECT_FALSE(dumper.native());
    EXPECT_EQ(dumper.dump_page_file(tree),
              (DumperClass::Strings{"---\n", "Creation-Date: \"2024-01-02T03:04:05+01:00\"\n", "---\n", "\n",
                                    "# Title\n"}));
    EXPECT_TRUE(dumper.native());  // page files switch it for good
}

TEST(MarkdownDumper, PageFileWithoutMetaGetsNothingInFront) {
    EXPECT_EQ(Dumper().dump_page_file(tree_from_xml("<p>text</p>")), (DumperClass::Strings{"text\n"}));
    EXPECT_TRUE(Dumper().dump_page_file(ParseTree(Element(FORMATTEDTEXT))).empty());
    // A body that would read as front matter opens with another line form.
    EXPECT_EQ(join(Dumper().dump_page_file(tree_from_xml("<line /><p>a\n</p><line /><p>b\n</p>")), ""),
              "***\na\n---\nb\n");
    EXPECT_EQ(join(Dumper().dump_page_file(tree_from_xml("<line /><p>a\n</p>")), ""), "---\na\n");
}

// A target that would run script in the reader's HTML leaves the label as
// text (which GFM would not link either).
TEST(MarkdownDumper, ExportedLinksToScriptKeepTheirText) {
    EXPECT_EQ(testing::dump_with_stub_linker<Dumper>("<p><link href=\"javascript://%0Aalert(1)\">js &lt;1&gt;</link> "
                                                     "<link href=\"vbscript://x\"></link></p>"),
              "js &lt;1> vbscript\\://x");
}

// In export a link shows text in every reader ("[](...)" shows nothing):
// its label, else where it leads, else (leading nowhere) its link text.
TEST(MarkdownDumper, ExportedLinksShowText) {
    struct Case {
        const char* xml;
        const char* out;
    };
    const Case cases[] = {
        {"<link href=\"#intro\">#intro</link>", "[#intro](#intro)"},
        {"<link href=\"#intro\"></link>", "[#intro](#intro)"},
        {"<link href=\"Foo\"></link>", "[./Foo.html](./Foo.html)"},
        {"<link href=\"./a.pdf\">./a.pdf</link>", "[./a.pdf](./a.pdf)"},
        // No target: the text, not a link to the document itself.
        {"<link href=\"nourl:x\"></link>", "nourl:x"},
        {"<link href=\"http://x.org/\"></link>", "<http://x.org/>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(testing::dump_with_stub_linker<Dumper>("<p>" + std::string(c.xml) + "</p>"), c.out) << c.xml;
}

TEST(MarkdownDumper, Faults) {
    EXPECT_THROW(Dumper().dump(tree_from_xml("<p><link>x</link></p>")), AssertionError);
    EXPECT_THROW(Dumper().dump(tree_from_xml("<object>x</object>")), AssertionError);
}

TEST(MarkdownFormat, Registered) {
    EXPECT_EQ(get_format("markdown-native").info.mimetype, "text/markdown");
    auto parser = get_parser("markdown");
    EXPECT_EQ(body_xml(parser->parse("# T\n")), "<quenzo-tree><h level=\"1\">T\n</h></quenzo-tree>");
    EXPECT_EQ(get_dumper("markdown")->format_name(), "markdown");
}

}  // namespace
}  // namespace quenzo
