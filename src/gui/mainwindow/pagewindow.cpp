/*
 * Opens single pages in windows of their own and manages how long those windows live. create hands
 * each window to a registry that owns it, and hiding the window is what ends it: the hide handler
 * has it erased on a later turn of the main loop. A close by the user goes through destroy_window,
 * which first saves the page and may refuse; a page that was deleted or moved away closes its
 * window through on_page_gone without that save.
 */
#include "gui/mainwindow/pagewindow.h"

#include <map>

#include "base/i18n.h"
#include "base/log.h"
#include "config/manager.h"
#include "gui/actionextension.h"
#include "gui/actions.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/mainwindow/windowmenus.h"
#include "gui/mainwindow/windowpreferences.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {

namespace {

const Logger pagewindow_log("quenzo.gui.pagewindow");

// Owns the open page windows, keyed by their own address so that a handler holding just the
// pointer can find the entry. Erasing an entry destroys the window.
std::map<PageWindow*, std::unique_ptr<PageWindow>>& live_page_windows() {
    static std::map<PageWindow*, std::unique_ptr<PageWindow>> windows;
    return windows;
}

std::function<std::string(PageWindow&)>& page_window_title_hook() {
    static std::function<std::string(PageWindow&)> hook;
    return hook;
}

}  // namespace

const ActionTable& PageWindow::class_action_table() {
    static const ActionTable table(
        "PageWindow",
        {action("close", &PageWindow::close, {.label = "_Close", .accelerator = std::string(PRIMARY_MODIFIER_STRING) + "W"})},
        {&WindowBaseMixin::class_action_table()});
    return table;
}

PageWindow& PageWindow::create(std::shared_ptr<Notebook> notebook, const Path& path, NavigationModel& navigation,
                               bool editable) {
    auto window = std::make_unique<PageWindow>(std::move(notebook), path, navigation, editable);
    PageWindow* raw = window.get();
    live_page_windows()[raw] = std::move(window);
    // Any hide leads to the window's destruction, so a caller of create must not keep the
    // reference beyond that. The pointer serves the idle call only as a key: when
    // close_page_windows has already removed the window, erase finds nothing.
    raw->signal_hide().connect([raw] {
        // Not from inside the window's own signal handler.
        Glib::signal_idle().connect_once([raw] { live_page_windows().erase(raw); });
    });
    return *raw;
}

void PageWindow::close_page_windows(const NavigationModel& navigation) {
    auto& windows = live_page_windows();
    for (auto it = windows.begin(); it != windows.end();) {
        // Compares addresses, as each window holds a reference to its model. erase returns the
        // next entry, which keeps the loop valid after a removal.
        if (&it->first->navigation() == &navigation)
            it = windows.erase(it);
        else
            ++it;
    }
}

// The pointers do not own the windows, and their order is that of the map's keys, not the order of
// opening.
std::vector<PageWindow*> PageWindow::page_windows() {
    std::vector<PageWindow*> windows;
    for (const auto& [window, owned] : live_page_windows()) windows.push_back(window);
    return windows;
}

PageWindow::PageWindow(std::shared_ptr<Notebook> notebook, const Path& path, NavigationModel& navigation,
                       bool editable)
    : WindowBaseMixin(std::move(notebook)), navigation_(navigation) {
    page_ = notebook_->get_page(path);

    preferences = ConfigManager().preferences()->section("GtkInterface");
    define_window_preferences(*preferences);
    init_sidepane_keys();
    connectto(*preferences, "changed", [this](SignalEmitter&, SignalArgs) { init_sidepane_keys(); });

    uistate = notebook_->state().section("PageWindow");
    uistate->setdefault("windowsize", ValueList{500, 400}, value_is_coord);

    pageview_ = std::make_unique<PageView>(notebook_, navigation_);
    // Connected before set_toggle_editable_state is called below, so that a change made there
    // reaches the page view.
    signal_readonly_changed().connect([this](bool readonly) { pageview_->set_readonly(readonly); });
    pageview_->set_page(page_, std::nullopt);
    add(*pageview_);

    // The action groups inserted below include that of uiactions_, so it has to be made first; the
    // menu file is merged after the groups are in.
    init_uiactions(Path(page_->name()), navigation_);
    init_uimanager();
    insert_action_groups({window_actiongroup(), get_gtk_actiongroup(*pageview_), get_gtk_actiongroup(*uiactions_)});
    merge_ui_file(uimanager, "pagewindow_ui.xml");
    menubar = uimanager->get_widget("/menubar");
    add_bar(*menubar, "top");

    init_headerbars();
    set_title(page_window_title_hook() ? page_window_title_hook()(*this) : default_window_title());
    init_toolbar();

    connectto(*notebook_, "deleted-page", [this](const Path& gone) { on_page_gone(gone); });
    // Only the old name matters: a window does not follow its page to the new place but closes.
    connectto(*notebook_, "moved-page", [this](const Path& gone, const Path&) { on_page_gone(gone); });

    set_toggle_editable_state(editable);

    PluginManager().register_new_extendable(*pageview_);
    // Until this is set save_uistate does nothing, so a half-built window cannot store its state.
    registered_ = true;
    initialize_actiongroup(*this, *this, "win");
    pageview_->grab_focus();
}

PageWindow::~PageWindow() {
    // Runs while the members are still alive; disconnect_all then ends the connectto handlers,
    // which hold a pointer to this window.
    drop_pageview_parts();
    disconnect_all();
}

void PageWindow::set_title_hook(std::function<std::string(PageWindow&)> hook) {
    // The title is taken in the constructor, so a new hook shows in windows opened later. An empty
    // function brings back the default title.
    page_window_title_hook() = std::move(hook);
}

std::string PageWindow::default_window_title() const {
    std::string mark = readonly_title_mark();
    return page_->name() + mark;
}

void PageWindow::on_page_gone(const Path& path) {
    // With "A" gone, the windows of "A" and "A:B" close, and that of "C" stays.
    if (page_->name() != path.name() && !page_->ischild(path)) return;
    pagewindow_log.info("Close PageWindow for %s (page is gone)", page_->name());
    // Has to come before hide, since the size is stored only while the window is visible.
    save_uistate();
    hide();
}

void PageWindow::init_uistate() {
    // The stored size is applied once, so a repeated call does not undo a later resize.
    if (uistate_applied_) return;
    uistate_applied_ = true;
    WindowBaseMixin::init_uistate();
    const Value size = uistate->get("windowsize");
    // A stored value that is not a pair of integers is passed over, and the window keeps its
    // default size.
    if (size.is_list() && size.as_list().size() == 2 && size.as_list()[0].is_int() && size.as_list()[1].is_int())
        set_default_size(int(size.as_list()[0].as_int()), int(size.as_list()[1].as_int()));
}

void PageWindow::save_uistate() {
    if (!registered_) return;
    // A full-screen or maximized size is not stored, so the next window opens at the last ordinary
    // size.
    if (get_visible() && !isfullscreen && !maximized) {
        int width = 0, height = 0;
        get_size(width, height);
        uistate->set("windowsize", ValueList{width, height});
    }
    WindowBaseMixin::save_uistate();
}

bool PageWindow::destroy_window() {
    // Edits since the last autosave are saved before the window goes; a
    // page that cannot be saved keeps its window open.
    if (!save_page_changes()) return false;
    pagewindow_log.info("Close PageWindow for %s", page_->name());
    save_uistate();
    hide();
    return true;
}

void PageWindow::close() { destroy_window(); }

bool PageWindow::on_delete_event(GdkEventAny*) {
    destroy_window();
    // Returned even when the save failed: GTK would otherwise destroy the window itself, though
    // the registry owns it.
    return true;
}

void PageWindow::populate_headerbar(Gtk::HeaderBar& headerbar) { headerbar.pack_end(*editable_headerbar_button()); }

void PageWindow::populate_toolbar(Gtk::Toolbar& toolbar) { populate_toolbar_framed(toolbar); }

}  // namespace quenzo::gui
