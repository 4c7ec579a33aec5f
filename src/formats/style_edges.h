#pragma once
// The edges of an inline style, for writers whose readers take a marker
// ("**", "``") for one only next to the right characters: pandoc's and
// CommonMark's flanking rules, docutils' inline markup recognition. The
// page's style may hold blanks at its ends ("** bold **"), and may touch
// any character around it ("a**(b)**c"). The blanks go outside the markers;
// where the character before a marker would keep a reader from taking it,
// the writer puts a separator of its own syntax in between.
//
// The character after the closing marker is not written yet when the style
// ends, so the writer leaves STYLE_END_MARK after it, and settles each mark
// with resolve_style_ends() once the text around it is complete (before
// widths are counted: a table's cells, a heading's underline).

#include <glib.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quenzo::formats {

// Stands after a closing marker until the text that follows is known; page
// text holds no such control character, and no line splitting takes it
// for a line end (as 0x1c-0x1e are).
inline constexpr char STYLE_END_MARK = '\x1a';

struct StyleEdges {
    std::string before;  // blanks the style's text starts with
    std::string text;    // the text between them
    std::string after;   // blanks it ends with
};

// Blanks of any kind (Unicode white space, the no-break space included).
StyleEdges split_style_edges(std::string_view text);

// The last character of the pieces, marks skipped (STYLE_END_MARK and
// CONTINUED_LINE_MARK); 0 when there is none or a line end comes last (a
// line start reads as white space).
gunichar last_character(const std::vector<std::string>& pieces);
gunichar first_character(std::string_view text);
gunichar last_character(std::string_view text);

// ASCII punctuation or a character of a Unicode punctuation category.
bool is_punctuation(gunichar c);

// The text with each STYLE_END_MARK removed, and `separator` put in its
// place where `fits` does not take the character after it (0 at the end of
// the text or of a line).
std::string resolve_style_ends(std::string_view text, const std::function<bool(gunichar next)>& fits,
                               std::string_view separator);

}  // namespace quenzo::formats
