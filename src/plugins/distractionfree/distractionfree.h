#pragma once
// The distraction-free plugin (key "distractionfree"): whenever the main
// window goes to full screen, the side panes and the bars above the page
// go, the menu bar too if the user wants, and the page is held to a
// maximum width, centred, in the plugin's colours. Leaving full screen
// restores the window. The command line needs its entry (preferences); the
// window side is a main-window extension of the GUI (gui/). What needs no
// toolkit lives here: the width rule and the style sheet.

#include <string>

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* DISTRACTIONFREE_PLUGIN_KEY = "distractionfree";

PluginDescriptor distractionfree_plugin_descriptor();

// The horizontal place of the page within a box of at most `max_width`
// pixels: an allocation wider than that, for a page that can be that
// narrow, becomes `max_width` wide and moves right by half the rest; the
// border width is then taken off each side.
struct MaxWidthArea {
    int x;
    int width;
};
MaxWidthArea max_width_area(int x, int width, int max_width, int child_minimum_width, int border);
// The (minimum, natural) width a box of at most `max_width` asks for
// around a page that asks for (minimum, natural).
std::pair<int, int> max_width_request(int minimum, int natural, int max_width);

// The style sheet of full screen, for the text and background colours.
std::string distraction_free_css(const std::string& textcolor, const std::string& basecolor);

}  // namespace quenzo
