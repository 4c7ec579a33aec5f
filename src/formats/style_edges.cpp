/*
 * Cuts blanks off a style's text, reads the characters beside it, and later settles the marks left
 * after closing markers. The split and last_character() serve while output is being built,
 * resolve_style_ends() once the text is complete. A character of 0 means either no neighbour or
 * undecodable bytes.
 */
#include "formats/style_edges.h"

#include "formats/continued_lines.h"

namespace quenzo::formats {

namespace {

// The character that starts at `p`, or 0 for bytes that are no UTF-8.
gunichar character_at(const char* p, const char* end) {
    // GLib reports invalid and cut-off sequences as -1 and -2 cast to the unsigned gunichar, so
    // the comparisons need the same cast.
    gunichar c = g_utf8_get_char_validated(p, end - p);
    return c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ? 0 : c;
}

}  // namespace

StyleEdges split_style_edges(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* start = begin;
    while (start < end && g_unichar_isspace(character_at(start, end))) start = g_utf8_next_char(start);
    const char* stop = end;
    // Stopping at start keeps blank-only text from being counted twice: three spaces all go to
    // before, leaving text and after empty.
    while (stop > start) {
        const char* previous = g_utf8_find_prev_char(start, stop);
        if (!previous || !g_unichar_isspace(character_at(previous, end))) break;
        stop = previous;
    }
    return {std::string(begin, start), std::string(start, stop), std::string(stop, end)};
}

gunichar first_character(std::string_view text) {
    return text.empty() ? 0 : character_at(text.data(), text.data() + text.size());
}

gunichar last_character(std::string_view text) {
    while (!text.empty() && (text.back() == STYLE_END_MARK || text.back() == CONTINUED_LINE_MARK)) text.remove_suffix(1);
    if (text.empty() || text.back() == '\n') return 0;
    const char* previous = g_utf8_find_prev_char(text.data(), text.data() + text.size());
    return previous ? character_at(previous, text.data() + text.size()) : 0;
}

gunichar last_character(const std::vector<std::string>& pieces) {
    // An empty or marks-only piece has no character to give, so the search moves to the piece
    // before it.
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        std::string_view text = *piece;
        while (!text.empty() && (text.back() == STYLE_END_MARK || text.back() == CONTINUED_LINE_MARK))
            text.remove_suffix(1);
        if (!text.empty()) return last_character(text);
    }
    return 0;
}

bool is_punctuation(gunichar c) {
    // ASCII is settled first because "+" and "$" count here, while Unicode classes them as
    // symbols, which the switch rejects.
    if (c < 128) return g_ascii_ispunct(static_cast<char>(c));
    switch (g_unichar_type(c)) {
    case G_UNICODE_CONNECT_PUNCTUATION:
    case G_UNICODE_DASH_PUNCTUATION:
    case G_UNICODE_CLOSE_PUNCTUATION:
    case G_UNICODE_FINAL_PUNCTUATION:
    case G_UNICODE_INITIAL_PUNCTUATION:
    case G_UNICODE_OTHER_PUNCTUATION:
    case G_UNICODE_OPEN_PUNCTUATION:
        return true;
    default:
        return false;
    }
}

std::string resolve_style_ends(std::string_view text, const std::function<bool(gunichar next)>& fits,
                               std::string_view separator) {
    if (text.find(STYLE_END_MARK) == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != STYLE_END_MARK) {
            out += text[i];
            continue;
        }
        // Styles that end together leave adjacent marks; the run is judged by the character after
        // it and yields at most one separator.
        std::size_t next = i + 1;
        while (next < text.size() && text[next] == STYLE_END_MARK) ++next;
        const gunichar c = next < text.size() && text[next] != '\n' ? first_character(text.substr(next)) : 0;
        if (!fits(c)) out += separator;
        i = next - 1;
    }
    return out;
}

}  // namespace quenzo::formats
