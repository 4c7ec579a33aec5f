// Faults found by fuzzing the parse module, each kept with the input that
// showed it.

#include <gtest/gtest.h>

#include <string>

#include "parse/encode.h"
#include "parse/parsetree.h"

namespace quenzo {
namespace {

TEST(ParseTreeXmlRegression, NulInTextIsDroppedWhenWritten) {
    // A NUL made the markup reader stop reading without an error, so the
    // copy of a tree lost everything after it.
    ParseTree tree;
    tree.fromstring("<quenzo-tree><p>a</p>\n<p>b</p></quenzo-tree>");
    tree.root()->children[0].text = std::string("x\0y\n", 4);
    std::string xml = tree.tostring();
    EXPECT_EQ(xml.find('\0'), std::string::npos);
    ParseTree copy = ParseTree().fromstring(xml);
    ASSERT_EQ(copy.root()->children.size(), 2u);
    EXPECT_EQ(copy.root()->children[0].text, "xy\n");
    EXPECT_EQ(copy.root()->children[1].text, "b");
}

TEST(ParseTreeXmlRegression, ElementOfNulsOnlyWritesAsEmpty) {
    ParseTree tree;
    tree.fromstring("<quenzo-tree><p>a</p></quenzo-tree>");
    tree.root()->children[0].text = std::string("\0", 1);
    EXPECT_EQ(tree.tostring(), ParseTree().fromstring(tree.tostring()).tostring());
    EXPECT_NE(tree.tostring().find("<p />"), std::string::npos);
}

TEST(ParseTreeXmlRegression, CarriageReturnInTextSurvivesTheXmlForm) {
    ParseTree tree;
    tree.fromstring("<quenzo-tree><p>a</p></quenzo-tree>");
    tree.root()->children[0].text = "x\r.\r\n";
    tree.root()->children[0].tail = "\r";
    ParseTree copy = ParseTree().fromstring(tree.tostring());
    EXPECT_EQ(copy.root()->children[0].text, "x\r.\r\n");
    EXPECT_EQ(copy.root()->children[0].tail, "\r");
}

TEST(ParseTreeXmlRegression, CopyNeedsNoXmlName) {
    // Object parameters may have names no XML attribute may have; copying
    // such a tree once failed, since the copy went through the XML form.
    ParseTree tree;
    tree.fromstring("<quenzo-tree><object type=\"code\">x</object></quenzo-tree>");
    tree.root()->children[0].attrib.set("0lang", Value("c"));
    tree.meta.set("Creation-Date", "2024-01-02");
    ParseTree copy = tree.copy();
    EXPECT_EQ(copy.root()->children[0].get("0lang"), "c");
    EXPECT_TRUE(copy.meta.empty());
    EXPECT_THROW(ParseTree().fromstring(tree.tostring()), ParseTreeXmlError);
}

TEST(ParseTreeXmlRegression, XmlHoldingNulIsRefusedNotCut) {
    ParseTree tree;
    EXPECT_THROW(tree.fromstring(std::string("<quenzo-tree>a\0b</quenzo-tree>", 30)), ParseTreeXmlError);
    EXPECT_THROW(tree.fromstring(std::string("<quenzo-tree a=\"\0\">b</quenzo-tree>", 34)), ParseTreeXmlError);
}

TEST(UrlDecodeRegression, EncodedPercentStartsNoNewEscape) {
    // A "%" decoded from "%25" was read again as the start of an escape.
    struct Case {
        const char* text;
        const char* decoded;
    };
    const Case cases[] = {
        {"%25C3%25A9", "%C3%A9"},
        {"a%2599%C3%A9", "a%99\xC3\xA9"},
        {"%25p%2599%DC%8B", "%p%99\xDC\x8B"},
        // Still: non-UTF-8 escapes stay encoded while ASCII escapes decode.
        {"%41%FF%2541", "A%FF%41"},
    };
    for (const auto& c : cases)
        for (int mode : {URL_ENCODE_DATA, URL_ENCODE_PATH}) EXPECT_EQ(url_decode(c.text, mode), c.decoded) << c.text;
    for (const char* text : {"%C3%A9", "%p%99\xDC\x8B", "100%", "%%41", "%2"})
        for (int mode : {URL_ENCODE_DATA, URL_ENCODE_PATH})
            EXPECT_EQ(url_decode(url_encode(text, mode), mode), text) << text;
}

}  // namespace
}  // namespace quenzo
