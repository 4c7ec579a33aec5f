/*
 * Describes the plugin and its preference defaults, and holds the outline arithmetic. Nesting
 * builds a forest in one pass with a stack of open headings; relevelling works from tree depth
 * alone, so neither needs a page buffer or a widget.
 */
#include "plugins/tableofcontents/tableofcontents.h"

#include <algorithm>

#include "base/i18n.h"
#include "pluginframework/panes.h"

namespace quenzo {

PluginDescriptor tableofcontents_plugin_descriptor() {
    PluginDescriptor d;
    d.key = TABLEOFCONTENTS_PLUGIN_KEY;
    d.config_key = "ToCPlugin";
    d.info = PluginInfo{tr("Table of Contents"),
                        tr("This plugin adds an extra widget showing a table of\n"
                           "contents for the current page.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Table Of Contents"};
    d.preferences = {
        {"pane", "choice", tr("Position in the window"), Value(LEFT_PANE), ConfigCheck::choices(PANE_POSITIONS())},
        {"floating", "bool", tr("Show ToC as floating widget instead of in sidepane"), Value(true)},
        {"show_h1", "bool", tr("Show the page title heading in the ToC"), Value(false)},
        {"include_hr", "bool", tr("Include horizontal lines in the ToC"), Value(true)},
        {"fontsize", "int", tr("Set ToC fontsize"), Value(0), ConfigCheck::range(0, 24)},
    };
    return d;
}

std::vector<HeadingNode> nest_headings(const std::vector<HeadingNode>& flat) {
    HeadingNode root{0, {}, -1, {}};
    // Indexes of the open nodes below the root, outermost first; pointers
    // would not survive the vectors growing.
    std::vector<std::size_t> open;
    // Parallel to `open`: both are pushed and popped together, and the levels strictly increase
    // towards the back.
    std::vector<int> levels;
    for (const HeadingNode& heading : flat) {
        // An equal level closes too, making siblings. Levels 2, 4, 3 give one 2 holding both
        // others: the 3 closes the 4 but not the 2.
        while (!levels.empty() && levels.back() >= heading.level) {
            levels.pop_back();
            open.pop_back();
        }
        HeadingNode* parent = &root;
        for (std::size_t index : open) parent = &parent->children[index];
        HeadingNode node = heading;
        // Children in the input are dropped; order and level alone decide the nesting.
        node.children.clear();
        parent->children.push_back(std::move(node));
        open.push_back(parent->children.size() - 1);
        levels.push_back(heading.level);
    }
    return std::move(root.children);
}

std::optional<int> relevelled_heading(int depth, bool promote, bool hidden_title) {
    // With a hidden title, promoting depth 1 gives 1 + 1 - 1 = 1, still valid; demoting depth 5
    // gives 7, hence nullopt.
    const int level = depth + (hidden_title ? 1 : 0) + (promote ? -1 : 1);
    if (level < 1 || level > 6) return std::nullopt;
    return level;
}

}  // namespace quenzo
