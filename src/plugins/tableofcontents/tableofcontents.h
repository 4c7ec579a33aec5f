#pragma once
// The table-of-contents plugin (key "tableofcontents"): the headings of the
// page in the editor as a tree, in a side-pane tab or floating over the
// page. This half is what the command line knows of the plugin (its entry
// and preferences) and the outline itself: how flat heading lines nest and
// which level a heading gets when its branch of the tree is promoted or
// demoted. The editor's part lives in gui/.

#include <optional>
#include <string>
#include <vector>

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* TABLEOFCONTENTS_PLUGIN_KEY = "tableofcontents";

// Horizontal lines enter the outline as entries of this level, so they
// close open sections of level 2 and deeper.
inline constexpr int LINE_LEVEL = 2;
// What a horizontal line shows as: four box-drawing lines.
inline constexpr const char* LINE_TEXT = "\u2500\u2500\u2500\u2500";

PluginDescriptor tableofcontents_plugin_descriptor();

// A heading of a page (or a horizontal line), with the headings it holds.
struct HeadingNode {
    int level = 1;
    std::string text;
    // The line of the page buffer.
    int line = 0;
    std::vector<HeadingNode> children;

    bool operator==(const HeadingNode&) const = default;
};

// Nests headings given in page order: each one goes under the closest
// heading before it with a lower level. The result is a forest.
std::vector<HeadingNode> nest_headings(const std::vector<HeadingNode>& flat);

// The level a heading at `depth` in the tree (1 at the top) gets when its
// branch is promoted or demoted. A page title left out of the tree counts
// as a level, so the tree's depth is one less than the level there.
// nullopt where the level would leave 1 to 6: toggling the format of a
// level a heading has already takes the heading away.
std::optional<int> relevelled_heading(int depth, bool promote, bool hidden_title);

}  // namespace quenzo
