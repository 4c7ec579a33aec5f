/*
 * Keeps a window's bars, toggles and page state in step by passing the work to one helper object
 * per concern. Window state events, plugin changes and preference changes lead to
 * update_toolbar(), which refills a visible toolbar through the concrete window's populate hook
 * and then restyles the editable buttons. The helpers depend on the preferences, the UI manager
 * and the page view, so the init functions expect these to be in place. Scrolling the cursor back
 * into view is left to idle callbacks, which the destructor disconnects before anything else goes.
 */
#include "gui/mainwindow/windowbase.h"

#include <gtkmm/separatortoolitem.h>

#include "base/i18n.h"
#include "base/log.h"
#include "gui/actionextension.h"
#include "gui/actions.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/editabletoggle.h"
#include "gui/mainwindow/sidepanefocus.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/mainwindow/windowheaderbars.h"
#include "gui/mainwindow/windowmenus.h"
#include "gui/mainwindow/windowtoolbar.h"
#include "gui/pageview/editbar.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/pageviewextension.h"
#include "newfs/realpath.h"
#include "pluginframework/manager.h"

// GTK 3 marks its action groups and UI manager as deprecated. The warnings stay off until the
// matching end macro on the last line, so code using these classes belongs between the two.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {

namespace {

const Logger windowbase_log("quenzo.gui.mainwindow");

}  // namespace

// Built on the first call and then shared by all windows. The action names are looked up at run
// time: on_window_state_event() passes "toggle_fullscreen" as a string, so renaming it here alone
// would break that lookup.
const ActionTable& WindowBaseMixin::class_action_table() {
    static const ActionTable table(
        "WindowBaseMixin",
        {
            toggle_action("toggle_fullscreen", &WindowBaseMixin::toggle_fullscreen,
                          {.label = "_Fullscreen", .accelerator = "F11", .icon = "view-fullscreen-symbolic"}),
            toggle_action("toggle_editable", &WindowBaseMixin::toggle_editable,
                          {.label = "Toggle _Editable", .icon = "document-edit-symbolic", .init = true,
                           .tooltip = "Toggle editable"}),
            toggle_action("toggle_panes", &WindowBaseMixin::toggle_panes,
                          {.label = "_Side Panes", .accelerator = "F9", .icon = "gtk-index", .init = true}),
            action("focus_sidepane_key_toggle", &WindowBaseMixin::focus_sidepane_key_toggle,
                   {.label = "Focus Sidepane"}),
        },
        {&Window::class_action_table()});
    return table;
}

// Members are built in the order of their declaration, so toolbar_ must stay declared before
// editable_, which is given toolbar_->widget(). SidePaneFocus gets a function instead of a page
// view because pageview() is pure virtual and cannot be called until the derived window is
// constructed.
WindowBaseMixin::WindowBaseMixin(std::shared_ptr<Notebook> notebook)
    : notebook_(std::move(notebook)),
      sidepanes_(std::make_unique<SidePaneFocus>(*this, [this] { return pageview(); })),
      headerbars_(std::make_unique<WindowHeaderBars>(*this)),
      toolbar_(std::make_unique<WindowToolbar>(*this)),
      editable_(std::make_unique<EditableToggle>(*this, toolbar_->widget())) {}

WindowBaseMixin::~WindowBaseMixin() {
    // Idle callbacks and signal handlers capture this window, so they are cut off first. The
    // derived part is already destroyed here, so nothing in this destructor may reach pageview().
    for (auto& connection : idle_connections_) connection.disconnect();
    disconnect_all();
    drop_pageview_parts();
    // Taken out of the extension objects while it still exists, since uiactions_ destroys it right
    // after this body. It is null if init_uiactions() never ran.
    if (uiactions_) remove_extension_object(*uiactions_);
}

void WindowBaseMixin::drop_pageview_parts() { toolbar_->drop_pageview_parts(); }

CustomToolPageView* WindowBaseMixin::custom_tool_pageview() { return toolbar_->tool_pageview(); }
ToolBarEditBarManager* WindowBaseMixin::editbar_manager() const { return toolbar_->editbar_manager(); }
Gtk::HeaderBar* WindowBaseMixin::headerbar() const { return headerbars_->headerbar(); }
Gtk::HeaderBar& WindowBaseMixin::fullscreen_headerbar() { return headerbars_->fullscreen_headerbar(); }
Gtk::EventBox& WindowBaseMixin::fullscreen_eventbox() { return headerbars_->fullscreen_eventbox(); }
Gtk::Revealer& WindowBaseMixin::fullscreen_revealer() { return headerbars_->fullscreen_revealer(); }
Gtk::Toolbar& WindowBaseMixin::toolbar() { return toolbar_->widget(); }
sigc::signal<void, bool>& WindowBaseMixin::signal_readonly_changed() { return editable_->signal_readonly_changed(); }

void WindowBaseMixin::set_title(const std::string& title) {
    // The call is qualified because a plain set_title() would pick this method again and never
    // end.
    Gtk::Window::set_title(title);
    headerbars_->set_title(title);
}

void WindowBaseMixin::present() {
    if (isfullscreen) {
        windowbase_log.debug("Skip presenting window, already fullscreen");
        return;
    }
    Window::present();
}

void WindowBaseMixin::schedule_on_idle(std::function<void()> function) {
    // Returning false removes the idle source after one run. The connection is kept so that the
    // destructor can cancel a callback still waiting; disconnecting one that has already run does
    // nothing.
    idle_connections_.push_back(Glib::signal_idle().connect([function = std::move(function)] {
        function();
        return false;
    }));
}

bool WindowBaseMixin::page_is_readonly() const {
    // A read-only notebook is enough, whatever the page says. With neither a notebook nor a page
    // the answer is false.
    return (notebook_ && notebook_->readonly()) || (page_ && page_->readonly());
}

std::string WindowBaseMixin::readonly_title_mark() const {
    // The link is looked at only once the page counts as read-only, so a link to a writable page
    // gets no mark. A linked page in a read-only notebook gets the longer one. The leading space
    // lets the mark be appended straight to a title.
    if (!page_is_readonly()) return {};
    if (page_ && page_->source_file() && is_symbolic_link(page_->source_file()->path()))
        return " [" + tr("readonly: the page file is a link") + "]";
    return " [" + tr("readonly") + "]";
}

bool WindowBaseMixin::save_page_changes() {
    if (!page_ || !pageview()) return true;
    // Before the check: a save when the focus left the page may have stored
    // the last word unended.
    pageview()->textview().end_typed_word();
    if (!page_->modified()) return true;
    try {
        pageview()->save_changes();
    } catch (const std::exception&) {
        // The page keeps its edits and stays shown; the user sees why.
        ErrorDialog(this, std::current_exception()).run();
    }
    // Asks the page again instead of remembering whether the save threw, so an error that ended
    // with the page unmodified still counts as saved.
    return !page_->modified();
}

void WindowBaseMixin::scroll_cursor_on_screen_later() {
    // A default idle callback has a lower priority than GTK's layout work, so resizing already
    // queued is done before the scroll. The page view is asked for when the callback runs, as it
    // may be gone by then.
    schedule_on_idle([this] {
        if (pageview()) pageview()->scroll_cursor_on_screen();
    });
}

// ---- Menus and actions -----------------------------------------------------------

Glib::RefPtr<Gtk::ActionGroup> WindowBaseMixin::window_actiongroup() {
    auto group = get_gtk_actiongroup(*this);
    add_menubar_menus(group);
    return group;
}

void WindowBaseMixin::insert_action_groups(const std::vector<Glib::RefPtr<Gtk::ActionGroup>>& groups) {
    insert_groups_with_accelerators(uimanager, groups);
}

void WindowBaseMixin::init_uimanager() {
    uimanager = Gtk::UIManager::create();
    // Accelerators of the UI manager's actions reach this window only through its accelerator
    // group.
    add_accel_group(uimanager->get_accel_group());
    set_window_uimanager(*this, uimanager);
}

void WindowBaseMixin::init_uiactions(std::optional<Path> page, NavigationModel& navigation) {
    uiactions_ = std::make_unique<UIActions>(this, notebook_, std::move(page), &navigation);
    add_extension_object(*uiactions_);
}

void WindowBaseMixin::merge_extension_actions(Extendable& obj) {
    // Only the page view is handled: for any other object, the window included, this base version
    // does nothing. Both sides are compared as Extendable pointers because a class with several
    // bases can have a different address for each.
    if (!pageview() || &obj != static_cast<Extendable*>(pageview())) return;
    for (const auto& extension : obj.extensions())
        if (auto* merging = dynamic_cast<PageViewExtensionBase*>(extension.get())) merging->merge_actions();
}

// ---- Header bars and toolbar -----------------------------------------------------

void WindowBaseMixin::init_headerbars() {
    headerbars_->build(
        preferences->get("show_headerbar", os_default_headerbar).as_bool(),
        [this](Gtk::HeaderBar& bar) { populate_headerbar(bar); }, [this] { return toolbar_->widget().get_visible(); });
    // Comes after build(), whose populate callback may have made the editable button that is
    // styled here.
    editable_->style_buttons();
}

Gtk::Button* WindowBaseMixin::editable_headerbar_button() { return editable_->headerbar_button(); }

Gtk::ToolItem* WindowBaseMixin::editable_tool_button() { return editable_->tool_button(); }

Gtk::ToolItem* WindowBaseMixin::leave_fullscreen_tool_button() {
    // Each call makes a new managed button, which the toolbar it is added to then owns. A click
    // only asks to leave fullscreen; the flag and the bars follow in on_window_state_event().
    auto* button = Gtk::make_managed<Gtk::ToolButton>();
    button->set_icon_name("view-restore-symbolic");
    button->set_label(tr("Leave Fullscreen"));
    button->set_tooltip_text(tr("Leave Fullscreen"));
    button->signal_clicked().connect([this] { unfullscreen(); });
    return button;
}

void WindowBaseMixin::init_toolbar() {
    // Attached before setup_toolbar(), which may already fill the toolbar and then looks for the
    // edit bar manager.
    if (pageview()) toolbar_->attach_pageview(*pageview());
    setup_toolbar();
    // The signal reports whichever object was extended, so those that are neither this window nor
    // its page view are dropped.
    connectto(PluginManager(), "extensions-changed", [this](Extendable& obj) {
        if (&obj != dynamic_cast<Extendable*>(this) && (!pageview() || &obj != dynamic_cast<Extendable*>(pageview())))
            return;
        // The buttons of new actions need the actions merged first.
        merge_extension_actions(obj);
        update_toolbar();
    });
    toolbar_tools_ = std::make_unique<CustomToolManager>();
    connectto(*toolbar_tools_, "changed", [this] { update_toolbar(); });
    if (pageview())
        connectto(pageview()->preferences(), "changed", [this](SignalEmitter&, SignalArgs) { update_toolbar(); });
}

Gtk::Toolbar& WindowBaseMixin::setup_toolbar(std::optional<bool> show, const std::string& position) {
    // An explicit value wins. Otherwise the toolbar is the counterpart of the header bar:
    // show_headerbar true gives visible false, and the reverse.
    bool visible = show.value_or(!preferences->get("show_headerbar", os_default_headerbar).as_bool());
    if (toolbar_->place(visible, position)) update_toolbar();
    return toolbar_->widget();
}

void WindowBaseMixin::update_toolbar() {
    // A hidden toolbar is left as it is, so it can be out of date until setup_toolbar() places it
    // and refills it.
    if (!toolbar_->shown()) return;
    auto fill = [this](Gtk::Toolbar& toolbar) {
        populate_toolbar(toolbar);
        if (isfullscreen && !headerbar()) toolbar.append(*leave_fullscreen_tool_button());
    };
    // The read-only state goes along with the fill, so that follow_page_readonly_in_toolbar() can
    // later tell whether the buttons suit the page shown. Without a page view there is no state to
    // record.
    toolbar_->refill(fill, pageview() ? std::optional<bool>(pageview()->readonly()) : std::nullopt);
    editable_->style_buttons();
}

void WindowBaseMixin::populate_toolbar_inner(Gtk::Toolbar& toolbar) {
    std::vector<ActionHolder*> objects{this};
    if (pageview()) {
        // With show_edit_bar true the formatting buttons are left out here, so that they do not
        // appear in both bars.
        if (editbar_manager() && !pageview()->preferences().get("show_edit_bar", os_default_headerbar).as_bool())
            editbar_manager()->populate_toolbar(toolbar);
        objects.push_back(pageview());
    }
    // Goes by the preference at the time of the refill, while populate_toolbar_framed() goes by
    // whether a header bar exists.
    bool headerbar_wanted = preferences->get("show_headerbar", os_default_headerbar).as_bool();
    populate_toolbar_with_actions(toolbar, objects, !headerbar_wanted, true);
}

void WindowBaseMixin::populate_toolbar_framed(Gtk::Toolbar& toolbar) {
    if (!headerbar()) {
        toolbar.append(*editable_tool_button());
        toolbar.append(*Gtk::make_managed<Gtk::SeparatorToolItem>());
    }
    populate_toolbar_inner(toolbar);
    if (!headerbar()) {
        auto* space = Gtk::make_managed<Gtk::SeparatorToolItem>();
        space->set_draw(false);
        space->set_expand(true);
        toolbar.append(*space);
    }
}

// ---- Window state ----------------------------------------------------------------

bool WindowBaseMixin::on_window_state_event(GdkEventWindowState* event) {
    bool handled = Window::on_window_state_event(event);
    // The mask says which states changed and new_window_state what they are now. On leaving
    // fullscreen the mask has the fullscreen bit and the new state lacks it, so isfullscreen
    // becomes false.
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
        maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        scroll_cursor_on_screen_later();
    }
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        isfullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        // The change can come from the window manager and not from the action, so the toggle is
        // brought in line here.
        set_toggle_state("toggle_fullscreen", isfullscreen);
        scroll_cursor_on_screen_later();
        headerbars_->set_fullscreen(isfullscreen);
        // Last, because the fill reads isfullscreen and headerbar() to decide on the
        // leave-fullscreen button.
        update_toolbar();
    }
    return handled;
}

void WindowBaseMixin::on_show() {
    init_uistate();
    Window::on_show();
}

void WindowBaseMixin::set_toggle_state(const std::string& name, bool active) {
    get_toggle_action(*this, name).set_active(active);
}

void WindowBaseMixin::toggle_fullscreen(bool active) {
    // Only requests the change; isfullscreen keeps its old value until the state event arrives.
    if (active)
        fullscreen();
    else
        unfullscreen();
}

// ---- Editable toggle -------------------------------------------------------------

void WindowBaseMixin::toggle_editable(bool active) {
    bool readonly = !active;
    // Edits are stored before the view turns read-only. Unlike in save_page_changes(), an
    // exception is not caught here, so a failed save leaves the method before apply().
    if (readonly && page_ && page_->modified() && pageview()) pageview()->save_changes();
    editable_->apply(readonly, uimanager, uistate.get());
}

void WindowBaseMixin::set_toggle_editable_state(bool editable) {
    editable_->set_state(editable, page_is_readonly());
    follow_page_readonly_in_toolbar();
}

void WindowBaseMixin::follow_page_readonly_in_toolbar() {
    // Refills only on a real difference, so moving between pages with the same state keeps the
    // buttons: filled for false and now true refills, false and false does not.
    if (pageview() && toolbar_->filled_for_other_state(pageview()->readonly())) update_toolbar();
}

// ---- Side panes ------------------------------------------------------------------

void WindowBaseMixin::toggle_panes(bool show) { sidepanes_->toggle(show); }

void WindowBaseMixin::on_set_focus(Gtk::Widget* focus) {
    Window::on_set_focus(focus);
    sidepanes_->focus_changed(focus);
}

// The action needs a function without a result, while a key handler needs to know whether the key
// was used; both end in the same key_toggle().
void WindowBaseMixin::focus_sidepane_key_toggle() { do_focus_sidepane_key_toggle(); }

bool WindowBaseMixin::do_focus_sidepane_key_toggle() { return sidepanes_->key_toggle(); }

// Dereferences the preferences, so they must be set before this is called.
void WindowBaseMixin::init_sidepane_keys() { sidepanes_->bind_keys(*preferences); }

}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
