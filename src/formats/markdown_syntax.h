#pragma once
// Pieces of the Markdown syntax that the reader and the writer must agree
// on; internal to the Markdown format.

#include <string_view>

namespace quenzo::formats::markdown {

// Whether the parentheses of a link target that no backslash escapes pair
// up, each ")" after its "("; a target that does not is written with every
// parenthesis escaped.
bool parens_balanced(std::string_view target);

// Whether "<" text ">" reads back as an autolink to exactly this text.
bool reads_as_autolink(std::string_view text);

// The marks of styles and code that plain text holds after a backslash:
// the reader takes each such pair as the mark alone. A run between two of
// these marks is read as styled whatever stands in between, so no other
// way of writing them keeps them plain.
inline constexpr std::string_view BACKSLASHED_MARKS = "*~^`";

// Whether a line of text at the start of a line of a paragraph would be
// read as a block of its own: a list item, a heading, a quote, a fence,
// a table row or a horizontal line; or changed, as four spaces in front
// are read as a tab.
bool line_reads_as_block(std::string_view line);

// Whether the text of a list item would be read as the item's checkbox.
bool item_text_reads_as_box(std::string_view text);

}  // namespace quenzo::formats::markdown
