/*
 * Checks the wiki dumper in three ways: exact text for small trees, text read back through the
 * wiki parser, and pages saved several times in a row. Trees mostly start as XML, which
 * tree_from_xml turns into a ParseTree; dump_text makes one string of it and parse reads that
 * string again. A read-back test can therefore fail through the dumper or the parser, while the
 * table-driven cases do no wiki parsing. The tests share constants and helpers but pass no results
 * to each other.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "formats/wiki.h"
#include "parse/assertion.h"
#include "parse/parsetree.h"
#include "support/tempdir.h"

namespace quenzo {

// Failures show trees in their XML form.
[[maybe_unused]] static void PrintTo(const Element& element, std::ostream* os) { *os << ParseTree(element).tostring(); }

namespace {

using formats::wiki::Dumper;

// The added root lets a case hold several sibling elements or loose text, which XML does not allow
// at document level. The content goes in as it stands, so a literal < or & must already be an XML
// entity.
ParseTree tree_from_xml(std::string_view content) {
    ParseTree tree;
    tree.fromstring("<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree>" + std::string(content) +
                    "</quenzo-tree>");
    return tree;
}

// The dumper's strings are joined with nothing between them, so every newline in the result was
// written by the dumper itself. With file_output the header fields and a blank line come first.
std::string dump_text(const ParseTree& tree, bool file_output = false) {
    return join(file_output ? Dumper().dump_page_file(tree) : Dumper().dump(tree), "");
}

std::string dump_xml(std::string_view content) { return dump_text(tree_from_xml(content)); }

// Pass file_input for text that begins with header fields, so that they land in meta and not in
// the body. Each call makes its own parser, so no parser object is shared between texts.
ParseTree parse(std::string_view text, bool file_input = false) {
    return formats::wiki::Parser().parse(text, file_input);
}

// ---- elements ----------------------------------------------------------------

struct DumpCase {
    const char* name;
    const char* tree;  // content of the root, XML form
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DumpCase. Without it a failing case would be shown as the raw bytes of its three pointers.
void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class WikiDump : public ::testing::TestWithParam<DumpCase> {};

TEST_P(WikiDump, WritesMarkup) { EXPECT_EQ(dump_xml(GetParam().tree), GetParam().expected); }

// A heading gets 7 minus its level in equals signs: level 2 gives 5, level 5 gives 2. Level 6 is
// written like 5 and level 0 like 1. Table columns are as wide as their longest cell after
// escaping: a|b becomes a\|b, 4 characters, so the centred h gets one space before and two after
// it inside that width. A nested list adds one tab to the outer list's indent: indent 2 puts the
// inner item at three tabs.
const DumpCase kDumpCases[] = {
    {"heading_levels",
     "<h level=\"1\">One\n</h><h level=\"2\">Intro\n</h><h level=\"5\">Five  \n</h><h level=\"6\">Six\n</h>"
     "<h level=\"0\">Zero\n</h>",
     "====== One ======\n===== Intro =====\n== Five ==\n== Six ==\n====== Zero ======\n"},
    {"heading_with_markup", "<h level=\"3\">A <strong>b</strong> \n</h>", "==== A **b** ====\n"},
    {"blank_heading_keeps_its_line", "<h level=\"2\"> \n</h><p>x\n</p>", "\nx\n"},
    {"styles", "<p><emphasis>e</emphasis> <strong>s</strong> <mark>m</mark> <strike>x</strike> "
               "<code>c</code> H<sub>2</sub>O x<sup>2</sup> <tag name=\"t\">@t</tag>\n</p>",
     "//e// **s** __m__ ~~x~~ ''c'' H_{2}O x^{2} @t\n"},
    {"empty_style_writes_nothing", "<p>a<strong /><emphasis></emphasis>b\n</p>", "ab\n"},
    // An invisible word joiner keeps plain text from reading as markup.
    {"text_that_forms_markup_is_broken", "<p>a **b** c\n* d\n</p>", "a *\u2060*b*\u2060* c\n\u2060* d\n"},
    {"nested_bullets", "<p><ul><li bullet=\"*\">a\n</li><ul><li bullet=\"*\">b\n</li></ul>"
                       "<li bullet=\"*\">c\n</li></ul></p>",
     "* a\n\t* b\n* c\n"},
    {"checkboxes", "<p><ul><li bullet=\"unchecked-box\">a\n</li><li bullet=\"checked-box\">b\n</li>"
                   "<li bullet=\"xchecked-box\">c\n</li><li bullet=\"migrated-box\">d\n</li>"
                   "<li bullet=\"transmigrated-box\">e\n</li><li bullet=\"odd\">f\n</li><li>g\n</li></ul></p>",
     "[ ] a\n[*] b\n[x] c\n[>] d\n[<] e\n* f\n* g\n"},
    {"numbered_from_3", "<p><ol start=\"3\"><li>a\n</li><li>b\n</li><li>c\n</li></ol></p>", "3. a\n4. b\n5. c\n"},
    {"numbered_letters_wrap", "<p><ol start=\"y\"><li>a\n</li><li>b\n</li><li>c\n</li></ol></p>",
     "y. a\nz. b\nA. c\n"},
    {"indented_list", "<p><ul indent=\"2\"><li bullet=\"*\">a\n</li><ol start=\"1\"><li>b\n</li></ol></ul></p>",
     "\t\t* a\n\t\t\t1. b\n"},
    {"indented_blocks", "<p>a\n<div indent=\"1\">b\nc\n</div></p><p indent=\"1\">d\n</p>", "a\n\tb\n\tc\n\td\n"},
    {"link_same_label", "<p><link href=\"Foo\">Foo</link> <link href=\"Foo\" />\n</p>", "[[Foo]] [[Foo]]\n"},
    {"link_other_label", "<p><link href=\"Foo\">bar <emphasis>x</emphasis></link>\n</p>", "[[Foo|bar //x//]]\n"},
    {"url_link", "<p><link href=\"http://a.org/x\">http://a.org/x</link>\n</p>", "http://a.org/x\n"},
    {"url_with_label", "<p><link href=\"http://a.org\">site</link>\n</p>", "[[http://a.org|site]]\n"},
    {"url_text_not_a_whole_link", "<p><link href=\"http://a.org.\">http://a.org.</link>\n</p>",
     "[[http://a.org.]]\n"},
    {"image_options", "<p><img alt=\"x\" height=\"\" src=\"a.png\" width=\"200\" _src=\"/tmp/a.png\" "
                      "href=\"Page:Name\" />\n</p>",
     "{{a.png?href=Page%3AName&width=200|x}}\n"},
    {"image_plain", "<p><img src=\"./b c.png\" />\n</p>", "{{./b c.png}}\n"},
    {"image_object", "<p><object src=\"./eq.png\" type=\"image+equation\" />\n</p>",
     "{{./eq.png?type=equation}}\n"},
    {"anchor", "<p><anchor name=\"here\" />x\n</p>", "{{id: here}}x\n"},
    {"verbatim", "<pre lang=\"python\">x = 1\n</pre>", "'''\nx = 1\n'''\n"},
    {"verbatim_indented", "<pre indent=\"2\">a\n\nb\n</pre>", "\t\t'''\n\t\ta\n\t\t\n\t\tb\n\t\t'''\n"},
    {"verbatim_gets_final_newline", "<pre>no newline</pre>", "'''\nno newline\n'''\n"},
    {"line_ignores_content", "<line>--------</line>", "--------------------\n"},
    {"object_fallback", "<object lang=\"python\" type=\"code\">print(1)\n</object>",
     "{{{code: lang=\"python\"\nprint(1)\n}}}\n"},
    {"object_quotes_doubled_indent_dropped",
     "<object indent=\"1\" title='say \"hi\"' type=\"x\" b=\"\">data\n</object>",
     "{{{x: b=\"\" title=\"say \"\"hi\"\"\"\ndata\n}}}\n"},
    {"object_gets_final_newline", "<object type=\"x\">data</object>", "{{{x:\ndata\n}}}\n"},
    {"object_empty", "<object type=\"x\" />", "{{{x:\n}}}\n"},
    {"object_data_holding_end_markers",
     "<object lang=\"python\" type=\"code\">}}}\nx = {1: {2: {3}}}\n\\}}}\t\n  }}}\n}}}</object>",
     "{{{code: lang=\"python\" escaped=\"}}}\"\n\\}}}\nx = {1: {2: {3}}}\n\\\\}}}\t\n  }}}\n\\}}}\n}}}\n"},
    {"object_backslash_line_unescaped_without_end_markers", "<object type=\"x\">\\}}}\n</object>",
     "{{{x:\n\\}}}\n}}}\n"},
    {"table", "<table aligns=\"left,right\" wraps=\"1,0\"><thead><th>a</th><th>bb</th></thead>"
              "<trow><td>1</td><td>22</td></trow></table>",
     "| a<| bb |\n|:--|---:|\n| 1 | 22 |\n"},
    {"table_cells_escaped", "<table aligns=\"center,normal\" wraps=\"0,0\"><thead><th>h</th><th>i</th></thead>"
                            "<trow><td>a|b</td><td>x\ny\\z</td></trow></table>",
     "|  h   | i       |\n|:----:|---------|\n| a\\|b | x\\ny\\\\z |\n"},
    {"table_markup_in_cells", "<table aligns=\"normal\" wraps=\"0\"><thead><th>h</th></thead>"
                              "<trow><td><link href=\"a\">b</link></td></trow></table>",
     "| h        |\n|----------|\n| [[a\\|b]] |\n"},
    // The page editor's form: no paragraphs, list items without lists.
    {"editor_form_items", "<li bullet=\"checked-box\" indent=\"0\">a\n</li><li bullet=\"*\" indent=\"1\">b\n</li>"
                          "<li bullet=\"2.\" indent=\"2\">c\n</li><li>d\n</li>",
     "[*] a\n\t* b\n\t\t2. c\n* d\n"},
    {"editor_form_text", "intro <strong>x</strong>\n<h level=\"2\">H\n</h>tail", "intro **x**\n===== H =====\ntail"},
};
// No name generator is given, so the tests are numbered, WritesMarkup/0 being heading_levels.
// Inserting a case shifts the numbers after it, while the printed parameter still shows the name.
INSTANTIATE_TEST_SUITE_P(Elements, WikiDump, ::testing::ValuesIn(kDumpCases));

TEST(WikiDumper, PageFile) {
    ParseTree tree = tree_from_xml("<h level=\"1\">Title\n</h><p>text\n</p>");
    tree.meta.set("Creation-Date", "2026-01-02T03:04:05+01:00");
    // Compares the list before joining, which fixes the split as well: one string per line, with
    // the blank line between header and body as a string of its own. The two format fields come
    // first, then the tree's meta.
    EXPECT_EQ(Dumper().dump_page_file(tree),
              (DumperClass::Strings{"Content-Type: text/x-quenzo-wiki\n", "Wiki-Format: quenzo 0.6\n",
                                    "Creation-Date: 2026-01-02T03:04:05+01:00\n", "\n", "====== Title ======\n",
                                    "text\n"}));
}

TEST(WikiDumper, PageFileOfEmptyTreeAndSnippet) {
    // A default-constructed tree and one whose root is empty give the same file: the header and
    // the blank line that ends it, with no extra newline for the absent body.
    EXPECT_EQ(dump_text(ParseTree(), true), "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n");
    EXPECT_EQ(dump_text(tree_from_xml(""), true), "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n");
    // The body of a page file always ends with a newline.
    EXPECT_EQ(dump_text(tree_from_xml("<p>snippet</p>"), true),
              "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nsnippet\n");
    EXPECT_EQ(dump_text(tree_from_xml("<p>snippet</p>"), false), "snippet");
}

TEST(WikiDumper, MetaCannotChangeTheFormatFields) {
    ParseTree tree = tree_from_xml("<p>www.a.org\n</p>");
    tree.meta.set("Wiki-Format", "quenzo 0.4");
    tree.meta.set("Content-Type", "text/plain");
    // A bare line break would end the header field, so the dumper starts the value's next line
    // with a tab, and reading turns that back into a plain line break.
    tree.meta.set("X-Multi", "a\nb");
    const std::string file = dump_text(tree, true);
    EXPECT_EQ(file, "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\nX-Multi: a\n\tb\n\nwww.a.org\n");
    ParseTree back = parse(file, true);
    // Neither of the two format fields enters meta on reading, although both are in the file, so
    // only the tree's own field remains.
    EXPECT_EQ(back.meta.keys(), (std::vector<std::string>{"X-Multi"}));
    EXPECT_EQ(back.meta.at("X-Multi"), "a\nb");
    // Read with the current grammar: the old one knew no bare "www." links.
    EXPECT_TRUE(back.find_element("link").has_value());
}

TEST(WikiDumper, ReadsBackWhatTheCasesDescribe) {
    // A level-6 heading is written as level 5.
    EXPECT_EQ(parse(dump_xml("<h level=\"6\">Six\n</h>")).get_heading_level(), 5);
    // Plain text that forms markup reads back as the same plain text.
    auto tree = parse(dump_xml("<p>a **b** c\n</p>"));
    EXPECT_FALSE(tree.find_element("strong").has_value());
    // The dumper put word joiners (U+2060) between the asterisks. This exact match shows that
    // reading takes them out again, so they do not pile up over repeated saves.
    EXPECT_EQ(tree.root()->children.at(0).text, "a **b** c\n");
    // Quotes in object parameters and pipes in cells come back unchanged.
    auto object = parse(dump_xml("<object title='say \"hi\"' type=\"x\">d\n</object>")).find_element("object");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(attrib_text(object->attrib, "title"), "say \"hi\"");
    auto table = parse(dump_xml("<table aligns=\"normal\" wraps=\"0\"><thead><th>a|b</th></thead>"
                                "<trow><td>c|d\ne</td></trow></table>"));
    EXPECT_EQ(table.root()->children.at(0).children.at(0).children.at(0).text, "a|b");
    // The indexes lead from table to trow to td. In the written text the cell is the single line
    // c\|d\ne, with the line break as a backslash and an n, because a real newline would end the
    // row.
    EXPECT_EQ(table.root()->children.at(0).children.at(1).children.at(0).text, "c|d\ne");
}

// When a line of the data is a bare end marker, each line made of optional backslashes, the marker
// and trailing blanks gets one more backslash, and an escaped parameter tells the reader to take
// it off again. So }}} is written as \}}}, and \}}} in the same data as \\}}}. The last entry has
// no bare marker, so its \}}} is written unchanged and without the parameter.
TEST(WikiDumper, ObjectDataHoldingItsEndMarkerReadsBackIdentical) {
    const std::string datas[] = {
        "}}}\nx = {1: {2: {3}}}\nprint('<b>&')\na // b // c\n",
        "}}}   \n\\}}}\n\\\\}}}\t\n",
        "code\n}}}",  // gains the final newline every object's data has
        "\\}}}\n",
    };
    for (const std::string& data : datas) {
        ParseTree tree = tree_from_xml("<p>before\n</p><object lang=\"python\" type=\"code\" /><p>after\n</p>");
        // Set directly, since some data holds < and &, which would need escaping in the XML above.
        // The paragraphs on both sides make the number of children change if the object ends too
        // early or too late.
        tree.root()->children[1].text = data;
        const std::string written = dump_text(tree, true);
        ParseTree back = parse(written, true);
        ASSERT_EQ(back.root()->children.size(), 3u) << written;
        const Element& object = back.root()->children[1];
        EXPECT_EQ(object.tag, "object") << written;
        EXPECT_EQ(object.text, data.ends_with('\n') ? data : data + "\n") << written;
        // The escaped parameter belongs to the written form only; left in the tree, it would look
        // like a parameter of the object.
        EXPECT_EQ(object.attrib.keys(), (std::vector<std::string>{"lang", "type"})) << written;
        EXPECT_EQ(dump_text(back, true), written);
    }
    // An object of an indented block may hold the marker without the
    // block's indent; written without indent, it is escaped too.
    ParseTree indented = parse("\t{{{x:\n}}}\n\t}}}\n");
    // Confirms the starting point: the unindented marker was taken as data and the indented one
    // ended the object. A failure below then points to the second pass and not to this parse.
    ASSERT_EQ(indented.root()->children.at(0).text, "}}}\n");
    EXPECT_EQ(parse(dump_text(indented)).root()->children.at(0).text, "}}}\n");
}

TEST(WikiDumper, DataWithoutFinalNewlineReadsBack) {
    // The third case has a tab of its own inside the data: with indent 1 its lines are written as
    // one tab and a, then two tabs and b, and reading must take off just the block's tab.
    for (const char* xml : {"<pre>code</pre>", "<object type=\"x\">data</object>", "<pre indent=\"1\">a\n\tb</pre>"}) {
        ParseTree tree = tree_from_xml(xml);
        ParseTree back = parse(dump_text(tree));
        ASSERT_EQ(back.root()->children.size(), 1u) << xml;
        EXPECT_EQ(back.root()->children[0].text, tree.root()->children[0].text + "\n") << xml;
        EXPECT_EQ(back.root()->children[0].tag, tree.root()->children[0].tag) << xml;
    }
}

TEST(WikiDumper, IndentsOnlyAfterNewlines) {
    // The grammar ends lines at "\n" only; an indent after another line
    // separator would grow by one tab on every save.
    const std::string text = "\ta\rb\fc\n\td\n\t* e\rf\n\t\t* g\x0Bh\n\t'''\n\tx\ry\n\t'''\n";
    ParseTree tree = parse(text);
    // The block's two lines lose their tab and become one text with two newlines. \r and \f stay
    // inside it as ordinary characters, so dumping adds back exactly two tabs, one at the start
    // and one after the first newline.
    EXPECT_EQ(tree.root()->children.at(0).children.at(0).text, "a\rb\fc\nd\n");
    EXPECT_EQ(dump_text(tree), text);
}

TEST(WikiDumper, MalformedTreesAreProgrammingFaults) {
    // Each tree is well-formed XML but lacks something its markup needs: the href of a link here,
    // the type of an object next, and last a column for the row's second cell.
    EXPECT_THROW(dump_xml("<p><link>x</link></p>"), AssertionError);
    EXPECT_THROW(dump_xml("<object>x\n</object>"), AssertionError);
    EXPECT_THROW(dump_xml("<table aligns=\"normal\" wraps=\"0\"><thead><th>a</th></thead>"
                          "<trow><td>1</td><td>2</td></trow></table>"),
                 AssertionError);
}

TEST(WikiFormatRegistry, FoundByIdAndAlias) {
    EXPECT_EQ(get_format("quenzo-wiki").id, "wiki");
    const FormatInfo& info = get_format("wiki").info;
    EXPECT_EQ(info.mimetype, "text/x-quenzo-wiki");
    EXPECT_EQ(info.extension, "txt");
    EXPECT_TRUE(info.native && info.import_ && info.export_);

    auto dumper = get_dumper("quenzo-wiki");
    EXPECT_EQ(dumper->format_name(), "wiki");
    auto tree = get_parser("wiki")->parse("**a**\n");
    EXPECT_EQ(join(dumper->dump(tree), ""), "**a**\n");
}

// ---- round trips ---------------------------------------------------------------

// Every element kind, written as the dumper writes it.
const char* const kCorpus =
    "Content-Type: text/x-quenzo-wiki\n"
    "Wiki-Format: quenzo 0.6\n"
    "Creation-Date: 2026-01-02T03:04:05+01:00\n"
    "X-Note: first line\n"
    "\tsecond line\n"
    "\n"
    "====== Page title ======\n"
    "Created Friday 02 January 2026\n"
    "\n"
    "===== Styles =====\n"
    "//emphasis// **strong** __mark__ ~~strike~~ ''code **x**'' H_{2}O x^{2} @tag and **//nested//**\n"
    "A [[Page:Sub|label with **bold** @t]], [[+Child]], [[#anchor]], http://example.org/a?b=c, "
    "me@example.com and www.example.org.\n"
    "{{./image.png?height=20&href=Page%3AX&width=100|alt text}} {{id: anchor}} {{./eq.png?type=equation}}\n"
    "\n"
    "==== Lists ====\n"
    "* one\n"
    "\t* sub **one**\n"
    "\t\t[ ] deep\n"
    "* two\n"
    "[ ] open\n"
    "[*] done\n"
    "[x] cancelled\n"
    "[>] moved\n"
    "[<] moved back\n"
    "\n"
    "1. first\n"
    "2. second\n"
    "\ta. sub a\n"
    "\tb. sub b\n"
    "3. third\n"
    "text after the list\n"
    "\t* indented list\n"
    "\t* second item\n"
    "\n"
    "\tindented block\n"
    "\tstill indented\n"
    "\t\tdeeper\n"
    "\n"
    "=== Blocks ===\n"
    "'''\n"
    "verbatim **not bold**\n"
    "\t[[not a link]]\n"
    "'''\n"
    "\t'''\n"
    "\tindented verbatim\n"
    "\t'''\n"
    "\n"
    "{{{code: lang=\"python\" linenumbers=\"true\"\n"
    "def f():\n"
    "    return \"}}\"\n"
    "}}}\n"
    "{{{custom: say=\"a \"\"quote\"\"\"\n"
    "raw data\n"
    "}}}\n"
    "\n"
    "| Name   | Count< | Note          |\n"
    "|:-------|-------:|:-------------:|\n"
    "| apples |      3 | **fresh**     |\n"
    "| pears  |     10 | a\\|b         |\n"
    "| plums  |      1 | line\\nbreak  |\n"
    "\n"
    "--------------------\n"
    "== Last ==\n"
    "end of page\n";

// First compares trees, which shows anything lost between writing and reading, then the text of
// three saves, which shows a form that keeps changing although its trees compare equal.
TEST(WikiRoundTrip, CorpusReadsBackEqualAndIsStable) {
    LogCapture quiet;
    ParseTree first = parse(kCorpus, true);
    // Every element kind is present.
    for (const char* tag : {"h", "p", "pre", "div", "ul", "ol", "li", "table", "thead", "th", "trow", "td", "object",
                            "line", "img", "link", "tag", "anchor", "emphasis", "strong", "mark", "strike", "sub",
                            "sup", "code"})
        EXPECT_TRUE(first.find_element(tag).has_value()) << tag;

    const std::string save1 = dump_text(first, true);
    ParseTree second = parse(save1, true);
    EXPECT_EQ(*second.root(), *first.root());
    EXPECT_EQ(second.meta, first.meta);

    const std::string save2 = dump_text(second, true);
    const std::string save3 = dump_text(parse(save2, true), true);
    EXPECT_EQ(save2, save1);
    EXPECT_EQ(save3, save1);
}

TEST(WikiRoundTrip, CanonicalTextIsWrittenBackUnchanged) {
    // Apart from the table, which the dumper lays out again, the corpus is
    // in the dumper's own form.
    const std::string corpus = kCorpus;
    const std::string save = dump_text(parse(corpus, true), true);
    std::size_t table = corpus.find("| Name");
    std::size_t after = corpus.find("\n\n", table);
    EXPECT_EQ(save.substr(0, table), corpus.substr(0, table));
    // The prefix check above makes the table's offset valid in both texts, but column widths may
    // differ, so the table's end is searched for in each one separately.
    EXPECT_EQ(save.substr(save.find("\n\n", table)), corpus.substr(after));
}

TEST(WikiRoundTrip, EditorTreeIsStableAfterFirstSave) {
    // A tree in the page editor's form (no paragraphs, loose list items,
    // data without final newlines) settles after one save.
    ParseTree editor = tree_from_xml(
        "<h level=\"1\">Title\n</h>\nintro <strong>bold</strong>\n"
        "<li bullet=\"unchecked-box\" indent=\"0\">task\n</li><li bullet=\"*\" indent=\"1\">sub\n</li>\n"
        "<pre>code</pre><object type=\"x\" a=\"1\">data</object>"
        "<table aligns=\"normal,center\" wraps=\"0,1\"><thead><th>a</th><th>b</th></thead>"
        "<trow><td>1</td><td /></trow></table>\nend");
    const std::string save1 = dump_text(editor, true);
    ParseTree read1 = parse(save1, true);
    const std::string save2 = dump_text(read1, true);
    ParseTree read2 = parse(save2, true);
    EXPECT_EQ(save2, save1);
    // The editor tree itself is not compared, since reading adds paragraphs that it lacks; only
    // the trees read after the first save have to agree.
    EXPECT_EQ(*read2.root(), *read1.root());
    EXPECT_EQ(dump_text(read2, true), save1);
}

TEST(WikiRoundTrip, DemoNotebookPages) {
    std::size_t pages = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::demo_notebook_dir())) {
        if (entry.path().extension() != ".txt") continue;
        // Binary mode hands the parser the bytes as stored; text mode translates line ends on some
        // platforms.
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ParseTree first = parse(text.str(), true);
        const std::string save1 = dump_text(first, true);
        ParseTree second = parse(save1, true);
        // The file's own bytes are not compared with save1, so a page need not be in the dumper's
        // form already.
        EXPECT_EQ(*second.root(), *first.root()) << entry.path();
        EXPECT_EQ(second.meta, first.meta) << entry.path();
        EXPECT_EQ(dump_text(second, true), save1) << entry.path();
        ++pages;
    }
    // Keeps the test from passing without having read pages: at least six are required.
    EXPECT_GT(pages, 5u);
}

}  // namespace
}  // namespace quenzo
