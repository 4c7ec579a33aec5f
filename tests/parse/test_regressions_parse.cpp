// Faults found by fuzzing the parse module, each kept with the input that
// showed it.

#include <gtest/gtest.h>

#include <string>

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
    ParseTree copy = tree.copy();
    ASSERT_EQ(copy.root()->children.size(), 2u);
    EXPECT_EQ(copy.root()->children[0].text, "xy\n");
    EXPECT_EQ(copy.root()->children[1].text, "b");
}

TEST(ParseTreeXmlRegression, XmlHoldingNulIsRefusedNotCut) {
    ParseTree tree;
    EXPECT_THROW(tree.fromstring(std::string("<quenzo-tree>a\0b</quenzo-tree>", 30)), ParseTreeXmlError);
    EXPECT_THROW(tree.fromstring(std::string("<quenzo-tree a=\"\0\">b</quenzo-tree>", 34)), ParseTreeXmlError);
}

}  // namespace
}  // namespace quenzo
