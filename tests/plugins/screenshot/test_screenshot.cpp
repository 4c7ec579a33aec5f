// The screenshot programs' command lines by platform, and the plugin's
// entry.

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "plugins/builtin/builtin.h"
#include "plugins/screenshot/screenshot.h"

namespace quenzo {
namespace {

using Line = std::vector<std::string>;

// The session type counts on Linux alone: "wayland" gives "Linux_Wayland" there, while "x11" and
// an empty type both give "Linux_X", and "Darwin" stays as it is even with "wayland".
TEST(ScreenshotTest, PlatformFollowsTheSystemAndTheSessionType) {
    EXPECT_EQ(screenshot_platform_for("Linux", "wayland"), "Linux_Wayland");
    EXPECT_EQ(screenshot_platform_for("Linux", "x11"), "Linux_X");
    EXPECT_EQ(screenshot_platform_for("Linux", ""), "Linux_X");
    EXPECT_EQ(screenshot_platform_for("Darwin", "wayland"), "Darwin");
    EXPECT_EQ(supported_screenshot_commands("Linux_X"), (Line{"import", "scrot", "gnome-screenshot"}));
    // A platform without an entry has an empty command list, yet its default command is still
    // "import". Code that takes the default can't assume that the program is in the platform's
    // list.
    EXPECT_TRUE(supported_screenshot_commands("Haiku").empty());
    EXPECT_EQ(ScreenshotPicker("Haiku").default_command(), "import");
    EXPECT_EQ(ScreenshotPicker("Linux_Wayland").default_command(), "gnome-screenshot");
}

TEST(ScreenshotTest, CommandLinesByProgramModeAndDelay) {
    struct Case {
        std::string platform, cmd;
        bool select;
        int delay;
        // The whole argument vector is compared, so order and splitting both count: "-d" and "3"
        // are two elements, not one.
        Line expected;
    };
    // The order is program, mode options, delay, file. A delay of 0 leaves the delay option out.
    // For "import" a region has no option of its own: "-window root" asks for the whole screen and
    // is dropped when `select` is true. "boxcutter" ignores both the region and the delay of 4 and
    // gets "--fullscreen".
    const std::vector<Case> cases{
        {"Linux_X", "scrot", true, 3, {"scrot", "--select", "--border", "-d", "3", "/t/f.png"}},
        {"Linux_X", "scrot", false, 3, {"scrot", "--multidisp", "-d", "3", "/t/f.png"}},
        {"Linux_X", "import", false, 0, {"import", "-silent", "-window", "root", "/t/f.png"}},
        {"Linux_X", "import", true, 2, {"import", "-silent", "-delay", "2", "/t/f.png"}},
        {"Linux_X", "gnome-screenshot", true, 5, {"gnome-screenshot", "--area", "--delay", "5", "-f", "/t/f.png"}},
        {"Linux_X", "gnome-screenshot", false, 0, {"gnome-screenshot", "-f", "/t/f.png"}},
        {"Windows", "boxcutter", true, 4, {"boxcutter", "--fullscreen", "/t/f.png"}},
        {"Darwin", "screencapture", true, 1, {"screencapture", "-i", "-T", "1", "/t/f.png"}},
        // Not the platform's program, or unknown: the default serves.
        {"Linux_X", "boxcutter", false, 0, {"import", "-silent", "-window", "root", "/t/f.png"}},
        {"Linux_X", "rm", false, 0, {"import", "-silent", "-window", "root", "/t/f.png"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenshotPicker(c.platform).command_line(c.cmd, c.select, c.delay, "/t/f.png"), c.expected)
            << c.platform << " " << c.cmd;
}

TEST(ScreenshotTest, RegionAndDelayAreOfferedWhereTheProgramTakesThem) {
    const ScreenshotPicker windows("Windows");
    EXPECT_FALSE(windows.has_select_cmd("boxcutter"));
    EXPECT_FALSE(windows.has_delay_cmd("boxcutter"));
    // No file option means that the path follows the other arguments directly, as in "boxcutter
    // --fullscreen /t/f.png", where "gnome-screenshot" puts "-f" before it.
    EXPECT_FALSE(windows.get_file_option("boxcutter"));
    const ScreenshotPicker linux_x("Linux_X");
    EXPECT_TRUE(linux_x.has_select_cmd("scrot"));
    EXPECT_TRUE(linux_x.has_delay_cmd("import"));
    EXPECT_EQ(linux_x.get_file_option("gnome-screenshot"), "-f");
}

TEST(ScreenshotTest, FileNameCarriesTheLocalTime) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    // Months count from 0 in std::tm, so 2 is March and comes out as "03"; the year counts from
    // 1900.
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 15;
    local.tm_sec = 2;
    // A negative value lets mktime work out whether daylight saving applies. The time goes in and
    // comes out as local time, so the expected name doesn't depend on the time zone of the
    // machine.
    local.tm_isdst = -1;
    EXPECT_EQ(screenshot_file_name(std::mktime(&local)), "screenshot_2024-03-05-141502.png");
}

TEST(ScreenshotTest, EntryOffersThePlatformsProgramsAndChecksThem) {
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get(SCREENSHOT_PLUGIN_KEY);
    EXPECT_EQ(d.config_key, "InsertScreenshotPlugin");
    // Fatal on failure, because the next lines index the first preference.
    ASSERT_EQ(d.preferences.size(), 1u);
    EXPECT_EQ(d.preferences[0].key, "screenshot_command");
    EXPECT_EQ(d.preferences[0].default_value, Value(ScreenshotPicker().default_command()));
    const DependencyCheck check = d.run_check_dependencies();
    ASSERT_EQ(check.dependencies.size(), supported_screenshot_commands(screenshot_platform()).size());
    bool any = false;
    for (const Dependency& dependency : check.dependencies) {
        EXPECT_TRUE(dependency.optional);
        any = any || dependency.found;
    }
    // Which programs are installed differs between machines, so the test works out the expected
    // result from the entries themselves: each is optional, and the check passes as soon as one of
    // them is found.
    EXPECT_EQ(check.ok, any);
}

}  // namespace
}  // namespace quenzo
