#pragma once
// The screenshot plugin (key "screenshot"): takes a picture of the screen
// or of a region with the desktop's screenshot program and inserts it into
// the page, stored in the page's attachments folder. Which programs can be
// used depends on the platform, decided once per process; each program has
// its own options for a region, the whole screen, a delay and the output
// file. Programs start from argument vectors, never through a shell.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* SCREENSHOT_PLUGIN_KEY = "screenshot";

// "Linux_Wayland", "Linux_X", "Windows", "Darwin" or the system's name,
// decided on first use.
const std::string& screenshot_platform();
// The platform's name for the system name and session type (as from
// XDG_SESSION_TYPE).
std::string screenshot_platform_for(const std::string& system, const std::string& session_type);

// The programs of a platform, the default first; none for other systems.
const std::vector<std::string>& supported_screenshot_commands(const std::string& platform);

// The command lines of the screenshot programs on one platform.
class ScreenshotPicker {
public:
    explicit ScreenshotPicker(std::string platform = screenshot_platform());

    // The platform's default program: its first, else "import".
    std::string default_command() const;
    // The command, or the default for one that is not the platform's or
    // has no options known.
    std::string checked(const std::string& cmd) const;

    bool has_select_cmd(const std::string& cmd) const;
    bool has_delay_cmd(const std::string& cmd) const;
    // The option before the output file, or none.
    std::optional<std::string> get_file_option(const std::string& cmd) const;
    // The options for a region or the whole screen, then the delay option
    // and the delay when the delay is above 0 and the program takes one.
    std::vector<std::string> get_cmd_options(const std::string& cmd, bool select, int delay) const;
    // The whole command line writing to `file`.
    std::vector<std::string> command_line(const std::string& cmd, bool select, int delay,
                                          const std::string& file) const;

private:
    std::string platform_;
};

// "screenshot_%Y-%m-%d-%H%M%S.png" at the local time given.
std::string screenshot_file_name(std::time_t time);

PluginDescriptor screenshot_plugin_descriptor();

}  // namespace quenzo
