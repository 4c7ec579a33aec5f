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

}  // namespace quenzo::formats::markdown
