#pragma once
// The macOS menu bar in a main window. The platform's application-
// integration library is reached through OSXApplication, one object for
// the process, whose operations carry the library's own names; a macOS
// build puts the library behind it, other builds have none, and tests put
// a recording stand-in there. Each main window's extension hands its menu
// bar over and arranges the application menu once, when it is made; there
// is no way back for the window's life.
//
// Main thread only.

#include <gtkmm/menuitem.h>
#include <gtkmm/menushell.h>
#include <gtkmm/separatormenuitem.h>

#include <memory>

#include "gui/mainwindow/mainwindow.h"
#include "plugins/osx_menubar/osx_menubar.h"

namespace quenzo {

class OSXApplication {
public:
    virtual ~OSXApplication() = default;
    virtual void gtkosx_application_set_use_quartz_accelerators(bool use) = 0;
    virtual void gtkosx_application_set_menu_bar(Gtk::MenuShell& menu_bar) = 0;
    virtual void gtkosx_application_set_help_menu(Gtk::MenuItem* help_menu) = 0;
    virtual void gtkosx_application_insert_app_menu_item(Gtk::Widget& item, int index) = 0;
    virtual void gtkosx_application_ready() = 0;
};

// The process's integration object: null where the library is missing.
OSXApplication* osx_application();
// Replaces it (null: none); for the macOS start-up and for tests.
void set_osx_application(std::unique_ptr<OSXApplication> application);

class OSXMenuBarMainWindowExtension : public gui::MainWindowExtension {
    QUENZO_ACTIONS(OSXMenuBarMainWindowExtension)
public:
    OSXMenuBarMainWindowExtension(PluginClass& plugin, gui::MainWindow& window);
};

void add_osx_menubar_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
