// The distraction-free plugin without a window: its entry, the page width
// rule and the style sheet.

#include <gtest/gtest.h>

#include "plugins/builtin/builtin.h"
#include "plugins/distractionfree/distractionfree.h"

namespace quenzo {
namespace {

// Checks the parts of the plugin that need no window. Two plain functions work out where a page
// goes and how much width to request, a third builds the style sheet from two colours, and the
// descriptor's preference rows supply the defaults and checks for stored settings.
TEST(MaxWidthRule, CentresAPageThatCanBeNarrow) {
    // In the odd case 1001 - 850 leaves 151, half of it rounds down to 75, and x = 10 + 75 = 85.
    struct Case {
        const char* what;
        int x, width, max_width, child_minimum, border;
        MaxWidthArea area;
    } cases[] = {
        {"defaults at 1400", 0, 1400, 850, 200, 50, {325, 750}},
        {"odd rest: the whole part of half", 10, 1001, 850, 200, 0, {85, 850}},
        {"narrower than the maximum", 0, 800, 850, 200, 50, {50, 700}},
        {"page wider than the maximum gets all", 0, 1400, 850, 900, 50, {50, 1300}},
        {"exactly the maximum", 0, 850, 850, 200, 0, {0, 850}},
    };
    for (const Case& c : cases) {
        const MaxWidthArea area = max_width_area(c.x, c.width, c.max_width, c.child_minimum, c.border);
        EXPECT_EQ(area.x, c.area.x) << c.what;
        EXPECT_EQ(area.width, c.area.width) << c.what;
    }
}

TEST(MaxWidthRule, RequestsNoMoreThanTheMaximumUnlessThePageMust) {
    EXPECT_EQ(max_width_request(100, 500, 850), std::make_pair(100, 500));
    EXPECT_EQ(max_width_request(100, 1200, 850), std::make_pair(100, 850));
    // A minimum of 900 is above the maximum of 850, so the natural width rises to 900 as well; it
    // must not fall below the minimum.
    EXPECT_EQ(max_width_request(900, 1200, 850), std::make_pair(900, 900));
}

TEST(DistractionFreeStyle, ColoursGoWhereTheyBelong) {
    const std::string css = distraction_free_css("#111111", "#eeeeee");
    // Whole rules are compared, so a colour under the wrong selector or property fails.
    EXPECT_NE(css.find("#quenzo-pageview text {\n    color: #111111;\n    caret-color: #111111;\n"
                       "    background-color: #eeeeee;\n}"),
              std::string::npos);
    EXPECT_NE(css.find("#quenzo-window-main-box button box {\n    background-color: @bg_color;\n}"),
              std::string::npos);
    EXPECT_NE(css.find("toolbar {\n    background-color: #eeeeee;\n}"), std::string::npos);
    EXPECT_NE(css.find("#quenzo-window-main-box scrolledwindow {\n    border-style: none;\n}"), std::string::npos);
}

TEST(DistractionFreePlugin, ABadStoredWidthFallsBackToTheDefault) {
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get(DISTRACTIONFREE_PLUGIN_KEY);
    EXPECT_EQ(d.config_key, "DistractionFreePlugin");
    EXPECT_EQ(d.info.name, "Distraction Free Editing");
    ConfigDict preferences;
    // Each default is stored with its check, which input() then applies: 200 is refused and gives
    // 850, while 1200 is kept.
    for (const PreferenceRow& row : d.preferences) preferences.setdefault(row.key, row.default_value, row.check);
    preferences.input("max_page_width", Value(200));
    EXPECT_EQ(preferences.get("max_page_width"), Value(850));
    preferences.input("max_page_width", Value(1200));
    EXPECT_EQ(preferences.get("max_page_width"), Value(1200));
    EXPECT_EQ(preferences.get("basecolor"), Value("#babdb6"));
}

}  // namespace
}  // namespace quenzo
