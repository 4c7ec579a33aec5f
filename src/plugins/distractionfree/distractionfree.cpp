/*
 * Supplies the toolkit-free half of distraction-free editing: the preferences, the width
 * arithmetic and the style sheet. One width function states what size the page's box asks for, and
 * the other places the page within the space the box is given. Both work on plain numbers and keep
 * no state.
 */
#include "plugins/distractionfree/distractionfree.h"

#include "base/i18n.h"
#include "base/strings.h"

namespace quenzo {

PluginDescriptor distractionfree_plugin_descriptor() {
    PluginDescriptor d;
    d.key = DISTRACTIONFREE_PLUGIN_KEY;
    d.config_key = "DistractionFreePlugin";
    d.info = PluginInfo{tr("Distraction Free Editing"),
                        tr("This plugin adds settings that help using quenzo\n"
                           "as a distraction free editor.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Distraction Free Editing"};
    d.preferences = {
        {"hide_menubar", "bool", tr("Hide menubar in fullscreen mode"), Value(true)},
        {"max_page_width", "int", tr("Maximum page width"), Value(850), ConfigCheck::range(300, 10000)},
        {"vmargin", "int", tr("Border width"), Value(50), ConfigCheck::range(0, 10000)},
        {"basecolor", "color", tr("Text background color"), Value("#babdb6")},
        {"textcolor", "color", tr("Text foreground color"), Value("#2e3436")},
    };
    return d;
}

MaxWidthArea max_width_area(int x, int width, int max_width, int child_minimum_width, int border) {
    // With x 0, width 1920, maximum 850, a child minimum of 300 and border 50, x becomes 535 and
    // the width 850, which gives {585, 750}. A child that cannot be narrower than the maximum
    // keeps the full width less the borders.
    if (width > max_width && child_minimum_width < max_width) {
        x += (width - max_width) / 2;
        width = max_width;
    }
    return {x + border, width - 2 * border};
}

std::pair<int, int> max_width_request(int minimum, int natural, int max_width) {
    // A minimum above the maximum wins, since the child cannot shrink: (900, 1200) with 850 gives
    // (900, 900), while (200, 1200) gives (200, 850).
    if (minimum > max_width) return {minimum, minimum};
    if (natural > max_width) return {minimum, max_width};
    return {minimum, natural};
}

std::string distraction_free_css(const std::string& textcolor, const std::string& basecolor) {
    // The arguments fill the placeholders by position: the text colour for text and caret, then
    // the base colour three times. Boxes inside buttons take the theme's @bg_color instead, or the
    // box rule above would colour them too.
    return format(
        "#quenzo-pageview text {\n"
        "    color: %s;\n"
        "    caret-color: %s;\n"
        "    background-color: %s;\n"
        "}\n"
        "#quenzo-window-main-box scrolledwindow {\n"
        "    border-style: none;\n"
        "}\n"
        "#quenzo-window-main-box box {\n"
        "    background-color: %s;\n"
        "}\n"
        "#quenzo-window-main-box button box {\n"
        "    background-color: @bg_color;\n"
        "}\n"
        "toolbar {\n"
        "    background-color: %s;\n"
        "}\n",
        textcolor, textcolor, basecolor, basecolor, basecolor);
}

}  // namespace quenzo
