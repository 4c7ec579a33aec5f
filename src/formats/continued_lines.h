#pragma once
// Line breaks inside a paragraph, for writers whose readers (pandoc,
// docutils) join the lines of a paragraph into one: the text is marked
// where a line goes on a line of text above it, and the writer's paragraph
// handler turns the marks into its own line breaks.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quenzo::formats {

// Stands at the start of a marked line; page text holds no such control
// character.
inline constexpr char CONTINUED_LINE_MARK = '\x1f';

// The last two characters of a paragraph's output so far.
inline std::string last_two_characters(const std::vector<std::string>& before) {
    std::string tail;
    for (auto piece = before.rbegin(); piece != before.rend() && tail.size() < 2; ++piece)
        tail.insert(0, piece->substr(piece->size() - std::min<std::size_t>(piece->size(), 2 - tail.size())));
    return tail;
}

// Whether the paragraph's output so far ends in a line end after text:
// what follows goes on a line of text above it.
inline bool ends_a_line_of_text(const std::vector<std::string>& before) {
    const std::string tail = last_two_characters(before);
    return tail.size() == 2 && tail[0] != '\n' && tail[1] == '\n';
}

// A text piece of a paragraph with the mark at the start of every line that
// goes on a line of text above it. `before`: the paragraph's output so far,
// since a piece may start on the line after one that ended the piece
// before. Empty lines and the line end that closes the text get no mark.
inline std::string mark_continued_lines(const std::vector<std::string>& before, std::string_view text) {
    const std::string tail = last_two_characters(before);
    std::string out;
    out.reserve(text.size() + 8);
    if (!text.empty() && text[0] != '\n' && ends_a_line_of_text(before)) out += CONTINUED_LINE_MARK;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        char previous = i > 0 ? text[i - 1] : (tail.empty() ? '\n' : tail.back());
        if (text[i] == '\n' && previous != '\n' && i + 1 < text.size() && text[i + 1] != '\n')
            out += CONTINUED_LINE_MARK;
    }
    return out;
}

}  // namespace quenzo::formats
