#pragma once
// The side panes of a window, by the keys that window state and plugin
// preferences ("pane") store.

#include "base/value.h"

namespace quenzo {

inline constexpr const char* LEFT_PANE = "left_pane";
inline constexpr const char* RIGHT_PANE = "right_pane";
inline constexpr const char* TOP_PANE = "top_pane";
inline constexpr const char* BOTTOM_PANE = "bottom_pane";

// The choices of a plugin's pane preference as (key, label) pairs.
const ValueList& PANE_POSITIONS();

}  // namespace quenzo
