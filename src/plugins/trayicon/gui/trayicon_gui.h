#pragma once
// The tray icon: one per process, in one of two variants. An application
// indicator (where the library is present and the user did not ask for the
// classic icon) shows a menu that is made when the icon is; the toolkit's
// status icon makes its menu at each right click, and a left click opens
// the default notebook (or lists the notebooks when there is none). The
// menu: "Quick Note...", the known notebooks, "Other..." (the notebook
// chooser) and "Quit".
//
// While the plugin is enabled, closing a main window only hides it, and an
// icon keeps the application running until it is destroyed: hidden windows
// do not count as windows of the application here.
//
// Main thread only.

#include <gtkmm/menu.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/mainwindow/mainwindow.h"
#include "notebook/info.h"
#include "pluginframework/plugin.h"

namespace quenzo::gui {

class NotebookDialog;

// The menu and its commands, shared by both variants.
class TrayIconBase {
public:
    virtual ~TrayIconBase();

    // A fresh menu: quick note, notebooks, other notebook, quit.
    std::unique_ptr<Gtk::Menu> get_trayicon_menu();
    // The user's known notebooks, each marked as not open.
    std::vector<NotebookInfoPtr> list_all_notebooks() const;
    // None: the icon does not track open notebooks.
    std::vector<NotebookInfoPtr> list_open_notebooks() const { return {}; }
    // A "Notebooks" header and one item per notebook, sorted by name.
    void populate_menu_with_notebooks(Gtk::Menu& menu, std::vector<NotebookInfoPtr> notebooks);

    void do_activate_notebook(const std::string& uri);
    void do_quit();
    // The notebook chooser, one per icon, not modal.
    void do_open_notebook();
    // A new quick-note dialog, from the last notebook used.
    void do_quick_note();

    // Hides the icon and emits signal_destroy().
    virtual void destroy() = 0;
    sigc::signal<void>& signal_destroy() { return signal_destroy_; }

    // How notebooks open; the default asks the application of this process.
    // Tests replace it.
    using NotebookOpener = std::function<void(const std::string& uri)>;
    static void set_notebook_opener(NotebookOpener opener);

protected:
    TrayIconBase() = default;
    sigc::signal<void> signal_destroy_;

private:
    std::unique_ptr<NotebookDialog> notebook_dialog_;
};

// The toolkit's status icon.
class StatusIconTrayIcon : public TrayIconBase {
public:
    StatusIconTrayIcon();
    ~StatusIconTrayIcon() override;
    void destroy() override;

    // The toolkit object, for tests.
    GtkStatusIcon* status_icon() const { return icon_; }
    // Right click: the whole menu, made afresh.
    void on_popup_menu(guint button, guint32 time);
    // Left click: the default notebook, else a menu of the notebooks.
    void on_activate();
    // The menu shown last, if any.
    Gtk::Menu* menu() const { return menu_.get(); }

private:
    void popup(std::unique_ptr<Gtk::Menu> menu, guint button, guint32 time);
    GtkStatusIcon* icon_ = nullptr;
    std::unique_ptr<Gtk::Menu> menu_;
};

// An application indicator: one shared by every object of the class.
class AppIndicatorTrayIcon : public TrayIconBase {
public:
    AppIndicatorTrayIcon();
    void destroy() override;
    // Makes the menu again and gives it to the indicator.
    void on_notebook_list_changed();
    // The indicator's menu.
    static Gtk::Menu* menu();
};

// Whether the indicator variant can be made in this build and process.
bool appindicator_available();

// Makes the icon of the wanted variant the process's icon, destroying one
// of the other variant first; null when the current icon is of that
// variant already.
TrayIconBase* set_global_trayicon(bool classic);
// The process's icon, or null.
TrayIconBase* global_trayicon();
// Destroys the process's icon, if any.
void destroy_global_trayicon();

class TrayIconMainWindowExtension : public MainWindowExtension {
    QUENZO_ACTIONS(TrayIconMainWindowExtension)
public:
    TrayIconMainWindowExtension(PluginClass& plugin, MainWindow& window);

protected:
    void teardown() override;

private:
    void on_preferences_changed();
};

// Joins the window extension to the plugin's entry and installs the
// command's runner.
void add_trayicon_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
