/*
 * Computes the order in which a sort puts lines and describes the plugin to the framework. Sorting
 * works on indices and precomputed keys, so the caller can rearrange its own formatted lines by
 * the result.
 */
#include "plugins/linesorter/linesorter.h"

#include <algorithm>
#include <numeric>

#include "base/i18n.h"
#include "base/natural_sort.h"

namespace quenzo {

NoSelectionError no_selection_error() { return NoSelectionError(tr("Please select more than one line of text")); }

// Entry i of the result is the present position of the line that comes i-th. For "b", "a", "c"
// this gives 1, 0, 2; for "a", "b", "c", already in order, it gives 2, 1, 0.
std::vector<std::size_t> line_sort_order(const std::vector<std::string>& texts) {
    std::vector<std::string> keys;
    keys.reserve(texts.size());
    // One key per text, made up front, since the sort compares each text several times.
    for (const std::string& text : texts) keys.push_back(natural_sort_key(text));
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    // A stable sort keeps the order exactly when the lines were sorted.
    if (std::is_sorted(order.begin(), order.end())) std::reverse(order.begin(), order.end());
    return order;
}

PluginDescriptor linesorter_plugin_descriptor() {
    // No extension class is named here; add_linesorter_gui_extensions() adds the one for the
    // editor under the same key.
    PluginDescriptor d;
    d.key = LINESORTER_PLUGIN_KEY;
    d.config_key = "LineSorterPlugin";
    d.info = PluginInfo{tr("Line Sorter"),
                        tr("This plugin sorts selected lines in alphabetical order.\n"
                           "If the lines are sorted already, the order is reversed\n"
                           "(A-Z to Z-A).\n"
                           "It also moves the current or selected lines up or down,\n"
                           "duplicates them and removes them.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Line Sorter"};
    return d;
}

}  // namespace quenzo
