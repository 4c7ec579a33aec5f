/*
 * Walks UTF-8 bytes from left to right, testing at each position for a line end and cutting just
 * after it. The pieces are adjacent views that together cover the whole text.
 */
#include "base/lines.h"

#include <cstddef>

namespace quenzo {

namespace {

// Length of the line end starting at pos, 0 when none starts there.
std::size_t line_end_length(std::string_view text, std::size_t pos) {
    switch (static_cast<unsigned char>(text[pos])) {
    case '\n': case '\v': case '\f': case 0x1C: case 0x1D: case 0x1E: return 1;
    // Looking one byte ahead keeps "\r\n" whole: "a\r\nb" gives "a\r\n" and "b".
    case '\r': return (pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    case 0xC2: return (pos + 1 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x85) ? 2 : 0;
    case 0xE2:
        if (pos + 2 < text.size() && static_cast<unsigned char>(text[pos + 1]) == 0x80) {
            auto third = static_cast<unsigned char>(text[pos + 2]);
            if (third == 0xA8 || third == 0xA9) return 3;
        }
        return 0;
    default: return 0;
    }
}

}  // namespace

std::vector<std::string_view> split_lines_keepends(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = line_end_length(text, i);
        if (n == 0) {
            ++i;
            continue;
        }
        i += n;
        lines.push_back(text.substr(start, i - start));
        start = i;
    }
    // Keeps a last line without a line end; "a\n" gives one piece and empty text none.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

}  // namespace quenzo
