/*
 * Connects the GUI command to the runner that the application installs, and makes the first-run
 * choice of plugins. The runner has to be set before run() is called, which hands it the command
 * object itself.
 */
#include "main/commands/gui.h"

#include "pluginframework/manager.h"

namespace quenzo {

namespace {

// Empty until set_gui_command_runner() fills it; an empty std::function tests false, which is what
// run() checks.
GuiCommandRunner g_gui_command_runner;

}  // namespace

const std::vector<std::string>& GuiCommand::arguments() const {
    static const std::vector<std::string> names{"[NOTEBOOK]", "[PAGE_LINK]"};
    return names;
}

const std::vector<OptionSpec>& GuiCommand::options() const {
    static const std::vector<OptionSpec> table{
        {"list", '\0', "show the list with notebooks instead of\nopening the default notebook"},
        {"geometry=", '\0', "window size and position as WxH+X+Y"},
        {"fullscreen", '\0', "start in fullscreen mode"},
    };
    return table;
}

int GuiCommand::run() {
    if (!g_gui_command_runner) fail_not_available();
    return g_gui_command_runner(*this);
}

void set_gui_command_runner(GuiCommandRunner runner) { g_gui_command_runner = std::move(runner); }

void load_first_run_plugins(PluginManagerClass& manager) {
    ConfigDict& general = manager.general();
    // A missing entry counts as "none", which differs from the current version, so a new user's
    // preferences go on to the choice below.
    if (general.setdefault("plugins_list_version", "none") == Value(PLUGINS_LIST_VERSION)) return;

    const Value enabled = general.get("plugins");
    if (!enabled.is_list() || enabled.as_list().empty())
        manager.load_plugins_from_preferences(
            {"pageindex", "pathbar", "toolbar", "insertsymbol", "printtobrowser", "versioncontrol", "osx_menubar"});
    else
        manager.load_plugins_from_preferences({"pageindex", "pathbar"});

    if (manager.failed().count("calendar")) {
        // The journal took the old calendar plugin's place, settings and all.
        SectionedConfigDict& preferences = *manager.preferences();
        // Copied before the journal is loaded, so that the old settings are in place when it
        // starts.
        preferences.set_section("JournalPlugin", preferences.section("CalendarPlugin")->copy());
        manager.load_plugins_from_preferences({"journal"});
    }
    // Recorded last: an exception on the way here leaves the choice to be made again at the next
    // call.
    general.set("plugins_list_version", PLUGINS_LIST_VERSION);
}

}  // namespace quenzo
