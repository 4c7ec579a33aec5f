#pragma once
// The command palette plugin (key "commandpalette"): a key binding opens a
// small dialog where typing part of a menu path ("Edit  »  Find...") finds
// any leaf item of the main window's menubar, and choosing one runs it.
// What typed text matches is plain text work and lives here; the crawler of
// the menubar and the dialog are in gui/.

#include <string>
#include <string_view>

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* COMMANDPALETTE_PLUGIN_KEY = "commandpalette";

// Between the labels of a menu path: two spaces, "»", two spaces.
inline constexpr const char* MENU_PATH_SEPARATOR = "  \u00bb  ";

// True when every white-space separated part of `typed` (already
// normalised and case-folded by the toolkit) occurs in the lower-case path.
bool command_palette_matches(std::string_view typed, std::string_view path);

PluginDescriptor commandpalette_plugin_descriptor();

}  // namespace quenzo
