// The order that sorting lines gives: natural order, stable, and a sorted
// block turned around.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/builtin/builtin.h"
#include "plugins/linesorter/linesorter.h"

namespace quenzo {
namespace {

TEST(LineSortOrder, NaturalStableAndReversedWhenSorted) {
    struct Case {
        std::vector<std::string> texts;
        std::vector<std::size_t> order;
    };
    const Case cases[] = {
        {{"b", "a10", "a9"}, {2, 1, 0}},
        {{"a9", "a10", "b"}, {2, 1, 0}},          // sorted: turned around
        {{"B", "a", "c"}, {1, 0, 2}},             // case is ignored
        {{"x", "a", "x", "a"}, {1, 3, 0, 2}},     // equal lines keep their order
        {{"a", "A"}, {1, 0}},                     // equal keys change places too
        {{"only"}, {0}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(line_sort_order(c.texts), c.order) << ::testing::PrintToString(c.texts);
}

TEST(LineSorterDescriptor, EntryAndError) {
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get(LINESORTER_PLUGIN_KEY);
    EXPECT_EQ(d.config_key, "LineSorterPlugin");
    EXPECT_EQ(d.info.name, "Line Sorter");
    EXPECT_EQ(d.info.help, "Plugins:Line Sorter");
    EXPECT_TRUE(d.info.description.starts_with("This plugin sorts selected lines in alphabetical order."));
    EXPECT_STREQ(no_selection_error().what(), "Please select more than one line of text");
}

}  // namespace
}  // namespace quenzo
