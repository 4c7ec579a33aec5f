/*
 * Checks token lists on their whole way through the parser helpers: builder calls become tokens, a
 * buffer in front of the builder holds text back, and lists are converted between their two nested
 * forms and replayed. Further tests take iterators through nested tags, turn tokens into plain
 * text and lines, and send a list to XML and back. Expected values are written as literal token
 * lists, so the order, the number and the line ends of tokens all count in a comparison.
 */
#include <gtest/gtest.h>

#include "parse/token_helpers.h"

#include "parse/simplexml.h"
#include "parse/text_cleanup.h"
#include "parse/tokens.h"

namespace quenzo {
namespace {

using testing::E;
using testing::S;
using testing::T;

TEST(TokenBuilder, CutsTextIntoLinesAndKeepsEmptyText) {
    TokenBuilder builder;
    builder.start("p");
    // A cut comes after each line end and the line end stays in its token. "a\nb\n" gives two
    // tokens and no empty third one, while the explicit empty text below does give T("").
    builder.text("a\nb\n");
    builder.text("");
    builder.text("c\rd");  // no newline: one token
    builder.text("e\r\nf\u2028g");
    // Empty content in append() gives no text token, unlike text(""): only S("code") and E("code")
    // follow.
    builder.append("code", std::nullopt, "");
    builder.end("p");
    EXPECT_EQ(builder.raw_tokens(),
              (TokenList{S("p"), T("a\n"), T("b\n"), T(""), T("c\rd"), T("e\r\n"), T("f\u2028"),
                         T("g"), S("code"), E("code"), E("p")}));
}

TEST(BuilderTextBuffer, HoldsTextUntilNextElementCall) {
    TokenBuilder target;
    BuilderTextBuffer buffer(target);
    buffer.start("p");
    buffer.text("a");
    buffer.text("b");
    EXPECT_EQ(buffer.get_text(), "ab");
    // Only S("p") has reached the target; "a" and "b" are still joined in the buffer.
    EXPECT_EQ(target.raw_tokens().size(), 1u);
    buffer.set_text("x");
    // The element call first flushes the held text, so T("x"), which replaced "ab", lands before
    // S("strong").
    buffer.append("strong", std::nullopt, "y");
    buffer.text("dropped");
    // Cleared before end("p") could flush it, so "dropped" leaves no token, not even an empty one.
    buffer.clear_text();
    buffer.end("p");
    EXPECT_EQ(target.raw_tokens(), (TokenList{S("p"), T("x"), S("strong"), T("y"), E("strong"), E("p")}));
}

// One list structure in both forms. In tree_form a list sits inside its paragraph and a sub-list
// follows the E("li") of the item it belongs to. In token_form lists stand outside paragraphs,
// which are split around them or vanish if they held nothing else, and the sub-list lies inside
// that item, before its E("li").
struct ListFormCase {
    const char* name;
    TokenList tree_form;
    TokenList token_form;
};

TEST(TopLevelLists, ConvertsBothWays) {
    const ListFormCase cases[] = {
        {"paragraph holding only a list",
         {S("quenzo-tree"), S("p"), S("ul"), S("li"), T("a\n"), E("li"), E("ul"), E("p"), E("quenzo-tree")},
         {S("quenzo-tree"), S("ul"), S("li"), T("a\n"), E("li"), E("ul"), E("quenzo-tree")}},
        {"text, list, text",
         {S("quenzo-tree"), S("p"), T("x\n"), S("ol", Attributes{{"start", "3"}}), S("li"), T("a\n"),
          E("li"), E("ol"), T("y\n"), E("p"), E("quenzo-tree")},
         {S("quenzo-tree"), S("p"), T("x\n"), E("p"), S("ol", Attributes{{"start", "3"}}), S("li"),
          T("a\n"), E("li"), E("ol"), S("p"), T("y\n"), E("p"), E("quenzo-tree")}},
        {"item with a sub-list",
         {S("p"), S("ul"), S("li"), T("a\n"), E("li"), S("ul"), S("li"), T("b\n"), E("li"), E("ul"),
          S("li"), T("c\n"), E("li"), E("ul"), E("p")},
         {S("ul"), S("li"), T("a\n"), S("ul"), S("li"), T("b\n"), E("li"), E("ul"), E("li"), S("li"),
          T("c\n"), E("li"), E("ul")}},
        {"two lists in a row and a sub-sub-list",
         {S("p"), S("ul"), S("li"), T("a\n"), E("li"), S("ol"), S("li"), T("b\n"), E("li"), S("ul"),
          S("li"), T("c\n"), E("li"), E("ul"), E("ol"), E("ul"), S("ol"), S("li"), T("d\n"), E("li"),
          E("ol"), E("p")},
         {S("ul"), S("li"), T("a\n"), S("ol"), S("li"), T("b\n"), S("ul"), S("li"), T("c\n"), E("li"),
          E("ul"), E("li"), E("ol"), E("li"), E("ul"), S("ol"), S("li"), T("d\n"), E("li"), E("ol")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(topLevelLists(c.tree_form), c.token_form) << c.name << ": "
                                                          << to_string(topLevelLists(c.tree_form));
        // Going back must rejoin what was split: in "text, list, text" the paragraphs around the
        // list become one again, with the list between "x\n" and "y\n".
        EXPECT_EQ(reverseTopLevelLists(c.token_form), c.tree_form)
            << c.name << ": " << to_string(reverseTopLevelLists(c.token_form));
    }
}

TEST(TopLevelLists, RejectsMalformedLists) {
    // A list needs at least one item.
    EXPECT_THROW(topLevelLists({S("ul"), E("ul")}), AssertionError);
    // A sub-list with no item before it has no item to move into.
    EXPECT_THROW(topLevelLists({S("p"), S("ul"), S("ul"), E("ul"), E("ul"), E("p")}), AssertionError);
    // The tokens run out while the item is open, which has its own error type.
    EXPECT_THROW(topLevelLists({S("p"), S("ul"), S("li")}), EndOfTokenListError);
    // E("ol") arrives while the outer "ul" and its item are still open.
    EXPECT_THROW(reverseTopLevelLists({S("ul"), S("li"), S("ul"), E("ul"), E("ol")}), AssertionError);
}

TEST(TokenParser, ReplaysTokenFormAsTreeForm) {
    TokenBuilder tree;
    tree.start("p");
    tree.text("x\n");
    tree.start("ul");
    tree.append("li", std::nullopt, "a\n");
    tree.end("ul");
    tree.end("p");
    TokenBuilder replay;
    // The parser turns tokens() back into builder calls, so the second builder must end up with
    // the raw tokens of the first, the list again inside the paragraph.
    TokenParser(replay).parse(tree.tokens());
    EXPECT_EQ(replay.raw_tokens(), tree.raw_tokens());
}

TEST(TokenFunctions, CollectAndSkipCountNesting) {
    const TokenList tokens{T("a\n"), S("strong"), T("b\n"), E("strong"), E("strong"), T("rest")};
    TokenIter it = tokens.begin();
    // The inner S("strong") raises the depth, so the first end token closes that one and is
    // collected. The second ends the search: it is consumed but not returned, which leaves the
    // iterator on "rest".
    EXPECT_EQ(collect_until_end_token(it, tokens.end(), "strong"),
              (TokenList{T("a\n"), S("strong"), T("b\n"), E("strong")}));
    EXPECT_EQ(*it, T("rest"));

    it = tokens.begin();
    EXPECT_EQ(skip_to_end_token(it, tokens.end(), "strong"), 2);
    EXPECT_EQ(*it, T("rest"));

    const TokenList open{S("x"), T("a")};
    // Starts behind S("x"), since the search expects the opening token to be consumed already.
    it = open.begin() + 1;
    try {
        collect_until_end_token(it, open.end(), "x");
        FAIL() << "expected EndOfTokenListError";
    } catch (const EndOfTokenListError& e) {
        EXPECT_STREQ(e.what(), "Did not find \"x\" closing tag");
    }
}

TEST(TokenFunctions, FilterTextAndLines) {
    const TokenList tokens{S("p"), T("a "), S("tag"), S("tag"), T("@x"), E("tag"), E("tag"), T("b\n"),
                           T("c"), E("p")};
    // The nested "tag" goes as a whole, with its text. The neighbours "a " and "b\n" stay separate
    // tokens.
    EXPECT_EQ(filter_token(tokens, "tag"), (TokenList{S("p"), T("a "), T("b\n"), T("c"), E("p")}));
    EXPECT_THROW(filter_token({S("tag")}, "tag"), EndOfTokenListError);
    EXPECT_EQ(tokens_to_text(tokens), "a @xb\nc");
    // A line ends with the text token that holds its newline; what follows the last newline forms
    // a line of its own, even without one.
    auto lines = tokens_by_line(tokens);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].back(), T("b\n"));
    EXPECT_EQ(lines[1], (TokenList{T("c"), E("p")}));
}

TEST(TokenFunctions, TextOfTablesKeepsCellsAndRowsApart) {
    const TokenList table{S("table"), S("thead"), S("th"), T("Name"),  E("th"),    S("th"),   T("Value"),
                          E("th"),    E("thead"), S("trow"), S("td"),  T("garden"), E("td"), S("td"),
                          T("125"),   E("td"),    E("trow"), S("trow"), S("td"),   E("td"),  S("td"),
                          T("x"),     E("td"),    E("trow"), E("table")};
    // Cells are joined by a space and each row ends in a newline. The empty first cell of the last
    // row still counts, hence the leading space in " x".
    EXPECT_EQ(tokens_to_text(table), "Name Value\ngarden 125\n x\n");
    // Text before and after the table keeps its own line ends.
    TokenList page{T("Prices:\n")};
    page.insert(page.end(), table.begin(), table.end());
    page.push_back(T("end\n"));
    EXPECT_EQ(tokens_to_text(page), "Prices:\nName Value\ngarden 125\n x\nend\n");
}

TEST(SimpleXml, SortedAttributesAndTypedReadBack) {
    const TokenList tokens{S("quenzo-tree"),
                           S("h", Attributes{{"level", 2}, {"href", Value()}}),
                           T("a < b & \"c\""),
                           E("h"),
                           S("link", Attributes{{"href", "x\"y'z"}}),
                           T("l"),
                           E("link"),
                           S("img", Attributes{{"src", "a.png"}}),
                           S("li", Attributes{{"indent", 1}, {"bullet", "*"}}),
                           E("li"),
                           S("p"),
                           E("p"),
                           E("quenzo-tree")};
    // Keys come out sorted, so href precedes level although it was given second. Quotes are
    // escaped in attributes but not in text. Naming "img" as a tag without end token lets it be
    // written self-closing; the empty "li" and "p" keep both tags.
    std::string xml = simple_token_to_xml_dumper(tokens, {"img"});
    EXPECT_EQ(xml,
              "<quenzo-tree><h href=\"None\" level=\"2\">a &lt; b &amp; \"c\"</h>"
              "<link href=\"x&quot;y&apos;z\">l</link><img src=\"a.png\" />"
              "<li bullet=\"*\" indent=\"1\"></li><p></p></quenzo-tree>");

    TokenList back = simple_xml_to_token_parser(xml);
    ASSERT_EQ(back.size(), tokens.size() + 1);  // the image gets its end token
    // XML holds only strings, so the reader restores the types: "2" becomes an integer and "None"
    // becomes null.
    EXPECT_EQ(back[1].attrib->get("level"), Value(2));
    EXPECT_TRUE(back[1].attrib->get("href").is_null());
    EXPECT_EQ(back[2], T("a < b & \"c\""));
    EXPECT_EQ(back[4].attrib->get("href"), Value("x\"y'z"));
    EXPECT_EQ(back[7], S("img", Attributes{{"src", "a.png"}}));
    EXPECT_EQ(back[8], E("img"));
    EXPECT_EQ(back[9].attrib->get("indent"), Value(1));
    // Behind the image each index is one higher than in the input, so 11 is the "p". A tag without
    // attributes reads back with no attribute set at all, not an empty one.
    EXPECT_FALSE(back[11].attrib.has_value());
}

TEST(SimpleXml, NestingFaults) {
    EXPECT_THROW(simple_token_to_xml_dumper({S("a"), E("b")}), AssertionError);
    EXPECT_THROW(simple_xml_to_token_parser("<a></b>"), AssertionError);
    // Here "b" is closed properly, but the input ends with "a" open.
    EXPECT_THROW(simple_xml_to_token_parser("<a><b></b>"), AssertionError);
    EXPECT_THROW(simple_xml_to_token_parser("</a>"), AssertionError);
}

TEST(TextCleanup, SpacesToTabsAndUnicodeWhitespace) {
    const std::pair<const char*, const char*> cases[] = {
        {"      x\n", "\t  x\n"},
        {"\t        x", "\t\t\tx"},
        {"  \tx", "  \tx"},
        {"   x\n    y\nz    \n", "   x\n\ty\nz    \n"},
        {"", ""},
    };
    // Four spaces make a tab, counted only in the indent of each line: six spaces give one tab and
    // two spaces, and those behind "z" stay. Two spaces before a tab are too few and stay as well.
    for (const auto& [in, out] : cases) EXPECT_EQ(convert_space_to_tab(in), out) << in;
    EXPECT_EQ(convert_space_to_tab("  x", 2), "\tx");
    // The line separator becomes a newline, the paragraph separator only a space.
    EXPECT_EQ(fix_unicode_whitespace("a\u2028b\u2029c"), "a\nb c");
}

}  // namespace
}  // namespace quenzo
