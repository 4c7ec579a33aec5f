#pragma once
// Layout of text tables shared by the text dumpers. A row is a list of
// cell texts; widths and lengths count characters unless the caller gives
// a TextWidth (columns on screen, for readers that line cells up by what
// they see). Columns follow
// `maxwidths`: a row, "aligns" or "wraps" list that is shorter is padded
// (empty cell, "normal" alignment, no wrap), so no column is dropped.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parse/builder.h"

namespace quenzo::TableParser {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;
// The width of a cell line; empty: its number of characters.
using TextWidth = std::function<std::size_t(std::string_view)>;

// The table's "aligns" and its "wraps" read as numbers (0 when not one).
std::pair<std::vector<std::string>, std::vector<int>> get_options(const Attributes& attrib);

// For each column, the longest cell.
std::vector<int> width2dim(const Rows& rows, const TextWidth& width = {});
// Each row as its physical lines, each a list of cells; a cell with fewer
// lines than the tallest of its row gives empty texts.
std::vector<Rows> convert_to_multiline_cells(const Rows& rows);
// width2dim over all physical lines of all rows.
std::vector<int> width3dim(const std::vector<Rows>& lines, const TextWidth& width = {});

// Each cell padded with `y` to its column width plus two.
Row alignrow(const Row& row, const std::vector<int>& maxwidths, const std::vector<std::string>& aligns,
             std::string_view y = " ", const TextWidth& width = {});
std::string rowline(const Row& row, const std::vector<int>& maxwidths, const std::vector<std::string>& aligns,
                    std::string_view x = "|", std::string_view y = " ", const TextWidth& width = {});
// As rowline, with "<" as the last fill character of wrapped columns.
std::string headline(const Row& row, const std::vector<int>& maxwidths, const std::vector<std::string>& aligns,
                     const std::vector<int>& wraps, std::string_view x = "|", std::string_view y = " ");
// The separator under a header, alignment shown by ":".
std::string headsep(const std::vector<int>& maxwidths, const std::vector<std::string>& aligns,
                    std::string_view x = "|", std::string_view y = "-");
std::string rowsep(const std::vector<int>& maxwidths, std::string_view x = "+", std::string_view y = "-");

}  // namespace quenzo::TableParser
