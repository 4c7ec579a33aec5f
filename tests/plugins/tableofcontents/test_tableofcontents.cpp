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
    struct Case {
        int depth;
        bool promote, hidden_title;
        std::optional<int> level;
    };
    const Case cases[] = {
        {2, true, true, 2},  // hidden title: depth 2 is level 3 now
        {3, true, true, 3},
        {2, true, false, 1},
        {1, false, true, 3},
        {1, false, false, 2},
        {5, false, false, 6},
        // Out of 1 to 6 the heading cannot go: clamped, the level would be
        // the one it has, and the format toggle would take it away.
        {5, false, true, std::nullopt},
        {6, false, false, std::nullopt},
        {1, true, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relevelled_heading(c.depth, c.promote, c.hidden_title), c.level)
            << c.depth << " " << c.promote << " " << c.hidden_title;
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
