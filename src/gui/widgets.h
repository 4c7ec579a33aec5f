#pragma once
// Small helpers shared by the GUI's widgets.

#include <string>
#include <string_view>

namespace quenzo::gui {

// Text escaped for Pango markup: page names and other user text may hold
// "&" and "<", which a markup label would otherwise reject.
std::string encode_markup_text(std::string_view text);

}  // namespace quenzo::gui
