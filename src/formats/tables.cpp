/*
 * Turns rows of cell texts into padded, framed lines of a text table. Cells are first split into
 * physical lines, column widths are measured over all of those, and the widths then drive both the
 * rows and the separators. A column takes its width plus two fill characters in each kind of line,
 * which is what keeps the frames under one another. No state is kept between calls.
 */
#include "formats/tables.h"

#include <algorithm>
#include <charconv>

#include "base/strings.h"

namespace quenzo::TableParser {

namespace {

int text_length(std::string_view text, const TextWidth& width) {
    return static_cast<int>(width ? width(text) : utf8_length(text));
}

std::string repeat(std::string_view text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

const std::string& align_of(const std::vector<std::string>& aligns, std::size_t column) {
    // Static, so that the returned reference outlives the call.
    static const std::string normal = "normal";
    return column < aligns.size() ? aligns[column] : normal;
}

std::string cell_of(const Row& row, std::size_t column) {
    return column < row.size() ? row[column] : std::string();
}

std::string frame(const Row& cells, std::string_view x) {
    return std::string(x) + join(cells, x) + std::string(x);
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<int>> get_options(const Attributes& attrib) {
    std::vector<std::string> aligns;
    std::vector<int> wraps;
    std::string aligns_text = attrib_text(attrib, "aligns");
    std::string wraps_text = attrib_text(attrib, "wraps");
    if (!aligns_text.empty()) aligns = split(aligns_text, ",");
    if (!wraps_text.empty()) {
        for (const auto& part : split(wraps_text, ",")) {
            // from_chars does not skip leading blanks, so " 1" needs the strip to read as 1; for
            // "x" it leaves value at 0.
            std::string text = strip(part);
            int value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            wraps.push_back(value);
        }
    }
    return {aligns, wraps};
}

std::vector<int> width2dim(const Rows& rows, const TextWidth& width) {
    std::vector<int> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], text_length(row[i], width));
    }
    return widths;
}

std::vector<Rows> convert_to_multiline_cells(const Rows& rows) {
    std::vector<Rows> out;
    for (const auto& row : rows) {
        std::vector<std::vector<std::string>> cells;
        std::size_t height = 1;
        for (const auto& cell : row) {
            cells.push_back(split(cell, "\n"));
            height = std::max(height, cells.back().size());
        }
        // Lines start out as full rows of empty texts, so short cells need no padding step: "a\nb"
        // beside "c" gives {"a", "c"} and {"b", ""}.
        Rows lines(height, Row(row.size()));
        for (std::size_t c = 0; c < cells.size(); ++c)
            for (std::size_t l = 0; l < cells[c].size(); ++l) lines[l][c] = cells[c][l];
        out.push_back(std::move(lines));
    }
    return out;
}

std::vector<int> width3dim(const std::vector<Rows>& lines, const TextWidth& width) {
    Rows all;
    for (const auto& row : lines) all.insert(all.end(), row.begin(), row.end());
    return width2dim(all, width);
}

Row alignrow(const Row& row, const std::vector<int>& maxwidths, const std::vector<std::string>& aligns,
             std::string_view y, const TextWidth& width) {
    Row out;
    for (std::size_t i = 0; i < maxwidths.size(); ++i) {
        std::string cell = cell_of(row, i);
        // A cell wider than its column is not cut: spare stays 0, and the text gets one fill on
        // either side.
        int spare = std::max(0, maxwidths[i] - text_length(cell, width));
        const std::string& align = align_of(aligns, i);
        // For "ab" in a column of width 5, spare is 3: "right" puts 4 fills before and 1 after,
        // "center" 2 and 3, any other alignment 1 and 4.
        int before = 1;
        if (align == "right")
            before = spare + 1;
        else if (align == "center")
            before = spare / 2 + 1;
        out.push_back(repeat(y, before) + cell + repeat(y, spare + 2 - before));
    }
    return out;
}

std::string rowline(const Row& row, const std::vector<int>& maxwidths, const std::vector<std::string>& aligns,
                    std::string_view x, std::string_view y, const TextWidth& width) {
    return frame(alignrow(row, maxwidths, aligns, y, width), x);
}

std::string headline(const Row& row, const std::vector<int>& maxwidths, const std::vector<std::string>& aligns,
                     const std::vector<int>& wraps, std::string_view x, std::string_view y) {
    // Pads by character count, so maxwidths must be measured without a TextWidth as well.
    Row cells = alignrow(row, maxwidths, aligns, y);
    // Alignment leaves at least one fill after the text, so the "<" replaces fill and not content:
    // " ab " becomes " ab<".
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (i < wraps.size() && wraps[i] == 1 && !cells[i].empty()) cells[i].replace(cells[i].size() - y.size(), y.size(), "<");
    return frame(cells, x);
}

std::string headsep(const std::vector<int>& maxwidths, const std::vector<std::string>& aligns,
                    std::string_view x, std::string_view y) {
    Row cells;
    for (std::size_t i = 0; i < maxwidths.size(); ++i) {
        const std::string& align = align_of(aligns, i);
        // The colons take the place of the two outer fills, so the length stays width plus two:
        // width 3 gives ":---:" for "center" and "----:" for "right".
        std::string left = align == "left" || align == "center" ? ":" : std::string(y);
        std::string right = align == "right" || align == "center" ? ":" : std::string(y);
        cells.push_back(left + repeat(y, maxwidths[i]) + right);
    }
    return frame(cells, x);
}

std::string rowsep(const std::vector<int>& maxwidths, std::string_view x, std::string_view y) {
    Row cells;
    for (int width : maxwidths) cells.push_back(repeat(y, width + 2));
    return frame(cells, x);
}

}  // namespace quenzo::TableParser
