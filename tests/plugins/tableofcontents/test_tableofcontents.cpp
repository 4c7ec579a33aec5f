// The outline of the table of contents: how heading lines nest, how
// horizontal lines sit among them, and the levels that promote and demote
// give.

#include <gtest/gtest.h>

#include <vector>

#include "plugins/builtin/builtin.h"
#include "plugins/tableofcontents/tableofcontents.h"

namespace quenzo {
namespace {

HeadingNode node(int level, const std::string& text, int line, std::vector<HeadingNode> children = {}) {
    return HeadingNode{level, text, line, std::move(children)};
}

TEST(TableOfContentsOutline, HeadingsNestUnderTheClosestLowerLevel) {
    struct Case {
        const char* what;
        std::vector<HeadingNode> flat;
        std::vector<HeadingNode> nested;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"title with sections",
         {node(1, "T", 0), node(2, "A", 2), node(3, "A1", 4), node(2, "B", 6)},
         {node(1, "T", 0, {node(2, "A", 2, {node(3, "A1", 4)}), node(2, "B", 6)})}},
        {"two titles", {node(1, "T", 0), node(1, "U", 3)}, {node(1, "T", 0), node(1, "U", 3)}},
        {"a skipped level still nests", {node(2, "A", 0), node(5, "deep", 1), node(3, "mid", 2)},
         {node(2, "A", 0, {node(5, "deep", 1), node(3, "mid", 2)})}},
        {"a line closes level 2 and holds what follows",
         {node(2, "A", 0), node(3, "A1", 1), node(LINE_LEVEL, LINE_TEXT, 2), node(3, "B1", 3), node(2, "C", 4)},
         {node(2, "A", 0, {node(3, "A1", 1)}), node(2, LINE_TEXT, 2, {node(3, "B1", 3)}), node(2, "C", 4)}},
        {"starting deep", {node(4, "d", 0), node(2, "A", 1)}, {node(4, "d", 0), node(2, "A", 1)}},
    };
    for (const Case& c : cases) EXPECT_EQ(nest_headings(c.flat), c.nested) << c.what;
}

TEST(TableOfContentsOutline, RelevelledHeadingsFollowTheDepthWithinOneToSix) {
    // depth, promote, show_h1 -> level
    EXPECT_EQ(relevelled_heading(2, true, false), 2);  // hidden title: depth 2 is level 3 now
    EXPECT_EQ(relevelled_heading(3, true, false), 3);
    EXPECT_EQ(relevelled_heading(2, true, true), 1);
    EXPECT_EQ(relevelled_heading(1, false, false), 3);
    EXPECT_EQ(relevelled_heading(1, false, true), 2);
    EXPECT_EQ(relevelled_heading(5, false, false), 6) << "never above 6";
    EXPECT_EQ(relevelled_heading(6, false, true), 6);
}

TEST(TableOfContentsOutline, PluginEntry) {
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get(TABLEOFCONTENTS_PLUGIN_KEY);
    EXPECT_EQ(d.config_key, "ToCPlugin");
    EXPECT_EQ(d.info.name, "Table of Contents");
    std::vector<std::string> keys;
    for (const PreferenceRow& row : d.preferences) keys.push_back(row.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"pane", "floating", "show_h1", "include_hr", "fontsize"}));
}

}  // namespace
}  // namespace quenzo
