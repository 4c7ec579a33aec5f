#pragma once
// The line sorter plugin (key "linesorter"): line commands of the editor
// (sort, move up and down, duplicate, remove) that take whole lines out of
// the page buffer with their formatting and put them back. Which order a
// sort gives is plain data and lives here; the commands are in gui/.

#include <cstddef>
#include <string>
#include <vector>

#include "base/error.h"
#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* LINESORTER_PLUGIN_KEY = "linesorter";

// Sorting asked for without more than one selected line.
QUENZO_DECLARE_ERROR(NoSelectionError, Error, "");
NoSelectionError no_selection_error();

// The new order of lines given by their plain texts, as indices into the
// present order: stable, by natural sort key; when that changes nothing,
// the present order reversed, so sorting twice turns a block around.
std::vector<std::size_t> line_sort_order(const std::vector<std::string>& texts);

PluginDescriptor linesorter_plugin_descriptor();

}  // namespace quenzo
