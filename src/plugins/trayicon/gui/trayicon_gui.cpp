/*
 * Shows one tray icon for the whole process, as an indicator or a classic status icon, with a menu
 * for quick notes, notebooks and quitting. TrayIconBase builds the menu and carries out its
 * actions; the two icon classes bring it to the desktop. set_global_trayicon() picks the kind and
 * returns an icon only when it made a new one, which its callers then pass to
 * hold_application_while(). An icon is ended through destroy(), whose signal lets go of that hold.
 */
#include "plugins/trayicon/gui/trayicon_gui.h"

#include <giomm/application.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <algorithm>

#ifdef QUENZO_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/natural_sort.h"
#include "config/basedirs.h"
#include "config/manager.h"
#include "gui/icons.h"
#include "gui/mainwindow/application.h"
#include "gui/mainwindow/notebookchooser.h"
#include "gui/mainwindow/windowbase.h"
#include "plugins/quicknote/gui/quicknote_gui.h"
#include "plugins/trayicon/trayicon.h"

namespace quenzo::gui {

namespace {

const Logger trayicon_log("quenzo.plugins.trayicon");

// Empty until set_notebook_opener() is called; do_activate_notebook() then turns to the
// application instead.
TrayIconBase::NotebookOpener& notebook_opener() {
    static TrayIconBase::NotebookOpener opener;
    return opener;
}

// The owner of the process's icon; global_trayicon() hands out a plain pointer to it.
std::unique_ptr<TrayIconBase>& global_icon() {
    static std::unique_ptr<TrayIconBase> icon;
    return icon;
}

// Labels are read with mnemonics: the underscore in "_Quit" marks the Q. The item is managed, so
// the menu deletes it. An empty handler gives an item that does nothing, as for the "Notebooks"
// heading.
Gtk::MenuItem& append_item(Gtk::Menu& menu, const std::string& label, std::function<void()> handler) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>(label, true);
    if (handler) item->signal_activate().connect(std::move(handler));
    menu.append(*item);
    return *item;
}

// Icons hold the application while they exist: a hidden main window is
// no window of the application any more.
void hold_application_while(TrayIconBase& icon) {
    Glib::RefPtr<Gio::Application> app = Gio::Application::get_default();
    if (!app) return;
    // Each hold needs its release, so call this once per icon and end the icon with destroy().
    // Deleting it without that signal would leave the hold, and the application would not end by
    // itself.
    app->hold();
    icon.signal_destroy().connect([app] { app->release(); });
}

bool preference_classic(ConfigDict& preferences) {
    return preferences.setdefault("classic", Value(false)).truthy();
}

}  // namespace

// ---------------------------------------------------------------- TrayIconBase

TrayIconBase::~TrayIconBase() = default;

void TrayIconBase::set_notebook_opener(NotebookOpener opener) { notebook_opener() = std::move(opener); }

std::vector<NotebookInfoPtr> TrayIconBase::list_all_notebooks() const {
    std::vector<NotebookInfoPtr> notebooks;
    for (const NotebookInfoPtr& info : get_notebook_list()) {
        // The infos are shared pointers, so the flag is cleared on a copy and the objects in the
        // list keep theirs.
        auto copy = std::make_shared<NotebookInfo>(*info);
        copy->active = false;
        notebooks.push_back(std::move(copy));
    }
    return notebooks;
}

void TrayIconBase::populate_menu_with_notebooks(Gtk::Menu& menu, std::vector<NotebookInfoPtr> notebooks) {
    auto& header = append_item(menu, tr("Notebooks"), {});
    header.set_sensitive(false);
    // Natural order puts "Notes 2" before "Notes 10". Notebooks without a name sort as an empty
    // text, although the menu shows their uri.
    std::stable_sort(notebooks.begin(), notebooks.end(), [](const NotebookInfoPtr& a, const NotebookInfoPtr& b) {
        return natural_sort_key(a->name.value_or("")) < natural_sort_key(b->name.value_or(""));
    });
    for (const NotebookInfoPtr& info : notebooks) {
        const std::string uri = info->uri;
        append_item(menu, "  " + info->name.value_or(uri), [this, uri] { do_activate_notebook(uri); });
    }
}

// Made anew at each call, so the notebooks are those known at that moment. show_all() is needed
// because the items start out hidden.
std::unique_ptr<Gtk::Menu> TrayIconBase::get_trayicon_menu() {
    auto menu = std::make_unique<Gtk::Menu>();
    append_item(*menu, tr("_Quick Note..."), [this] { do_quick_note(); });
    menu->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
    populate_menu_with_notebooks(*menu, list_all_notebooks());
    append_item(*menu, "  " + tr("_Other..."), [this] { do_open_notebook(); });
    menu->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
    append_item(*menu, tr("_Quit"), [this] { do_quit(); });
    menu->show_all();
    return menu;
}

void TrayIconBase::do_activate_notebook(const std::string& uri) {
    if (notebook_opener()) {
        notebook_opener()(uri);
        return;
    }
    if (QuenzoGtkApplication* app = QuenzoGtkApplication::instance()) app->open_notebook(uri);
    else trayicon_log.warning("No application to open the notebook: %s", uri);
}

void TrayIconBase::do_quit() {
    // The application's shutdown drops its windows as they are: typing not
    // yet stored would go with them. A page that cannot be saved keeps the
    // program running with its edits, as the windows' own Quit does.
    for (Gtk::Window* toplevel : Gtk::Window::list_toplevels())
        if (auto* window = dynamic_cast<WindowBaseMixin*>(toplevel); window && !window->save_page_changes()) {
            trayicon_log.warning("Quit cancelled: page could not be saved");
            return;
        }
    if (Glib::RefPtr<Gio::Application> app = Gio::Application::get_default()) app->quit();
}

void TrayIconBase::do_open_notebook() {
    // An open dialog is brought forward instead of making a second one; after it was closed and
    // destroyed a new one is needed.
    if (!notebook_dialog_ || notebook_dialog_->destroyed())
        notebook_dialog_ = std::make_unique<NotebookDialog>(
            nullptr, [this](const NotebookInfo& info) { do_activate_notebook(info.uri); });
    notebook_dialog_->present();
}

void TrayIconBase::do_quick_note() { show_quick_note_dialog(QuickNoteRequest{}); }

// ---------------------------------------------------------------- status icon

// The status icon is deprecated in the toolkit, and still the one icon that
// works on desktops without an indicator service.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace {

// The toolkit calls this from C code, which a C++ exception must not pass through, so the work
// runs inside guard_callback(). `self` is the pointer given to g_signal_connect().
void status_icon_popup_menu(GtkStatusIcon*, guint button, guint32 time, gpointer self) {
    guard_callback("Exception in the tray icon's menu",
                   [&] { static_cast<StatusIconTrayIcon*>(self)->on_popup_menu(button, time); });
}

void status_icon_activate(GtkStatusIcon*, gpointer self) {
    guard_callback("Exception on activating the tray icon",
                   [self] { static_cast<StatusIconTrayIcon*>(self)->on_activate(); });
}

}  // namespace

StatusIconTrayIcon::StatusIconTrayIcon() {
    // Tries the theme's panel icon first, then the picture among the data files, and last the
    // application's own icon name, which is used without a check.
    if (Gtk::IconTheme::get_default()->has_icon("quenzo-panel")) {
        icon_ = gtk_status_icon_new_from_icon_name("quenzo-panel");
    } else if (LocalFilePtr file = data_file("quenzo.png")) {
        icon_ = gtk_status_icon_new_from_file(file->path().c_str());
    } else {
        icon_ = gtk_status_icon_new_from_icon_name(APPLICATION_ID);
    }
    gtk_status_icon_set_tooltip_text(icon_, tr("Quenzo Desktop Wiki").c_str());
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(status_icon_popup_menu), this);
    g_signal_connect(icon_, "activate", G_CALLBACK(status_icon_activate), this);
}

StatusIconTrayIcon::~StatusIconTrayIcon() {
    // Cut off before the reference is dropped: the toolkit object may outlive this one if
    // something else still holds it, and its signals would then reach a deleted object.
    g_signal_handlers_disconnect_by_data(icon_, this);
    gtk_status_icon_set_visible(icon_, FALSE);
    g_object_unref(icon_);
}

// Hides the icon and tells the listeners; the object itself is freed by its owner.
void StatusIconTrayIcon::destroy() {
    gtk_status_icon_set_visible(icon_, FALSE);
    signal_destroy_.emit();
}

void StatusIconTrayIcon::popup(std::unique_ptr<Gtk::Menu> menu, guint button, guint32 time) {
    // The popup call returns while the menu is still on screen, so the menu has to live in a
    // member. Assigning it frees the menu shown before.
    menu_ = std::move(menu);
    gtk_menu_popup(menu_->gobj(), nullptr, nullptr, gtk_status_icon_position_menu, icon_, button, time);
}

void StatusIconTrayIcon::on_popup_menu(guint button, guint32 time) { popup(get_trayicon_menu(), button, time); }

void StatusIconTrayIcon::on_activate() {
    const NotebookInfoList notebooks = get_notebook_list();
    // With a default notebook a click opens it straight away; otherwise the user picks one from a
    // menu of notebooks alone.
    if (notebooks.default_notebook()) {
        do_activate_notebook(notebooks.default_notebook()->uri);
        return;
    }
    auto menu = std::make_unique<Gtk::Menu>();
    populate_menu_with_notebooks(*menu, list_all_notebooks());
    menu->show_all();
    // "activate" brings no button or time, so this passes the first button and the time of the
    // event being handled.
    popup(std::move(menu), 1, gtk_get_current_event_time());
}

G_GNUC_END_IGNORE_DEPRECATIONS

// ---------------------------------------------------------------- indicator

namespace {

#ifdef QUENZO_HAVE_APPINDICATOR
// Shared by successive AppIndicatorTrayIcon objects: switching to the classic icon and back reuses
// the same indicator, which is only set passive and active in between.
struct SharedIndicator {
    AppIndicator* indicator = nullptr;  // kept for the life of the process
    std::unique_ptr<Gtk::Menu> menu;
};

SharedIndicator& shared_indicator() {
    static SharedIndicator shared;
    if (!shared.indicator)
        shared.indicator = app_indicator_new("quenzo", APPLICATION_ID, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    return shared;
}
#endif

}  // namespace

bool appindicator_available() {
#ifdef QUENZO_HAVE_APPINDICATOR
    // Built in is not enough: the library must also be there at run time.
    return appindicator_library_present();
#else
    return false;
#endif
}

AppIndicatorTrayIcon::AppIndicatorTrayIcon() {
#ifdef QUENZO_HAVE_APPINDICATOR
    app_indicator_set_status(shared_indicator().indicator, APP_INDICATOR_STATUS_ACTIVE);
#endif
    // Gives the indicator its first menu. The menu is set ahead of time, unlike the status icon's,
    // so it has to be built again when the notebooks change.
    on_notebook_list_changed();
}

void AppIndicatorTrayIcon::on_notebook_list_changed() {
#ifdef QUENZO_HAVE_APPINDICATOR
    SharedIndicator& shared = shared_indicator();
    // The indicator lets go of the old menu before that goes.
    std::unique_ptr<Gtk::Menu> old = std::move(shared.menu);
    // `old` lives to the end of the function, so the previous menu is deleted only after the
    // indicator has been given the new one.
    shared.menu = get_trayicon_menu();
    app_indicator_set_menu(shared.indicator, shared.menu->gobj());
#endif
}

Gtk::Menu* AppIndicatorTrayIcon::menu() {
#ifdef QUENZO_HAVE_APPINDICATOR
    return shared_indicator().menu.get();
#else
    return nullptr;
#endif
}

void AppIndicatorTrayIcon::destroy() {
#ifdef QUENZO_HAVE_APPINDICATOR
    // Passive hides the indicator without freeing it, so a later icon can make it active again.
    app_indicator_set_status(shared_indicator().indicator, APP_INDICATOR_STATUS_PASSIVE);
#endif
    signal_destroy_.emit();
}

// ---------------------------------------------------------------- the process's icon

TrayIconBase* global_trayicon() { return global_icon().get(); }

void destroy_global_trayicon() {
    // The global is emptied first, so a handler of the destroy signal that asks for
    // global_trayicon() gets nullptr. Without an icon this does nothing.
    if (std::unique_ptr<TrayIconBase> icon = std::move(global_icon())) icon->destroy();
}

// Returns the new icon, or nullptr when the present one is already of the wanted kind. With an
// indicator showing and the library present, classic = false keeps it, while classic = true
// replaces it by a status icon. Without the library both values give the status icon.
TrayIconBase* set_global_trayicon(bool classic) {
    const bool indicator = appindicator_available() && !classic;
    TrayIconBase* current = global_icon().get();
    if (current && (dynamic_cast<AppIndicatorTrayIcon*>(current) != nullptr) == indicator) return nullptr;
    // The old icon goes first, so the two are not shown side by side and its hold is released.
    destroy_global_trayicon();
    if (indicator) global_icon() = std::make_unique<AppIndicatorTrayIcon>();
    else global_icon() = std::make_unique<StatusIconTrayIcon>();
    return global_icon().get();
}

// ---------------------------------------------------------------- the window extension

const ActionTable& TrayIconMainWindowExtension::class_action_table() {
    static const ActionTable table("TrayIconMainWindowExtension", {});
    return table;
}

TrayIconMainWindowExtension::TrayIconMainWindowExtension(PluginClass& plugin, MainWindow& window)
    : MainWindowExtension(plugin, window) {
    // Closing the window now hides it, and the program stays reachable through the icon;
    // teardown() turns this off again.
    window.hideonclose = true;
    // A second main window finds the icon in place and gets nullptr, so the application is not
    // held twice for one icon.
    if (TrayIconBase* icon = set_global_trayicon(preference_classic(plugin.preferences())))
        hold_application_while(*icon);
    connectto(plugin.preferences(), "changed", [this] { on_preferences_changed(); });
}

void TrayIconMainWindowExtension::on_preferences_changed() {
    // Without an icon, as after teardown(), a changed preference must not bring one back.
    if (!global_trayicon()) return;
    if (TrayIconBase* icon = set_global_trayicon(preference_classic(plugin().preferences())))
        hold_application_while(*icon);
}

void TrayIconMainWindowExtension::teardown() {
    window.hideonclose = false;
    // Also gives back the hold on the application, through the destroy signal.
    destroy_global_trayicon();
}

void add_trayicon_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes(TRAYICON_PLUGIN_KEY, {ExtensionClass::of<TrayIconMainWindowExtension>()});
    // The command has no window extension to take the preferences from, so it reads the plugin's
    // section from the configuration. The hold then keeps the application running with just the
    // icon. The result is 0 also when an icon of that kind was already there.
    set_trayicon_command_runner([] {
        auto preferences = ConfigManager().preferences()->section(
            PluginRegistry::builtin().get(TRAYICON_PLUGIN_KEY).config_key);
        if (TrayIconBase* icon = set_global_trayicon(preference_classic(*preferences)))
            hold_application_while(*icon);
        return 0;
    });
}

}  // namespace quenzo::gui
