/*
 * Hands a main window's menu bar to the macOS integration object, which is kept in one
 * process-wide slot. The slot has to be filled before a window's extension is made, because the
 * constructor reads it once and does all the work there. With an empty slot the window is left as
 * it was.
 */
#include "plugins/osx_menubar/gui/osx_menubar_gui.h"

#include "base/log.h"

namespace quenzo {

namespace {

const Logger osx_log("quenzo.plugins.osx_menubar");

// Made at the first call and returned by reference, so that the getter and the setter work on the
// same slot.
std::unique_ptr<OSXApplication>& application_slot() {
    static std::unique_ptr<OSXApplication> application;
    return application;
}

}  // namespace

OSXApplication* osx_application() { return application_slot().get(); }

// The object held before is destroyed here, so a pointer from an earlier osx_application() must
// not be used afterwards.
void set_osx_application(std::unique_ptr<OSXApplication> application) {
    application_slot() = std::move(application);
}

const ActionTable& OSXMenuBarMainWindowExtension::class_action_table() {
    static const ActionTable table("OSXMenuBarMainWindowExtension", {});
    return table;
}

OSXMenuBarMainWindowExtension::OSXMenuBarMainWindowExtension(PluginClass& plugin, gui::MainWindow& window)
    : gui::MainWindowExtension(plugin, window) {
    OSXApplication* application = osx_application();
    auto* menu_bar = dynamic_cast<Gtk::MenuShell*>(window.menubar);
    if (!application || !menu_bar) {
        osx_log.warning("No macOS application integration: the window keeps its menu bar");
        return;
    }
    // Gives null for a path without a widget as well as for a widget of another kind.
    auto item = [&](const char* path) { return dynamic_cast<Gtk::MenuItem*>(window.uimanager->get_widget(path)); };

    window.remove(*menu_bar);
    // The toolkit keeps handling the menus' accelerators.
    application->gtkosx_application_set_use_quartz_accelerators(false);
    if (Gtk::MenuItem* quit = item("/menubar/file_menu/quit")) quit->hide();
    application->gtkosx_application_set_menu_bar(*menu_bar);
    application->gtkosx_application_set_help_menu(item("/menubar/help_menu"));

    // The application menu takes the separators, and keeps them after the
    // extension is gone.
    auto separator = []() -> Gtk::Widget& { return *Gtk::make_managed<Gtk::SeparatorMenuItem>(); };
    if (Gtk::MenuItem* about = item("/menubar/help_menu/show_about"))
        application->gtkosx_application_insert_app_menu_item(*about, 0);
    application->gtkosx_application_insert_app_menu_item(separator(), 1);
    if (Gtk::MenuItem* preferences = item("/menubar/edit_menu/show_preferences"))
        application->gtkosx_application_insert_app_menu_item(*preferences, 2);
    application->gtkosx_application_insert_app_menu_item(separator(), 3);
    // Comes last, when the menu bar and the application menu are in place.
    application->gtkosx_application_ready();
}

void add_osx_menubar_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(OSX_MENUBAR_PLUGIN_KEY, {ExtensionClass::of<OSXMenuBarMainWindowExtension>()});
}

}  // namespace quenzo
