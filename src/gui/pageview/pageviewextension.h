#pragma once
// How plugins change the editor: an extension of a page view. It gets the
// view, the window's navigation model and a per-notebook state section; its
// actions go into the window's menus and into the view's own action group
// "pageview" (so that the edit bar and tool bar can show them), and it may
// put widgets into the window's side panes, at the pane a plugin preference
// names, following that preference as it changes.
//
// Page views are registered for extensions once they sit in their window,
// which must be a Window with side panes.
//
// Main thread only.

#include <gtkmm/uimanager.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "config/configdict.h"
#include "gui/actionextension.h"
#include "pluginframework/plugin.h"

namespace quenzo::gui {

class NavigationModel;
class PageView;
class Window;

// The UI manager that a window's menus are built from, attached to the
// window by the window itself so that extensions of the widgets inside it
// can merge their menu items; null when none was attached.
void set_window_uimanager(Gtk::Window& window, const Glib::RefPtr<Gtk::UIManager>& uimanager);
Glib::RefPtr<Gtk::UIManager> window_uimanager(Gtk::Window& window);

class PageViewExtensionBase : public ActionExtensionBase {
public:
    using extended_type = PageView;

    // std::logic_error "expect mainwindow, got %s" when the view's
    // top-level widget is no Window with side panes.
    PageViewExtensionBase(PluginClass& plugin, PageView& pageview);
    ~PageViewExtensionBase() override;

    PageView& pageview;
    NavigationModel& navigation;
    // The notebook state section named by the plugin's config key.
    std::shared_ptr<ConfigDict> uistate;

    Window& window() const { return *window_; }

    // Merges the extension's actions into the window's menus and the view's
    // action group "pageview"; runs when the plugin manager announces the
    // new extension. An extension made without a manager calls it at the
    // end of its constructor. Runs once.
    void merge_actions();
    // Makes the extension's actions that change the page unavailable while
    // the page view is read-only (the page, the notebook or the window's
    // editable toggle), and available again after.
    void follow_readonly(bool readonly);

    // Puts a side-pane widget into the pane that the plugin preference
    // `preferences_key` names ("left_pane", ...), under its class name, and
    // moves it whenever the plugin's preferences change.
    void add_sidepane_widget(Gtk::Widget& widget, const std::string& preferences_key);
    // Takes it out again; a widget that is not in the window is ignored.
    void remove_sidepane_widget(Gtk::Widget& widget);

private:
    // Harmless when run again.
    void teardown_pageview_extension();
    void place_sidepane_widget(Gtk::Widget& widget, const std::string& preferences_key);

    Window* window_;
    bool merged_ = false;
    std::map<Gtk::Widget*, Connection> sidepane_widgets_;
    std::vector<std::string> gaction_names_;
};

// The extension point of every page view.
class PageViewExtension : public PageViewExtensionBase {
public:
    using PageViewExtensionBase::PageViewExtensionBase;
};

// The actions a page view offers: its own, those of its extensions, then
// the insert actions of the object types, each sorted by name.
std::vector<std::pair<std::string, BoundActionMethod*>> list_pageview_actions(PageView& pageview);

// Stand-ins for the dialogs that the insert and edit commands of the page
// view open, for callers that must not block on a modal dialog; unset, the
// view runs its own dialogs.
struct PageViewCommandDialogs {
    // Edits the image at (or just before) the view's cursor.
    std::function<void(PageView& pageview)> edit_image;
    // The name for a new attachment, proposing `basename`; nullopt when the
    // user cancelled or left it empty.
    std::function<std::optional<std::string>(PageView& pageview, const std::string& basename)> new_file_name;
};
PageViewCommandDialogs& pageview_command_dialogs();

}  // namespace quenzo::gui
