/*
 * Describes the tool bar plugin to the framework: its texts, its preferences with their defaults,
 * and the choices that each choice preference accepts.
 */
#include "plugins/toolbar/toolbar.h"

#include "base/i18n.h"

namespace quenzo {

namespace {

Value choice(const char* key, const std::string& label) { return Value(ValueList{Value(key), Value(label)}); }

// Where the window can put a bar.
const ValueList& bar_positions() {
    // Built at the first call and then shared, so the labels keep the language that tr() gives at
    // that moment.
    static const ValueList positions{choice("top", tr("Top")), choice("bottom", tr("Bottom")),
                                     choice("left", tr("Left")), choice("right", tr("Right"))};
    return positions;
}

}  // namespace

// The keys are what toolbar_style_from_key() compares, except "ICONS", which it reaches as its
// fallback. A new style needs a case there, or it shows as icons.
const ValueList& TOOLBAR_STYLES() {
    static const ValueList styles{choice("ICONS", tr("Icons")), choice("TEXT", tr("Text")),
                                  choice("BOTH", tr("Icons & Text")),
                                  choice("BOTH_HORIZ", tr("Icons & Text horizontal"))};
    return styles;
}

const ValueList& TOOLBAR_SIZES() {
    static const ValueList sizes{choice("SMALL_TOOLBAR", tr("Small")), choice("LARGE_TOOLBAR", tr("Large"))};
    return sizes;
}

PluginDescriptor toolbar_plugin_descriptor() {
    PluginDescriptor d;
    d.key = TOOLBAR_PLUGIN_KEY;
    d.config_key = "ToolBarPlugin";
    d.info = PluginInfo{tr("Tool Bar"),
                        tr("This plugin allows to customize the toolbar in the main window.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:ToolBar"};
    // The window side reads these preferences by name and repeats the defaults as its fallbacks.
    // The default of a choice is one of the keys in its list.
    d.preferences = {
        {"show_toolbar", "bool", tr("Show toolbar"), Value(true)},
        {"include_formatting", "bool", tr("Include formatting tools in toolbar"), Value(true)},
        {"position", "choice", tr("Position in the window"), Value("top"), ConfigCheck::choices(bar_positions())},
        {"style", "choice", tr("Toolbar style"), Value("ICONS"), ConfigCheck::choices(TOOLBAR_STYLES())},
        {"size", "choice", tr("Toolbar size"), Value("SMALL_TOOLBAR"), ConfigCheck::choices(TOOLBAR_SIZES())},
    };
    return d;
}

}  // namespace quenzo
