#pragma once
// What the main window and the page windows share around their page view:
// the menu bar built from a UI definition file (windowmenus.h), the header
// bars with fullscreen (WindowHeaderBars), the toolbar (WindowToolbar), the
// editable toggle (EditableToggle), the side-pane toggle and focus key
// (SidePaneFocus), the window's size state and the saving of its page. The
// two window classes fill their header bar and toolbar through the
// populate hooks.
//
// Main thread only.

#include <gtkmm/eventbox.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/revealer.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/uimanager.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/configdict.h"
#include "gui/customtools.h"
#include "gui/dialog.h"
#include "gui/window.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "signals/signals.h"

namespace quenzo::gui {

class EditableToggle;
class NavigationModel;
class PageView;
class SidePaneFocus;
class ToolBarEditBarManager;
class UIActions;
class WindowHeaderBars;
class WindowToolbar;

class WindowBaseMixin : public Window, public NotebookWindow, public CustomToolWindow, public ConnectorMixin {
    QUENZO_ACTIONS(WindowBaseMixin)
public:
    ~WindowBaseMixin() override;

    std::shared_ptr<Notebook> notebook() const override { return notebook_; }
    // The page shown; null before the first one.
    const PagePtr& page() const { return page_; }
    virtual PageView* pageview() const = 0;
    UIActions& uiactions() const { return *uiactions_; }
    // Custom tools started from a widget of this window run for its page
    // view; null before the toolbar exists.
    CustomToolPageView* custom_tool_pageview() override;
    // Puts the formatting buttons into the toolbar while the page view's
    // edit bar is switched off; null before the toolbar exists.
    ToolBarEditBarManager* editbar_manager() const;

    // Section "GtkInterface" of the preferences.
    std::shared_ptr<ConfigDict> preferences;
    Glib::RefPtr<Gtk::UIManager> uimanager;
    Gtk::Widget* menubar = nullptr;
    bool maximized = false;
    bool isfullscreen = false;

    Gtk::HeaderBar* headerbar() const;
    Gtk::HeaderBar& fullscreen_headerbar();
    Gtk::EventBox& fullscreen_eventbox();
    Gtk::Revealer& fullscreen_revealer();
    Gtk::Toolbar& toolbar();

    // On the window, its header bar and the fullscreen header bar.
    void set_title(const std::string& title);
    // Presents the window unless it is fullscreen.
    void present();
    // Moves, shows or hides the toolbar; `show` defaults to "no header
    // bar"; position "top", "bottom", "left" or "right".
    Gtk::Toolbar& setup_toolbar(std::optional<bool> show = std::nullopt, const std::string& position = "top");
    // Refills the toolbar while it is visible.
    void update_toolbar();
    // Applies a stored editable state, respecting read-only notebooks and
    // pages (the toggle is then unavailable).
    void set_toggle_editable_state(bool editable);
    // The side-pane focus key; reports the key as handled.
    bool do_focus_sidepane_key_toggle();
    // Runs the function once on the next idle moment.
    void schedule_on_idle(std::function<void()> function);

    // Actions
    void toggle_fullscreen(bool active);
    void toggle_editable(bool active);
    void toggle_panes(bool show);
    void focus_sidepane_key_toggle();

    // True when the notebook or the shown page cannot be written.
    bool page_is_readonly() const;
    // What the title adds for a read-only page ("" for others): a page
    // whose file is a link says so, as it can never be edited here.
    std::string readonly_title_mark() const;
    // The close sequence of the window; false when it refused to close.
    virtual bool destroy_window() = 0;
    // Saves the page's edits now; false when it is still modified after
    // that (the save failed or the user cancelled the error dialog).
    bool save_page_changes();
    // Saves the edits of the pages of every window of the process, with no
    // dialog (a failure is logged): for an end of the program nobody is
    // there to answer, as when the session ends.
    static void save_all_pages_unattended();
    // For a page whose store failed with nobody to ask: its content goes to
    // a new page beside it ("<name> (unsaved edits)"), or, when the notebook
    // cannot be written, to a file in the temporary folder; logged either way.
    static void keep_unsaved_edits(Notebook& notebook, Page& page);

    // (read-only)
    sigc::signal<void, bool>& signal_readonly_changed();

protected:
    explicit WindowBaseMixin(std::shared_ptr<Notebook> notebook);

    // The window's action group with the menu entries of the menu bar
    // ("file_menu" "_File", ...).
    Glib::RefPtr<Gtk::ActionGroup> window_actiongroup();
    // Inserts each group at the front of the UI manager, so the last one
    // given ends up first, and gives every action its accelerator, also
    // those that no menu shows (second accelerators).
    void insert_action_groups(const std::vector<Glib::RefPtr<Gtk::ActionGroup>>& groups);
    // The UI manager of the window's menus, also for the extensions of its
    // page view, which look it up on the window.
    void init_uimanager();
    // Makes the window's notebook commands and enters them among the
    // window's extension objects, so that its action lists hold them.
    void init_uiactions(std::optional<Path> page, NavigationModel& navigation);

    // Called once after the UI manager, the page view and the window's
    // UIActions exist. The toolbar is filled again when plugins extend
    // the window or its page view, when the custom tools or the page-view
    // preferences change.
    void init_headerbars();
    void init_toolbar();
    void init_sidepane_keys();
    // What the toolbar made that uses the page view; the window calls it
    // before its page view goes.
    void drop_pageview_parts();

    // Merges the menu items of new plugin extensions of the window or its
    // page view ("extensions-changed"); harmless for those merged before.
    virtual void merge_extension_actions(Extendable& obj);

    // Fill the header bar and the toolbar.
    virtual void populate_headerbar(Gtk::HeaderBar& headerbar) = 0;
    virtual void populate_toolbar(Gtk::Toolbar& toolbar) = 0;
    // Tool buttons shared by both windows: formatting when the edit bar is
    // off, then the action buttons of the window and its page view (with
    // their extension objects), header-bar actions only while the user
    // wants no header bar, then the custom tools.
    void populate_toolbar_inner(Gtk::Toolbar& toolbar);
    // Without a header bar: the editable toggle and a separator, the
    // shared buttons, then free space that pushes later items to the end.
    // With one: the shared buttons only.
    void populate_toolbar_framed(Gtk::Toolbar& toolbar);
    // The editable toggle as tool button or header-bar button.
    Gtk::ToolItem* editable_tool_button();
    Gtk::Button* editable_headerbar_button();
    Gtk::ToolItem* leave_fullscreen_tool_button();

    // After the toolkit's own handling.
    bool on_window_state_event(GdkEventWindowState* event) override;
    // However the window is shown (the application presents it as a plain
    // toolkit window), the stored state applies first.
    void on_show() override;
    void on_set_focus(Gtk::Widget* focus) override;

    // Makes a toggle action's state and proxies follow without running it.
    void set_toggle_state(const std::string& name, bool active);

    std::shared_ptr<Notebook> notebook_;
    PagePtr page_;
    std::unique_ptr<UIActions> uiactions_;

private:
    void scroll_cursor_on_screen_later();
    // The toolbar's formatting buttons follow the read-only state of a
    // page shown since it was filled.
    void follow_page_readonly_in_toolbar();

    // Each of these serves one concern of the window; the window passes
    // them what they need of it.
    // The side panes go last: taking the bars out of the window may move
    // the focus, which they watch.
    std::unique_ptr<SidePaneFocus> sidepanes_;
    std::unique_ptr<WindowHeaderBars> headerbars_;
    std::unique_ptr<WindowToolbar> toolbar_;
    std::unique_ptr<EditableToggle> editable_;
    // Only to refill the toolbar when the tools change.
    std::unique_ptr<CustomToolManager> toolbar_tools_;
    std::vector<sigc::connection> idle_connections_;
};

}  // namespace quenzo::gui
