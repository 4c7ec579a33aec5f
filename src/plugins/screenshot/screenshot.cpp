/*
 * Turns the name of a screenshot program into an argument vector for the current platform and
 * describes the plugin to the registry. Two tables drive it: one lists the programs of a platform,
 * the default first, the other holds the options of each program. ScreenshotPicker sends a name
 * through checked() before it looks up options, so an unknown name falls back to the default
 * instead of failing the lookup. The platform is worked out once and then shared by the picker's
 * default argument, the choices of the preference and the dependency check.
 */
#include "plugins/screenshot/screenshot.h"

#include <glib.h>
#include <sys/utsname.h>

#include <algorithm>
#include <map>

#include "applications/applications.h"
#include "base/i18n.h"

namespace quenzo {

namespace {

struct CommandOptions {
    // None: the program takes no region.
    std::optional<std::vector<std::string>> select;
    // Also used for a region when `select` is none. May be empty, as for gnome-screenshot.
    std::vector<std::string> full;
    // None: a delay that is asked for is dropped.
    std::optional<std::string> delay;
    // None: the file name follows the other options as a bare argument.
    std::optional<std::string> file;
};

// Each program in supported_screenshot_commands() needs a row here, and so does "import", the
// fallback for other systems: the picker reads the table with at(), which throws on a missing key.
const std::map<std::string, CommandOptions>& command_options() {
    static const std::map<std::string, CommandOptions> table{
        {"scrot", {std::vector<std::string>{"--select", "--border"}, {"--multidisp"}, "-d", std::nullopt}},
        {"import", {std::vector<std::string>{"-silent"}, {"-silent", "-window", "root"}, "-delay", std::nullopt}},
        {"boxcutter", {std::nullopt, {"--fullscreen"}, std::nullopt, std::nullopt}},
        {"gnome-screenshot", {std::vector<std::string>{"--area"}, {}, "--delay", "-f"}},
        {"screencapture", {std::vector<std::string>{"-i"}, {"-T0"}, "-T", std::nullopt}},
    };
    return table;
}

std::string system_name() {
#if defined(__linux__)
    return "Linux";
#elif defined(_WIN32)
    return "Windows";
#elif defined(__APPLE__)
    return "Darwin";
#else
    struct utsname info {};
    return uname(&info) == 0 ? std::string(info.sysname) : std::string();
#endif
}

}  // namespace

std::string screenshot_platform_for(const std::string& system, const std::string& session_type) {
    // The session type matters on Linux only. Anything but exactly "wayland", such as "x11" or an
    // empty string, counts as X.
    if (system != "Linux") return system;
    return session_type == "wayland" ? "Linux_Wayland" : "Linux_X";
}

const std::string& screenshot_platform() {
    static const std::string platform = [] {
        const char* session = g_getenv("XDG_SESSION_TYPE");
        return screenshot_platform_for(system_name(), session ? session : "");
    }();
    return platform;
}

const std::vector<std::string>& supported_screenshot_commands(const std::string& platform) {
    static const std::map<std::string, std::vector<std::string>> table{
        {"Linux_Wayland", {"gnome-screenshot"}},
        {"Linux_X", {"import", "scrot", "gnome-screenshot"}},
        {"Windows", {"boxcutter"}},
        {"Darwin", {"screencapture"}},
    };
    static const std::vector<std::string> none;
    auto found = table.find(platform);
    // Both the table and the empty list are static, so the returned reference stays valid.
    return found == table.end() ? none : found->second;
}

ScreenshotPicker::ScreenshotPicker(std::string platform) : platform_(std::move(platform)) {}

std::string ScreenshotPicker::default_command() const {
    const auto& commands = supported_screenshot_commands(platform_);
    return commands.empty() ? "import" : commands.front();
}

std::string ScreenshotPicker::checked(const std::string& cmd) const {
    const auto& commands = supported_screenshot_commands(platform_);
    const bool supported = std::find(commands.begin(), commands.end(), cmd) != commands.end();
    // On "Linux_Wayland", "scrot" becomes "gnome-screenshot". On a system without a list, any name
    // becomes "import".
    return supported && command_options().contains(cmd) ? cmd : default_command();
}

bool ScreenshotPicker::has_select_cmd(const std::string& cmd) const {
    return command_options().at(checked(cmd)).select.has_value();
}

bool ScreenshotPicker::has_delay_cmd(const std::string& cmd) const {
    return command_options().at(checked(cmd)).delay.has_value();
}

std::optional<std::string> ScreenshotPicker::get_file_option(const std::string& cmd) const {
    return command_options().at(checked(cmd)).file;
}

std::vector<std::string> ScreenshotPicker::get_cmd_options(const std::string& cmd, bool select, int delay) const {
    const CommandOptions& options = command_options().at(checked(cmd));
    // A region asked of boxcutter, which takes none, gives "--fullscreen".
    std::vector<std::string> out = select && options.select ? *options.select : options.full;
    // For scrot with a region and a delay of 5 the result is "--select --border -d 5"; a delay of
    // 0 or less adds nothing.
    if (delay > 0 && options.delay) {
        out.push_back(*options.delay);
        out.push_back(std::to_string(delay));
    }
    return out;
}

std::vector<std::string> ScreenshotPicker::command_line(const std::string& cmd, bool select, int delay,
                                                        const std::string& file) const {
    std::vector<std::string> line{checked(cmd)};
    for (std::string& option : get_cmd_options(cmd, select, delay)) line.push_back(std::move(option));
    // This option must stand directly before the file name. gnome-screenshot with a region, a
    // delay of 3 and a.png gives "gnome-screenshot --area --delay 3 -f a.png".
    if (auto option = get_file_option(cmd)) line.push_back(*option);
    line.push_back(file);
    return line;
}

std::string screenshot_file_name(std::time_t time) {
    std::tm local{};
    localtime_r(&time, &local);
    // The name takes 32 characters with a four-digit year, so it fits. It is exact to the second:
    // two pictures within one second get the same name.
    char name[64];
    std::strftime(name, sizeof name, "screenshot_%Y-%m-%d-%H%M%S.png", &local);
    return name;
}

PluginDescriptor screenshot_plugin_descriptor() {
    PluginDescriptor d;
    d.key = SCREENSHOT_PLUGIN_KEY;
    d.config_key = "InsertScreenshotPlugin";
    d.info = PluginInfo{tr("Insert Screenshot"),
                        tr("This plugin  allows taking a screenshot and directly insert it\n"
                           "in a quenzo page.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Insert Screenshot"};
    ValueList choices;
    for (const std::string& command : supported_screenshot_commands(screenshot_platform()))
        choices.push_back(Value(command));
    d.preferences = {
        {"screenshot_command", "choice", tr("Screenshot Command"), Value(ScreenshotPicker().default_command()),
         ConfigCheck::choices(choices)},
    };
    d.check_dependencies = [] {
        DependencyCheck check;
        // One program found is enough, so the result starts as false and is or-ed in the loop. It
        // stays false on a platform without programs.
        check.ok = false;
        for (const std::string& command : supported_screenshot_commands(screenshot_platform())) {
            const bool found = Application(std::vector<std::string>{command}).tryexec();
            check.dependencies.push_back({command, found, true});
            check.ok = check.ok || found;
        }
        return check;
    };
    return d;
}

}  // namespace quenzo
