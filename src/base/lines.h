#pragma once
// Cutting text into lines, the way every text line splitter that knows
// Unicode does.

#include <string_view>
#include <vector>

namespace quenzo {

// Cuts text after every line end (newline, carriage return with or without
// newline, vertical tab, form feed, U+001C-U+001E, U+0085, U+2028, U+2029),
// each piece keeping its line end. The pieces are views into `text`, which
// must outlive them.
std::vector<std::string_view> split_lines_keepends(std::string_view text);

}  // namespace quenzo
