/*
 * Checks plain text in both directions: the parser must turn addresses in text into links, and the
 * dumper must write a tree as readable text. Dumper tests pass XML to dump(), which builds the
 * tree and joins the pieces written, while parser results go through xml_body() for comparison.
 * Each dump uses a new Dumper, so no case depends on the one before.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "formats/plain.h"

namespace quenzo {
namespace {

using formats::plain::Dumper;
using formats::plain::Parser;

// The XML must bring its own root element; none is added here.
ParseTree tree_of(std::string_view body) {
    ParseTree tree;
    tree.fromstring(body);
    return tree;
}

std::string dump(std::string_view body) {
    Dumper dumper;
    return join(dumper.dump(tree_of(body)), "");
}

std::string xml_body(const ParseTree& tree) {
    std::string xml = tree.tostring();
    return xml.substr(xml.find('\n') + 1);
}

TEST(PlainParser, UrlsBecomeLinks) {
    Parser parser;
    // The full stop after "page" ends the sentence and stays outside the link.
    EXPECT_EQ(xml_body(parser.parse("See http://example.com/page. Or mail foo@bar.com\n")),
              "<quenzo-tree>See <link href=\"http://example.com/page\">http://example.com/page</link>. "
              "Or mail <link href=\"foo@bar.com\">foo@bar.com</link>\n</quenzo-tree>");
    // Lines given as a list are joined as they are. U+2028 becomes a line break and U+2029 a
    // blank.
    EXPECT_EQ(xml_body(parser.parse(std::vector<std::string>{"a\u2028", "b\u2029c"})),
              "<quenzo-tree>a\nb c</quenzo-tree>");
    ParseTree empty = parser.parse("");
    ASSERT_TRUE(empty.root());
    EXPECT_FALSE(empty.hascontent());
}

TEST(PlainDumper, InlineMarkupIsDropped) {
    // A link without a label shows its target, "Bare". An image shows its alt text, or its source
    // when that is empty.
    EXPECT_EQ(dump("<quenzo-tree><h level=\"1\">Head <strong>bold</strong>\n</h>\n"
                   "<p>A <link href=\"Page\">label</link>, <link href=\"Bare\" /> <tag name=\"t\">@t</tag>"
                   "<anchor name=\"a\" /> <img src=\"a.png\" alt=\"\" /> <img src=\"b.png\" alt=\"Bee\" />\n</p>"
                   "<line>-----</line></quenzo-tree>"),
              "Head bold\n\nA label, Bare @t a.png Bee\n--------------------\n");
}

TEST(PlainDumper, NumberedListCounters) {
    auto items = [](const char* start) {
        return dump(std::string("<quenzo-tree><p><ol start=\"") + start +
                    "\"><li>a\n</li><li>b\n</li><li>c\n</li></ol></p></quenzo-tree>");
    };
    EXPECT_EQ(items("c"), "c. a\nd. b\ne. c\n");
    // After "Z" the letters go on with "a" in the other case, not with a two-letter number.
    EXPECT_EQ(items("Y"), "Y. a\nZ. b\na. c\n");
    EXPECT_EQ(items("9"), "9. a\n10. b\n11. c\n");
    EXPECT_EQ(dump("<quenzo-tree><p><ol><li>a\n</li></ol></p></quenzo-tree>"), "1. a\n");
}

TEST(PlainDumper, BulletsSubListsAndIndent) {
    // A sub-list is a sibling of the item it belongs to, and each level adds one tab. An item
    // without a bullet gets "*".
    EXPECT_EQ(dump("<quenzo-tree><p><ul><li bullet=\"unchecked-box\">open\n</li>"
                   "<ul><li bullet=\"*\">sub\n</li><ul><li>subsub\n</li></ul></ul>"
                   "<li bullet=\"checked-box\">done\n</li></ul></p></quenzo-tree>"),
              "[ ] open\n\t* sub\n\t\t* subsub\n[*] done\n");
    // The indent applies to every line of the paragraph, not just the first.
    EXPECT_EQ(dump("<quenzo-tree><p indent=\"2\">one\ntwo <strong>x</strong>\n</p></quenzo-tree>"),
              "\t\tone\n\t\ttwo x\n");
    EXPECT_EQ(dump("<quenzo-tree><p><ul indent=\"1\"><li bullet=\"*\">a\n</li></ul></p></quenzo-tree>"),
              "\t* a\n");
}

// Without a list around them, items take their depth from their own indent, here 0, 1 and 2 tabs.
TEST(PlainDumper, ItemsWithoutListElement) {
    EXPECT_EQ(dump("<quenzo-tree><li>plain\n</li><li bullet=\"xchecked-box\" indent=\"1\">x\n</li>"
                   "<li bullet=\"1.\" indent=\"2\">n\n</li></quenzo-tree>"),
              "* plain\n\t[x] x\n\t\t1. n\n");
}

TEST(PlainDumper, GridTable) {
    // A column is as wide as its widest cell plus a blank on either side: "ccc" gives five dashes.
    // The cell "e\nf" makes its row two lines high, and the empty cell beside it is padded on
    // both.
    EXPECT_EQ(dump("<quenzo-tree><table aligns=\"left,right\" wraps=\"0,0\"><thead><th>a</th><th>bb</th></thead>"
                   "<trow><td>ccc</td><td>d</td></trow><trow><td>e\nf</td><td /></trow></table></quenzo-tree>"),
              "+-----+----+\n"
              "| a   | bb |\n"
              "+=====+====+\n"
              "| ccc |  d |\n"
              "+-----+----+\n"
              "| e   |    |\n"
              "| f   |    |\n"
              "+-----+----+\n");
    // Cells line up as a monospaced font shows them: wide characters take
    // two columns, combining marks none.
    EXPECT_EQ(dump("<quenzo-tree><table aligns=\"right\" wraps=\"0\"><thead><th>h</th></thead>"
                   "<trow><td>\u65e5\u672c</td></trow><trow><td>e\u0301</td></trow></table></quenzo-tree>"),
              "+------+\n|    h |\n+======+\n| \u65e5\u672c |\n+------+\n|    e\u0301 |\n+------+\n");
    // Missing aligns do not drop columns.
    EXPECT_EQ(dump("<quenzo-tree><table aligns=\"center\"><thead><th>a</th><th>b</th></thead></table></quenzo-tree>"),
              "+---+---+\n| a | b |\n+===+===+\n");
}

TEST(PlainDumper, ObjectsAndLinksWithoutHref) {
    // An image object shows its source file, not the text it was made from.
    EXPECT_EQ(dump("<quenzo-tree><object type=\"code\">x &lt; y\n</object>"
                   "<object type=\"image+diagram\" src=\"d.png\">source</object></quenzo-tree>"),
              "x < y\nd.png");
    EXPECT_THROW(dump("<quenzo-tree><link>x</link></quenzo-tree>"), std::logic_error);
}

}  // namespace
}  // namespace quenzo
