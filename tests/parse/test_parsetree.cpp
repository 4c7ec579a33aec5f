/*
 * Checks the parse tree of a page: reading and writing it as XML, turning it into tokens and back,
 * and the operations on headings, links, tags and elements. Most tests read a small tree from XML,
 * call one operation and compare the XML that comes out, so whitespace counts. Text before the
 * first child of an element is its text, and text after an element is that element's tail, which
 * explains many of the expected line breaks. The last tests drive the two builders, whose start
 * and end calls must nest.
 */
#include <gtest/gtest.h>

#include <functional>

#include "parse/token_helpers.h"

#include "base/log.h"
#include "base/strings.h"
#include "parse/parsetree.h"

namespace quenzo {
namespace {

using testing::E;
using testing::S;
using testing::T;

// Supplies the XML declaration, so that the tests need to write only the tree.
ParseTree from_xml(std::string_view body) {
    ParseTree tree;
    tree.fromstring(std::string("<?xml version='1.0' encoding='utf-8'?>\n") + std::string(body));
    return tree;
}

// Cuts off the declaration line. Only the first newline counts, since the tree may hold more;
// without one, npos + 1 wraps to 0 and the whole text is returned.
std::string body_xml(const ParseTree& tree) {
    std::string xml = tree.tostring();
    return xml.substr(xml.find('\n') + 1);
}

// An attribute without a value is left out of the XML. Quotes are escaped in attributes but not in
// text, and a newline in an attribute is written as &#10;, because an XML reader would otherwise
// turn it into a space.
TEST(ParseTreeXml, RoundTripAndTextAttributes) {
    ParseTreeBuilder builder;
    builder.start(FORMATTEDTEXT);
    builder.append(HEADING, Attributes{{"level", 1}}, "Head & <title>\n");
    builder.text("\n");
    builder.start(PARAGRAPH);
    builder.text("a \"quoted\" ");
    builder.append(LINK, Attributes{{"href", "x\"y\nz"}, {"type", Value()}}, "link");
    builder.text("\n");
    builder.end(PARAGRAPH);
    builder.append(LINE);
    builder.end(FORMATTEDTEXT);
    ParseTree tree = builder.get_parsetree();

    std::string xml = tree.tostring();
    EXPECT_EQ(xml,
              "<?xml version='1.0' encoding='utf-8'?>\n"
              "<quenzo-tree><h level=\"1\">Head &amp; &lt;title&gt;\n</h>\n"
              "<p>a \"quoted\" <link href=\"x&quot;y&#10;z\">link</link>\n</p><line /></quenzo-tree>");

    ParseTree back;
    back.fromstring(xml);
    // Numbers come back as text; everything else is unchanged.
    EXPECT_EQ(back.root()->children[0].attrib.get("level"), Value("1"));
    EXPECT_EQ(back.root()->children[1].children[0].get("href"), "x\"y\nz");
    EXPECT_EQ(back.tostring(), xml);
    EXPECT_EQ(back.root()->children[0].tail, "\n");

    EXPECT_THROW(back.fromstring("<a><b></a>"), ParseTreeXmlError);
    EXPECT_EQ(back.tostring(), xml);  // a failed read leaves the tree alone
}

// Whitespace alone is no content, but an element without any text, such as a line, is.
TEST(ParseTree, HasContent) {
    EXPECT_FALSE(ParseTree().hascontent());
    EXPECT_FALSE(from_xml("<quenzo-tree> \n\t</quenzo-tree>").hascontent());
    EXPECT_TRUE(from_xml("<quenzo-tree>x</quenzo-tree>").hascontent());
    EXPECT_TRUE(from_xml("<quenzo-tree><line /></quenzo-tree>").hascontent());
}

// The token stream closes the paragraph before the list starts, and the empty rest after the list
// does not open a new one. Text is cut after each newline, so "b\nc\n" gives two tokens.
TEST(ParseTree, IterTokensMovesListsOutOfParagraphs) {
    ParseTree tree = from_xml("<quenzo-tree><p>a\n<ul><li bullet=\"*\">b\nc\n</li></ul></p></quenzo-tree>");
    EXPECT_EQ(tree.iter_tokens(),
              (TokenList{S("quenzo-tree", Attributes{}), S("p", Attributes{}), T("a\n"), E("p"),
                         S("ul", Attributes{}), S("li", Attributes{{"bullet", "*"}}), T("b\n"), T("c\n"),
                         E("li"), E("ul"), E("quenzo-tree")}));
    // The rebuilt tree must give the same XML again, although its tokens have the list after the
    // paragraph and not within it.
    ParseTree again = ParseTree::new_from_tokens(tree.iter_tokens());
    EXPECT_EQ(again.tostring(), tree.tostring());
}

// Tokens without a root element get one; an empty token list is refused by an assertion.
TEST(ParseTree, NewFromTokensWrapsInRoot) {
    ParseTree tree = ParseTree::new_from_tokens({S("strong"), T("x"), E("strong")});
    EXPECT_EQ(body_xml(tree), "<quenzo-tree><strong>x</strong></quenzo-tree>");
    EXPECT_THROW(ParseTree::new_from_tokens({}), AssertionError);
}

// A heading counts only when nothing but whitespace stands before it. Its text is joined across
// inline styles and trimmed, and asking with level 4 does not find the level 3 heading.
TEST(ParseTree, HeadingText) {
    EXPECT_EQ(from_xml("<quenzo-tree>intro\n<h level=\"1\">H</h></quenzo-tree>").get_heading_text(), "");
    ParseTree tree = from_xml("<quenzo-tree>\n\n<h level=\"3\"> Foo <strong>bar</strong>\n</h>x</quenzo-tree>");
    EXPECT_EQ(tree.get_heading_text(), "Foo bar");
    EXPECT_EQ(tree.get_heading_level(), 3);
    EXPECT_EQ(tree.get_heading_text(4), "");

    ParseTree styled =
        from_xml("<quenzo-tree><h level=\"1\">Foo <strong>bar</strong> <emphasis>baz</emphasis>\n</h>x\n</quenzo-tree>");
    // The whole content of the heading is replaced, styles included, while its level and the text
    // after it stay.
    styled.set_heading_text("New");
    EXPECT_EQ(body_xml(styled), "<quenzo-tree><h level=\"1\">New\n</h>x\n</quenzo-tree>");

    ParseTree plain = from_xml("<quenzo-tree>abc\n</quenzo-tree>");
    // Without a heading, a level 1 heading is put in front, with the new text trimmed at its end
    // and an empty line before the old text.
    plain.set_heading_text("Title  ");
    EXPECT_EQ(body_xml(plain), "<quenzo-tree><h level=\"1\">Title\n</h>\nabc\n</quenzo-tree>");
}

// Levels are closed up so that none is skipped: 2, 4, 4, 3, 1 becomes 1, 2, 2, 2, 1. The 3 lies
// below the first heading just as the 4s do, so it shares their level. The offset is added
// afterwards and the result capped: with offset 1 and maximum 2, the 2s would become 3 and are
// held at 2.
TEST(ParseTree, CleanupHeadings) {
    auto levels_after = [](int offset, int max) {
        ParseTree tree = from_xml(
            "<quenzo-tree><h level=\"2\">a</h><h level=\"4\">b</h><h level=\"4\">c</h>"
            "<h level=\"3\">d</h><h level=\"1\">e</h></quenzo-tree>");
        tree.cleanup_headings(offset, max);
        std::vector<long long> levels;
        for (const auto& h : tree.root()->children) levels.push_back(attrib_int(h.attrib, "level"));
        return levels;
    };
    EXPECT_EQ(levels_after(0, 6), (std::vector<long long>{1, 2, 2, 2, 1}));
    EXPECT_EQ(levels_after(1, 2), (std::vector<long long>{2, 2, 2, 2, 2}));
}

TEST(HeadingToAnchor, Table) {
    // The string literals are split after the hex escapes because letters such as b and e are hex
    // digits and would be read as part of the escape. Each inner space gives its own dash, so two
    // spaces give two.
    const std::pair<const char*, const char*> cases[] = {
        {"Heading One!", "heading-one"},
        {"  Hello  World ", "hello--world"},
        {"\xC3\x9C" "ber Stra\xC3\x9F" "e", "\xC3\xBC" "ber-stra\xC3\x9F" "e"},
        {"a_b-c.d", "a_b-cd"},
        {"", ""},
    };
    for (const auto& [name, anchor] : cases) EXPECT_EQ(heading_to_anchor(name), anchor) << name;
}

// Links come first and linked images after them, so "Bar" is last although it stands earlier in
// the page. Web addresses and images without a link are left out. A tag used twice is named once,
// at its first place.
TEST(ParseTree, PageLinkTextsAndTags) {
    ParseTree tree = from_xml(
        "<quenzo-tree><p><link href=\"Foo#a\">x</link><img src=\"i.png\" href=\"Bar\" />"
        "<link href=\"http://x.org\">y</link><img src=\"j.png\" /><link href=\"#top\">t</link>"
        "<tag name=\"a\">@a</tag><tag name=\"b\">@b</tag><tag name=\"a\">@a</tag></p></quenzo-tree>");
    EXPECT_EQ(tree.iter_page_link_texts(), (std::vector<std::string>{"Foo#a", "#top", "Bar"}));
    EXPECT_EQ(tree.iter_tag_names(), (std::vector<std::string>{"a", "b"}));
}

// The text at the start of the added tree has no element of its own, so it joins the tail of the
// last child. When the root has no children it becomes the root's text instead.
TEST(ParseTree, ExtendAppendsTextToLastTail) {
    ParseTree tree = from_xml("<quenzo-tree><p>a\n</p></quenzo-tree>");
    tree += from_xml("<quenzo-tree>x\n<p>b\n</p></quenzo-tree>");
    EXPECT_EQ(body_xml(tree), "<quenzo-tree><p>a\n</p>x\n<p>b\n</p></quenzo-tree>");
    ParseTree empty_root = from_xml("<quenzo-tree />");
    empty_root.extend(from_xml("<quenzo-tree>y</quenzo-tree>"));
    EXPECT_EQ(empty_root.root()->text, "y");
}

// A label is changed along with its address only when the two are equal; another label stays, and
// so does a link to a page.
TEST(ParseTree, UrlsAreEncodedWithTheirLabels) {
    ParseTree tree = from_xml(
        "<quenzo-tree><link href=\"http://x.org/a b\">http://x.org/a b</link>"
        "<link href=\"www.x.org/\xC3\xBC\">label</link><link href=\"Page b\">Page b</link></quenzo-tree>");
    tree.encode_urls();
    // A reference into the tree, so after decode_urls the same name shows the decoded values.
    const auto& links = tree.root()->children;
    EXPECT_EQ(links[0].get("href"), "http://x.org/a%20b");
    EXPECT_EQ(links[0].text, "http://x.org/a%20b");
    EXPECT_EQ(links[1].get("href"), "www.x.org/%C3%BC");
    EXPECT_EQ(links[1].text, "label");
    EXPECT_EQ(links[2].get("href"), "Page b");
    tree.decode_urls();
    EXPECT_EQ(links[0].text, "http://x.org/a b");
}

// Each piece of text is searched by itself. Joined up, "aa" and the "a " of the paragraph would
// form one run and the expression would match twice; apart, it matches three times. Plain matches
// do not overlap, so "aaa" holds "aa" once.
TEST(ParseTree, CountAndEndsWithNewline) {
    ParseTree tree = from_xml("<quenzo-tree>aa<p>a <strong>aaa</strong>b\n</p>x</quenzo-tree>");
    EXPECT_EQ(tree.count("a"), 6u);
    EXPECT_EQ(tree.count("aa"), 2u);
    EXPECT_EQ(tree.countre(Regex("a+")), 3u);
    EXPECT_FALSE(tree.get_ends_with_newline());
    EXPECT_TRUE(from_xml("<quenzo-tree><p>a\n</p></quenzo-tree>").get_ends_with_newline());
    // A heading counts as ending the line even when its text has no newline; an empty tree does
    // not.
    EXPECT_TRUE(from_xml("<quenzo-tree><h level=\"1\">a</h></quenzo-tree>").get_ends_with_newline());
    EXPECT_FALSE(ParseTree().get_ends_with_newline());
}

// The content of a found element leaves out its own start and end. The nested strong is part of
// the outer one's content and not listed separately, so three such elements give two results.
TEST(ParseTree, FindAndSubstituteElements) {
    ParseTree tree = from_xml(
        "<quenzo-tree page=\"A\"><p>x <strong>a<strong>b</strong></strong> y <strong>c</strong>\n</p></quenzo-tree>");
    auto found = tree.find_element("strong");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->content, (TokenList{T("a"), S("strong", Attributes{}), T("b"), E("strong")}));
    EXPECT_EQ(tree.iter_elements("strong").size(), 2u);
    EXPECT_FALSE(tree.find_element("table"));

    int calls = 0;
    // Returning monostate removes the element with all it contains, but the text around it stays,
    // which leaves the two spaces between x and y. Returning an element puts it in the place of
    // the old one. The callback runs for the outer strong and then the last one, not for the
    // nested one.
    ParseTree changed = tree.substitute_elements({"strong"}, [&](TokenListElement element) -> ParseTree::Substitute {
        if (++calls == 1) return std::monostate{};
        element.tag = "emphasis";
        return element;
    });
    EXPECT_EQ(body_xml(changed), "<quenzo-tree page=\"A\"><p>x  y <emphasis>c</emphasis>\n</p></quenzo-tree>");
}

// Blank text before the heading and between heading and body is dropped. With false as the second
// argument the heading loses its element and its newline, leaving bare text.
TEST(SplitHeading, HeadingAndBody) {
    auto [head, body] = split_heading_from_parsetree(
        from_xml("<quenzo-tree>\n<h level=\"1\">Title\n</h>\n<p>text\n</p></quenzo-tree>"));
    ASSERT_TRUE(head && body);
    EXPECT_EQ(body_xml(*head), "<quenzo-tree><h level=\"1\">Title\n</h></quenzo-tree>");
    EXPECT_EQ(body_xml(*body), "<quenzo-tree><p>text\n</p></quenzo-tree>");

    auto [only_head, no_body] =
        split_heading_from_parsetree(from_xml("<quenzo-tree><h level=\"2\">T\n</h></quenzo-tree>"), false);
    ASSERT_TRUE(only_head);
    EXPECT_FALSE(no_body);
    EXPECT_EQ(body_xml(*only_head), "<quenzo-tree>T</quenzo-tree>");

    // An empty tree gives neither part, while a tree without a heading goes to the body as a
    // whole.
    auto [none1, none2] = split_heading_from_parsetree(ParseTree());
    EXPECT_FALSE(none1);
    EXPECT_FALSE(none2);

    auto [no_head, all_body] = split_heading_from_parsetree(from_xml("<quenzo-tree>x\n</quenzo-tree>"));
    EXPECT_FALSE(no_head);
    ASSERT_TRUE(all_body);
    EXPECT_EQ(all_body->root()->text, "x\n");
}

// An end must name the element opened last. The warning is about a block that starts right after
// text without a newline; a paragraph after an object is exempt, though the object's data has no
// newline either, so just one message is expected.
TEST(ParseTreeBuilder, ChecksNestingAndWarnsOnMissingNewline) {
    ParseTreeBuilder builder;
    builder.start(FORMATTEDTEXT);
    builder.start(PARAGRAPH);
    EXPECT_THROW(builder.end(HEADING), AssertionError);

    LogCapture capture;
    ParseTreeBuilder warned;
    warned.start(FORMATTEDTEXT);
    warned.text("no newline");
    warned.append(HEADING, Attributes{{"level", 1}}, "H\n");
    warned.append(OBJECT, Attributes{{"type", "x"}}, "data");
    warned.append(PARAGRAPH, std::nullopt, "after object\n");
    warned.end(FORMATTEDTEXT);
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"Missing \"\\n\" before new block (h)"}));
    EXPECT_EQ(warned.get_parsetree().root()->children.size(), 3u);
}

TEST(ParseTreeBuilder, TextTailsAndBuildersOneAfterAndInsideAnother) {
    // Builders reuse the working storage of earlier ones; a builder that
    // works while another is open must not disturb it.
    auto build = [](ParseTreeBuilder& builder, const std::string& word, const std::function<void()>& inside) {
        builder.start(FORMATTEDTEXT);
        builder.start(PARAGRAPH);
        builder.text("a ");
        builder.start(STRONG);
        builder.text(word);
        // Runs while the outer builder has elements open and text just added, the moment when a
        // second builder could disturb it.
        inside();
        builder.end(STRONG);
        builder.text(" b");
        builder.append(TAG, Attributes{{"name", "t"}}, "@t");
        builder.text("\n");
        builder.end(PARAGRAPH);
        builder.end(FORMATTEDTEXT);
        return builder.get_parsetree().tostring();
    };
    const std::string expected =
        "<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree><p>a <strong>%s</strong> b<tag name=\"t\">@t</tag>\n</p></quenzo-tree>";
    // In the second round the builders of the first are gone, so storage they left behind is put
    // to use again and must carry nothing over.
    for (int round = 0; round < 2; ++round) {
        ParseTreeBuilder outer;
        std::string inner_tree;
        std::string outer_tree = build(outer, "x", [&] {
            ParseTreeBuilder inner;
            inner_tree = build(inner, "y", [] {});
        });
        EXPECT_EQ(outer_tree, format(expected, "x"));
        EXPECT_EQ(inner_tree, format(expected, "y"));
    }
}

// Spaces at the edges of a style move outside it, through both levels when styles are nested. A
// style holding only spaces leaves just the spaces, a link without content vanishes, and
// "_ignore_" leaves no element. The four spaces in the result are one after "bold", two from the
// emphasis and one before "in".
TEST(BackwardParseTreeBuilderWithCleanup, MovesWhitespaceOutOfStylesAndDropsEmptyElements) {
    BackwardParseTreeBuilderWithCleanup builder;
    builder.start(FORMATTEDTEXT);
    builder.start("_ignore_");
    builder.start(STRONG);
    builder.data(" bold ");
    builder.end(STRONG);
    builder.end("_ignore_");
    builder.start(EMPHASIS);
    builder.data("  ");
    builder.end(EMPHASIS);
    builder.start(LINK, Attributes{{"href", "x"}});
    builder.end(LINK);
    builder.start(STRONG);
    builder.start(EMPHASIS);
    builder.data(" in ");
    builder.end(EMPHASIS);
    builder.end(STRONG);
    builder.data("a\nb");
    builder.end(FORMATTEDTEXT);
    ParseTree tree(builder.close());
    EXPECT_EQ(body_xml(tree),
              "<quenzo-tree> <strong>bold</strong>    <strong><emphasis>in</emphasis></strong> a\nb</quenzo-tree>");
}

}  // namespace
}  // namespace quenzo
