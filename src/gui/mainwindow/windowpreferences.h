#pragma once
// The "GtkInterface" preferences of the notebook windows.

#include <string>
#include <vector>

#include "config/configdict.h"

namespace quenzo::gui {

// The "GtkInterface" preferences that the preferences dialog shows for
// windows: (key, label, default).
struct WindowPreference {
    std::string key;
    std::string label;
    bool default_value;
};
const std::vector<WindowPreference>& window_ui_preferences();
// Defines those keys on the "GtkInterface" section.
void define_window_preferences(ConfigDict& preferences);

}  // namespace quenzo::gui
