#pragma once
// The window of one open notebook. It shows one page at a time in its page
// view (NotebookView), keeps the page history, carries the notebook and page
// commands (UIActions), the window chrome and the extensions that plugins
// attach to it. Every page that any part of the window opens goes through
// open_page(), which saves the page being left first and gives up while
// that page cannot be saved. Closing saves the page and the window state and
// waits for running notebook work before the window goes away.
//
// The application makes one per notebook:
//
//   MainWindowHooks hooks{.open_notebook = ..., .open_manual = ...};
//   auto window = std::make_unique<MainWindow>(notebook, pagelink_path, geometry, hooks);
//   window->present();
//
// A closed window hides itself (destroy_window()); its owner deletes it then.
//
// Key bindings of all windows live in the user file "accelmap"; the window
// state in the "MainWindow" section of the notebook's "state.conf" and the
// history in its "History" section.
//
// Main thread only.

#include <gtkmm/uimanager.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/actionextension.h"
#include "gui/mainwindow/writefailurenotice.h"
#include "gui/mainwindow/windowbase.h"
#include "gui/navigation.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/pageviewextension.h"
#include "history/history.h"
#include "pluginframework/extensions.h"

namespace quenzo::gui {

class CustomToolManagerUI;
class InsertedObjectUI;

// The page view of the main window: a PageView that takes the extensions
// meant for the notebook's main view (NotebookViewExtension) besides those
// of every page view. Its main window registers it for extensions once the
// first page is shown.
class NotebookView : public PageView {
    QUENZO_ACTIONS(NotebookView)
public:
    NotebookView(std::shared_ptr<Notebook> notebook, NavigationModel& navigation);
    ~NotebookView() override;
};

// What a main window asks of the application that made it. Unset hooks
// make the requests fail with a clear message.
struct MainWindowHooks {
    // Opens another notebook (location: a path or URI) at an optional page
    // link ("Page:Name" with an optional "#anchor").
    std::function<void(const std::string& location, const std::optional<std::string>& pagelink)> open_notebook;
    // Opens the user manual at an optional page.
    std::function<void(const std::optional<std::string>& pagelink)> open_manual;
};

class MainWindow : public WindowBaseMixin, public NavigationWindow, public Extendable {
    QUENZO_ACTIONS(MainWindow)
public:
    // `page` is shown first (else the history's current page, else the
    // home page); `geometry` is a placement request "WxH+X+Y" from the
    // command line.
    MainWindow(std::shared_ptr<Notebook> notebook, std::optional<Path> page = std::nullopt,
               std::optional<std::string> geometry = std::nullopt, MainWindowHooks hooks = {});
    ~MainWindow() override;

    NavigationModel& navigation() { return *navigation_; }
    History& history() { return *history_; }
    NotebookView* pageview() const override { return pageview_.get(); }
    NotebookView* pageview() override { return pageview_.get(); }

    // When true closing only hides the window (the tray icon sets it).
    bool hideonclose = false;

    // Opening a page. The page being left is saved first; while it stays
    // modified (the save failed) the window gives up: open_path() then
    // gives false, the others true (also when the user declined to import
    // a file that is in the page's place). open_page(Path) is the
    // navigation model's: it gives the page view either way.
    bool open_path(const Path& path, const std::optional<std::string>& anchor = std::nullopt,
                   bool anchor_fail_silent = false);
    PageView* open_page(const Path& path, const std::optional<std::string>& anchor = std::nullopt,
                        bool anchor_fail_silent = false) override;
    // A history entry: moves the history's current position to it.
    bool open_page(const HistoryPathPtr& entry, const std::optional<std::string>& anchor = std::nullopt,
                   bool anchor_fail_silent = false);
    // A page of the recent list: leaves that list as it is.
    bool open_page(const RecentPath& path, const std::optional<std::string>& anchor = std::nullopt,
                   bool anchor_fail_silent = false);
    bool open_page(const PagePtr& page, const std::optional<std::string>& anchor = std::nullopt,
                   bool anchor_fail_silent = false);

    // NavigationWindow: a page window on the page.
    void open_new_window(const Path& path, const std::optional<std::string>& anchor,
                         bool anchor_fail_silent) override;
    void open_notebook(const std::string& location, const std::optional<std::string>& pagelink) override;
    void open_manual(const std::optional<std::string>& pagelink) override;

    // Window state on first show, and its recording.
    void init_uistate() override;
    void save_uistate() override;

    // The close sequence: saves the page (false, and the window stays,
    // when it cannot be saved), records the state, hides, waits for
    // notebook work. The owner deletes the window afterwards.
    bool destroy_window() override;

    // The title hook: a plugin may replace it; null restores the window's
    // own.
    void set_title_hook(std::function<void(MainWindow&)> hook);
    void update_window_title();
    // The window's own title: page name, " - ", notebook name and the
    // read-only mark.
    std::string default_window_title() const;

    void update_buttons_history();
    void update_buttons_hierarchy();

    // Actions
    void close();
    void toggle_menubar(bool show);
    void show_jump_to();
    void open_page_back();
    void open_page_forward();
    void open_page_parent();
    void open_page_child();
    void open_page_previous();
    void open_page_next();
    void open_page_home();

    // Signals: emitted with plain connect handlers before the window's
    // own handling.
    sigc::signal<void>& signal_init_uistate() { return signal_init_uistate_; }
    sigc::signal<void, const PagePtr&>& signal_page_changed() { return signal_page_changed_; }
    sigc::signal<void>& signal_close() { return signal_close_; }
    // The window's state has gone into its state section and is about to
    // be written: a plugin that changed the window for a while (full
    // screen) puts back what is to be remembered.
    sigc::signal<void>& signal_save_uistate() { return signal_save_uistate_; }

    std::string extendable_description() const override;

    // The Tools menu's items of the custom tools and the Insert menu's
    // items of the object types.
    CustomToolManagerUI& custom_tools_ui() const { return *custom_tools_ui_; }
    InsertedObjectUI& inserted_objects_ui() const { return *inserted_objects_ui_; }
    // The bar that tells while the index or the window's bookkeeping
    // (state file, preferences, key bindings) cannot be written.
    WriteFailureNotice& write_failure_notice() const { return *write_failure_notice_; }

protected:
    void populate_headerbar(Gtk::HeaderBar& headerbar) override;
    void populate_toolbar(Gtk::Toolbar& toolbar) override;
    void merge_extension_actions(Extendable& obj) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_delete_event(GdkEventAny* event) override;

private:
    struct Target;
    bool open_target(Target target, const std::optional<std::string>& anchor, bool anchor_fail_silent);
    void do_page_changed(const PagePtr& page);
    void on_preferences_changed();
    void on_notebook_properties_changed();
    void on_deleted_page(const Path& path);
    void on_moved_page(const Path& oldpath, const Path& newpath);
    void open_first_page(const std::optional<Path>& page);
    bool shown_page_is_at_or_below(const Path& path) const;
    void schedule_index_update();
    void update_flagged_index();

    std::optional<std::string> geometry_;
    MainWindowHooks hooks_;
    std::unique_ptr<NavigationModel> navigation_;
    std::unique_ptr<History> history_;
    std::unique_ptr<NotebookView> pageview_;
    std::unique_ptr<CustomToolManagerUI> custom_tools_ui_;
    std::unique_ptr<InsertedObjectUI> inserted_objects_ui_;
    std::unique_ptr<WriteFailureNotice> write_failure_notice_;
    std::function<void(MainWindow&)> title_hook_;
    // The pages shown last stay loaded, so that going back shows them at
    // once, with their buffers as they were.
    std::deque<PagePtr> loaded_pages_;
    bool constructed_ = false;
    bool uistate_applied_ = false;
    bool menubar_hidden_ = false;
    bool index_update_scheduled_ = false;
    sigc::signal<void> signal_init_uistate_;
    sigc::signal<void, const PagePtr&> signal_page_changed_;
    sigc::signal<void> signal_close_;
    sigc::signal<void> signal_save_uistate_;
};

// Base of the plugin extensions of a main window (one object per window).
// Its actions go into the window's menus, placed by their first menu hint,
// and into the header bar; teardown takes them out again. The window
// merges them once the extension is made, since a base class cannot see
// the actions of the class being constructed.
class MainWindowExtension : public ActionExtensionBase {
    QUENZO_ACTIONS(MainWindowExtension)
public:
    using extended_type = MainWindow;
    MainWindowExtension(PluginClass& plugin, MainWindow& window);

    // Once; later calls do nothing.
    void merge_actions();

    MainWindow& window;
    // The section of the notebook state named after the plugin class.
    std::shared_ptr<ConfigDict> uistate;

private:
    bool merged_ = false;
};

// Base of the plugin extensions that belong to the notebook's main view
// only (side panes such as the page index, tags and journal), not to page
// windows; what derives from PageViewExtension goes to every page view.
// Both are page-view extensions alike: same fields, same merging of
// actions, same side-pane placement.
class NotebookViewExtension : public PageViewExtensionBase {
    QUENZO_ACTIONS(NotebookViewExtension)
public:
    using extended_type = NotebookView;
    NotebookViewExtension(PluginClass& plugin, NotebookView& pageview);
};

}  // namespace quenzo::gui
