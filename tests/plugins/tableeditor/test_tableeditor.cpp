// Tables in their text forms: the cell conversions, tables from parse-tree
// elements, tokens and wiki text, and tables written back so that a page
// comes out as it went in.

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "base/strings.h"
#include "formats/registry.h"
#include "plugins/builtin/builtin.h"
#include "plugins/tableeditor/cellformat.h"
#include "plugins/tableeditor/tablecontent.h"
#include "plugins/tableeditor/tableeditor.h"
#include "plugins/tableeditor/table_page.h"

namespace quenzo::tableeditor {
namespace {

using testing::TABLE_PAGE;

// Each row is checked in both directions, so only pairs that are exact inverses belong here. Typed
// text whose markup converts back to another spelling would fail the second check.
TEST(CellFormatTest, InputAndMarkupConvertBothWays) {
    struct Case {
        const char* input;
        const char* markup;
    };
    // A link becomes an outer blue span that holds a size 1 span with the target, then the visible
    // text. `[[Foo|the foo]]` gives `Foo` inside and `the foo` after it, while `[[Foo]]` has no
    // text of its own and repeats the target.
    const Case cases[] = {
        {"plain", "plain"},
        {"**x**", "<b>x</b>"},
        {"__x__", "<span background=\"yellow\">x</span>"},
        {"''x''", "<tt>x</tt>"},
        {"~~x~~", "<s>x</s>"},
        {"//x//", "<i>x</i>"},
        {"[[Foo]]", "<span foreground=\"blue\"><span size=\"1\">Foo</span>Foo</span>"},
        {"[[Foo|the foo]]", "<span foreground=\"blue\"><span size=\"1\">Foo</span>the foo</span>"},
        {"a < b & \"c\" 'd'", "a &lt; b &amp; &quot;c&quot; &apos;d&apos;"},
        {"**a** and //b//", "<b>a</b> and <i>b</i>"},
        {"**//x//**", "<b><i>x</i></b>"},
        {"H_{2}O x^{2}", "H<sub>2</sub>O x<sup>2</sup>"},
        // One link never runs into the next.
        {"[[c]] [[a|b]]",
         "<span foreground=\"blue\"><span size=\"1\">c</span>c</span> "
         "<span foreground=\"blue\"><span size=\"1\">a</span>b</span>"},
        {"[[a&b]]", "<span foreground=\"blue\"><span size=\"1\">a&amp;b</span>a&amp;b</span>"},
        // Forms that cross, read as a page reads them: the one that starts
        // first wins, the other stays text. Crossing spans would be refused
        // and the cell show nothing.
        {"**a //b** c//", "<b>a //b</b> c//"},
        {"//a **b// c**", "<i>a **b</i> c**"},
        {"[[x|**y]] z**", "<span foreground=\"blue\"><span size=\"1\">x</span>**y</span> z**"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(input_to_cell(c.input), c.markup) << c.input;
        EXPECT_EQ(cell_to_input(c.markup), c.input) << c.markup;
    }
}

// Passing false turns off formatting only, in either direction: asterisks or `<b>` tags stay as
// they are, yet `&` is still escaped or decoded.
TEST(CellFormatTest, EntitiesAloneAndDecodedOnce) {
    EXPECT_EQ(cell_to_input(""), "");
    // Decoding runs once from left to right: `&amp;lt;` gives `&lt;`. A second pass would turn
    // that into `<` and change what the user typed.
    EXPECT_EQ(cell_to_input("&amp;lt;"), "&lt;");
    EXPECT_EQ(input_to_cell("**x** & y", false), "**x** &amp; y");
    EXPECT_EQ(cell_to_input("<b>x</b> &amp;", false), "<b>x</b> &");
}

TEST(CellFormatTest, TreeFormToMarkup) {
    EXPECT_EQ(quenzo_to_cell("<strong>a</strong> <emphasis>b</emphasis> <code>c</code>"), "<b>a</b> <i>b</i> <tt>c</tt>");
    EXPECT_EQ(quenzo_to_cell("<link href=\"x\">x</link>"),
              "<span foreground=\"blue\"><span size=\"1\">x</span>x</span>");
    // Formatting inside a link applies to the visible text alone. The target span holds just the
    // plain `x`, because the target is later read back from it.
    EXPECT_EQ(quenzo_to_cell("<link href=\"x\"><strong>y</strong></link>"),
              "<span foreground=\"blue\"><span size=\"1\">x</span><b>y</b></span>");
    EXPECT_EQ(quenzo_to_cell("a &amp; b"), "a &amp; b");
}

TEST(CellFormatTest, TokensToMarkup) {
    // Text and the `href` value must both be escaped on the way to markup: `a<` becomes `a&lt;`
    // and `p&q` becomes `p&amp;q`. The tag token leaves just its text `@t`, without a span around
    // it.
    TokenList tokens = {Token::text("a<"),       Token::start("strong"),
                        Token::text("b"),        Token::end("strong"),
                        Token::start("link", Attributes{{"href", Value("p&q")}}),
                        Token::text("l"),        Token::end("link"),
                        Token::start("tag", Attributes{{"name", Value("t")}}),
                        Token::text("@t"),       Token::end("tag")};
    EXPECT_EQ(tokens_to_pango_markup(tokens),
              "a&lt;<b>b</b><span foreground=\"blue\"><span size=\"1\">p&amp;q</span>l</span>@t");
}

TEST(CellFormatTest, LinkTarget) {
    // The target comes back decoded, `Page:A&B` and not `Page:A&amp;B`, and text after the link
    // does not matter. The link must open the cell, though: with `text` in front of it, as in the
    // next check, the result is empty.
    EXPECT_EQ(cell_link_target(input_to_cell("[[Page:A&B|x]] more")), "Page:A&B");
    EXPECT_EQ(cell_link_target(input_to_cell("text [[Page]]")), "");
    EXPECT_EQ(cell_link_target(""), "");
}

// Looks at the direct children of the root only and returns a copy of the first table, so the
// caller may keep it apart from the tree. A page without a table throws, which fails the test at
// once.
Element first_table(const ParseTree& tree) {
    for (const Element& child : tree.root()->children)
        if (child.tag == TABLE) return child;
    throw std::runtime_error("no table");
}

// What the editor does when it saves: each table written through a
// builder into a tree, that tree as wiki text read back, then written by
// the page's format. `edit` changes the first table before.
std::string save_like_editor(const ParseTree& original,
                             const std::function<void(TableContent&)>& edit = [](TableContent&) {}) {
    ParseTreeBuilder builder;
    builder.start(FORMATTEDTEXT);
    bool first = true;
    for (const Element& child : original.root()->children) {
        if (child.tag == TABLE) {
            TableContent table = table_from_element(child.attrib, child);
            // `std::exchange` returns the old value of `first` and clears it, so `edit` runs on
            // the first table and later tables are written as read.
            if (std::exchange(first, false)) edit(table);
            dump_table(builder, table);
            // The tail is the text that follows the table in the tree. `dump_table` gets only the
            // table content, so without this line that text would be lost.
            if (!child.tail.empty()) builder.text(child.tail);
        } else {
            // The dumper takes a whole tree, so a single child needs a root of its own.
            Element root{FORMATTEDTEXT};
            root.append(child);
            // Re-emit the other content through its wiki text.
            builder.text(join(get_dumper("wiki")->dump(ParseTree(std::move(root))), ""));
        }
    }
    builder.end(FORMATTEDTEXT);
    // The builder received the other content as plain text that holds wiki markup. Dumping and
    // parsing again turns that text into real elements, so the last dump writes the page from a
    // properly parsed tree.
    std::string wiki = join(get_dumper("wiki")->dump(builder.get_parsetree()), "");
    return join(get_dumper("wiki")->dump(get_parser("wiki")->parse(wiki)), "");
}

// A cell read from a page must come back as the same markup when the
// editor restores it from its token form (undo, redo) and when the user
// edits it unchanged: the "//" of a URL or text in code is no formatting.
TEST(TableContentTest, CellsKeepTheirMarkupThroughTokensAndEditing) {
    // A pipe inside a cell is written `\|` here, since a bare one would end the cell. The last
    // entry holds a backslash and an `n`, not a newline, which would end the row.
    const char* cells[] = {
        "see https://a.org or https://b.org",
        "[[https://a.org\\|x]] //it//",
        "http://x/y//z",
        "''a//b//c''",
        "''**x**''",
        "[[Page\\|**bold**]] and __m__",
        "[[a\\|b]] [[c\\|d]] ~~s~~",
        "**a //b// c**",
        "**a //b** c//",
        "//a [[b]] c//",
        "ünï © 日本 a \\| b",
        "a < b & c > d",
        "&lt; &amp;",
        "x^{2} y_{3}",
        "a\\nb",
    };
    for (const char* cell : cells) {
        // The neighbour cell `z` shows whether the tested cell spills over its border, because
        // whole rows are compared below.
        std::string page = std::string("| H1 | H2 |\n|----|----|\n| ") + cell + " | z |\n";
        ParseTree tree = get_parser("wiki")->parse(page);
        EXPECT_EQ(save_like_editor(tree), join(get_dumper("wiki")->dump(tree), "")) << cell;
        Element element = first_table(tree);
        TableContent table = table_from_element(element.attrib, element);
        TokenBuilder builder;
        dump_table(builder, table);
        EXPECT_EQ(table_from_tokens(builder.raw_tokens()).rows, table.rows) << cell;
        // Compares markup with markup rather than with the page text, as the page spells some
        // things differently from the input form, such as `\|` for a pipe.
        EXPECT_EQ(input_to_cell(cell_to_input(table.rows[0][0])), table.rows[0][0]) << cell;
    }
}

TEST(TableContentTest, FromElement) {
    ParseTree tree = get_parser("wiki")->parse(TABLE_PAGE);
    Element element = first_table(tree);
    TableContent table = table_from_element(element.attrib, element);
    EXPECT_EQ(table.headers, (std::vector<std::string>{"Name", "Size", "Note"}));
    EXPECT_EQ(split_aligns(table.attrib, 3), (std::vector<std::string>{"left", "right", "center"}));
    // The `<` at the end of the header `Size<` marks a wrapped column. It becomes the 1 in the
    // wraps and is gone from the header text, which reads `Size`.
    EXPECT_EQ(split_wraps(table.attrib, 3), (std::vector<int>{0, 1, 0}));
    ASSERT_EQ(table.rows.size(), 5u);
    EXPECT_EQ(table.rows[0][0], "<b>bold</b>");
    EXPECT_EQ(table.rows[0][2], "<span foreground=\"blue\"><span size=\"1\">Page:One</span>Page:One</span>");
    EXPECT_EQ(table.rows[1][0], "a | b");
    EXPECT_EQ(table.rows[2][0], "@tag1 here");
    EXPECT_EQ(table.rows[2][1], "x<sup>2</sup>");
    // An image has no markup of its own and stays in the cell as its wiki source.
    EXPECT_EQ(table.rows[3][0], "{{./image.png}}");
    EXPECT_EQ(table.rows[3][1], "<i>e</i> &amp; &lt;x&gt;");
    // An empty cell on a page reads as one space, not as an empty string.
    EXPECT_EQ(table.rows[4][0], " ");
}

TEST(TableContentTest, UnchangedTableSavesUnchanged) {
    ParseTree tree = get_parser("wiki")->parse(TABLE_PAGE);
    EXPECT_EQ(save_like_editor(tree), join(get_dumper("wiki")->dump(tree), ""));

    // Editing one cell changes that line only.
    std::string expected = join(get_dumper("wiki")->dump(tree), "");
    // Rows do not count the header, so `rows[1][1]` is the `3` in the line that starts with `a \|
    // b`.
    auto edit = [](TableContent& table) { table.rows[1][1] = input_to_cell("**4**"); };
    auto before = split(expected, "\n"), after = split(save_like_editor(tree, edit), "\n");
    // Must stop the test on a mismatch, because the loop indexes `after` by the positions of
    // `before`.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (before[i].starts_with("| a \\| b"))
            EXPECT_EQ(after[i], replace_all(before[i], "|           3 |", "|       **4** |"));
        else
            EXPECT_EQ(after[i], before[i]);
    }
}

TEST(TableContentTest, TokensRoundTrip) {
    ParseTree tree = get_parser("wiki")->parse(TABLE_PAGE);
    Element element = first_table(tree);
    TableContent table = table_from_element(element.attrib, element);
    TokenBuilder builder;
    dump_table(builder, table);
    TableContent back = table_from_tokens(builder.raw_tokens());
    EXPECT_EQ(back.headers, table.headers);
    EXPECT_EQ(back.rows, table.rows);
    EXPECT_EQ(attrib_text(back.attrib, "aligns"), "left,right,center");
}

TEST(TableContentTest, MalformedTokens) {
    // A cell needs an open row around it, and text inside a row needs an open cell. Either one
    // missing raises the error instead of giving a partial table.
    EXPECT_THROW(table_from_tokens({Token::start("table"), Token::start("td")}), MalformedTableTokens);
    EXPECT_THROW(table_from_tokens({Token::start("table"), Token::start("trow"), Token::text("x")}),
                 MalformedTableTokens);
    try {
        // Caught by hand because the message is checked too: it must say that the cell stands
        // outside of a row.
        table_from_tokens({Token::start("table"), Token::start("th")});
    } catch (const MalformedTableTokens& error) {
        EXPECT_NE(std::string(error.what()).find("outside of row"), std::string::npos);
    }
}

TEST(TableContentTest, FromWikiText) {
    TableContent table = table_from_wiki_text({}, "| A | B |\n|---|---|\n| 1 | 2 |\n");
    EXPECT_EQ(table.headers, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(table.rows, (std::vector<std::vector<std::string>>{{"1", "2"}}));

    // Text that is no table still gives a usable one: the trimmed and escaped text becomes the
    // single header, above one row with an empty cell, with one align and one wrap entry to match.
    TableContent text = table_from_wiki_text({}, "  not a table & more\n");
    EXPECT_EQ(text.headers, (std::vector<std::string>{"not a table &amp; more"}));
    EXPECT_EQ(text.rows, (std::vector<std::vector<std::string>>{{""}}));
    EXPECT_EQ(attrib_text(text.attrib, "aligns"), "normal");
    EXPECT_EQ(attrib_text(text.attrib, "wraps"), "0");
}

TEST(TableContentTest, FindText) {
    TableContent table{{}, {"H1", "H2"}, {{"<b>a</b>", "b|c"}, {"d", "&amp;"}}};
    // Cells appear in their input form, joined by `|` with a newline between rows, and headers are
    // left out. A pipe inside a cell is not escaped, so `b|c` looks like two cells and the text
    // cannot be split back.
    EXPECT_EQ(table_find_text(table), "**a**|b|c\nd|&");
}

TEST(TableContentTest, AlignsAndWrapsFitTheColumns) {
    Attributes attrib{{"aligns", Value("left,right")}, {"wraps", Value("1")}};
    // Lists shorter than the column count are filled up, aligns with `normal` and wraps with 0, so
    // each column has an entry.
    EXPECT_EQ(split_aligns(attrib, 3), (std::vector<std::string>{"left", "right", "normal"}));
    EXPECT_EQ(split_wraps(attrib, 3), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(join_wraps({1, 0}), "1,0");
    EXPECT_EQ(join_aligns({"left", "center"}), "left,center");
}

TEST(TableEditorPluginTest, Described) {
    // Registration has to come before the lookup, which reads the descriptor from the built-in
    // registry.
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get("tableeditor");
    EXPECT_EQ(d.config_key, "TableEditorPlugin");
    EXPECT_EQ(d.info.name, "Table Editor");
    EXPECT_EQ(d.info.help, "Plugins:Table Editor");
    // Guards the indexing below, which also fixes the order of the preferences.
    ASSERT_EQ(d.preferences.size(), 2u);
    EXPECT_EQ(d.preferences[0].key, "show_helper_toolbar");
    EXPECT_EQ(d.preferences[1].key, "grid_lines");
    EXPECT_EQ(d.preferences[1].default_value, Value("with lines"));
}

}  // namespace
}  // namespace quenzo::tableeditor
