#include "plugins/trayicon/trayicon.h"

#include "base/i18n.h"

namespace quenzo {

namespace {

TrayIconCommandRunner& runner_slot() {
    static TrayIconCommandRunner runner;
    return runner;
}

}  // namespace

bool appindicator_library_present() {
    // The GUI links the library when the build found it, so it is there
    // whenever the GUI runs. Loading it to find out would bring the toolkit
    // into every command that checks the plugin.
#ifdef QUENZO_HAVE_APPINDICATOR
    return true;
#else
    return false;
#endif
}

PluginDescriptor trayicon_plugin_descriptor() {
    PluginDescriptor d;
    d.key = TRAYICON_PLUGIN_KEY;
    d.config_key = "TrayIconPlugin";
    d.info = PluginInfo{tr("Tray Icon"),
                        tr("This plugin adds a tray icon for quick access.\n"
                           "\n"
                           "This plugin depends on Gtk+ version 2.10 or newer.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Tray Icon"};
    d.preferences = {
        {"classic", "bool", tr("Classic trayicon,\ndo not use new style status icon on Ubuntu"), Value(false)},
    };
    d.check_dependencies = [] {
        DependencyCheck check;
        check.dependencies.push_back({"Unity appindicator", appindicator_library_present(), true});
        return check;
    };
    return d;
}

void set_trayicon_command_runner(TrayIconCommandRunner runner) { runner_slot() = std::move(runner); }
const TrayIconCommandRunner& trayicon_command_runner() { return runner_slot(); }

}  // namespace quenzo
