#pragma once
// Clean-ups the page parsers run on their input.

#include <string>
#include <string_view>

namespace quenzo {

// At the start of every line, after its leading tabs, each complete run of
// `tabstop` blanks becomes a tab; blanks that stand before a tab stay.
std::string convert_space_to_tab(std::string_view text, int tabstop = 4);

// U+2028 becomes a newline, U+2029 a blank.
std::string fix_unicode_whitespace(std::string_view text);

}  // namespace quenzo
