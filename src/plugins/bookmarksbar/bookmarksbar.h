#pragma once
// The bookmarks bar plugin (key "bookmarksbar"): a bar of bookmarked pages
// above the page of the main window, with a button that bookmarks the
// current page and Alt+digit shortcuts. The command line needs its entry
// in the table of plugins (preferences); the bar is a main-window extension
// of the GUI (gui/).

#include <string>
#include <string_view>

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* BOOKMARKSBAR_PLUGIN_KEY = "bookmarksbar";
// The longest custom label, in characters.
inline constexpr std::size_t BOOKMARK_LABEL_LENGTH = 25;

PluginDescriptor bookmarksbar_plugin_descriptor();

// A custom label from any text (a stored label, the clipboard): its first
// BOOKMARK_LABEL_LENGTH characters, white-space runs made one space, no
// white space at either end. Invalid UTF-8 is an Error.
std::string bookmark_label_from_text(std::string_view text);

}  // namespace quenzo
