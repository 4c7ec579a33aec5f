#include "gui/mainwindow/windowbase.h"

#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/toggletoolbutton.h>

#include <sstream>
#include <stdexcept>

#include "base/i18n.h"
#include "base/log.h"
#include "config/basedirs.h"
#include "newfs/local.h"
#include "newfs/mimetype.h"
#include "notebook/notebook.h"
#include "notebook/page_format.h"
#include "gui/actionextension.h"
#include "gui/actions.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/pageview/editbar.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/pageviewextension.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "pluginframework/manager.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {

namespace {

const Logger windowbase_log("quenzo.gui.mainwindow");

// The action named in a UI definition line ("<menuitem action='x'/>").
std::optional<std::string> line_action(const std::string& line) {
    auto pos = line.find("action='");
    if (pos == std::string::npos) return std::nullopt;
    if (line.find("<menu ") != std::string::npos) return std::nullopt;  // menus are kept, even when empty
    pos += 8;
    auto end = line.find('\'', pos);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(pos, end - pos);
}

// The widget that holds the page's text, for focus decisions.
Gtk::Widget* pageview_textview(PageView& view) { return &view.textview(); }

bool has_action(const Glib::RefPtr<Gtk::UIManager>& uimanager, const std::string& name) {
    for (const auto& group : uimanager->get_action_groups())
        if (group->get_action(name)) return true;
    return false;
}

}  // namespace

const std::vector<WindowPreference>& window_ui_preferences() {
    static const std::vector<WindowPreference> prefs = {
        {"prefer-dark-theme",
         tr("Prefer dark theme") + "\n" + tr("This option requires a Gtk theme supporting a dark variant") + "\n" +
             tr("This option requires restart of the application"),
         false},
        {"show_headerbar",
         tr("Show controls in the window decoration") + "\n" + tr("This option requires restart of the application"),
         os_default_headerbar},
        {"remember_window_placement", tr("Remember window placement"), false},
        {"toggle_on_ctrlspace", format(tr("Use %s to switch to the side pane"), "<Primary><Space>"), false},
        {"always_use_last_cursor_pos", tr("Always use last cursor position when opening a page"), true},
    };
    return prefs;
}

void define_window_preferences(ConfigDict& preferences) {
    for (const auto& pref : window_ui_preferences()) preferences.setdefault(pref.key, pref.default_value);
}

Gtk::UIManager::ui_merge_id merge_ui_text(const Glib::RefPtr<Gtk::UIManager>& uimanager, const std::string& text) {
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        auto action = line_action(line);
        if (action && !has_action(uimanager, *action)) {
            // A mistyped name would otherwise lose its menu item unnoticed.
            windowbase_log.error("No action \"%s\" for the menu item: %s", *action, strip(line));
            continue;
        }
        kept += line;
        kept += '\n';
    }
    return uimanager->add_ui_from_string(kept);
}

Gtk::UIManager::ui_merge_id merge_ui_file(const Glib::RefPtr<Gtk::UIManager>& uimanager, const std::string& name) {
    auto file = data_file(name);
    if (!file) throw std::runtime_error(format("Could not find data file: %s", name));
    return merge_ui_text(uimanager, file->read());
}

// ---- WindowBaseMixin ----------------------------------------------------------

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

WindowBaseMixin::WindowBaseMixin(std::shared_ptr<Notebook> notebook) : notebook_(std::move(notebook)) {
    // The slide-in header bar of fullscreen lies over the top of the content.
    fullscreen_eventbox_.set_size_request(1, -1);
    fullscreen_eventbox_.set_valign(Gtk::ALIGN_START);
    fullscreen_eventbox_.add(fullscreen_revealer_);
    fullscreen_revealer_.add(fullscreen_headerbar_);
    fullscreen_eventbox_.set_no_show_all(true);
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(Gtk::Window::get_child())) overlay->add_overlay(fullscreen_eventbox_);
    signal_pane_state_changed().connect([this](const std::string&, bool, const std::optional<std::string>&) {
        if (sidepane_blocked_ || !actiongroup()) return;
        bool visible = !get_visible_panes().empty();
        auto& toggle = get_toggle_action(*this, "toggle_panes");
        if (toggle.get_active() != visible) toggle.call(visible);
    });
}

WindowBaseMixin::~WindowBaseMixin() {
    for (auto& connection : idle_connections_) connection.disconnect();
    disconnect_all();
    drop_pageview_parts();
    if (uiactions_) remove_extension_object(*uiactions_);
}

void WindowBaseMixin::drop_pageview_parts() {
    // Its buttons call on the page view and the formatting manager.
    clear_toolbar();
    editbar_manager_.reset();
    tool_pageview_.reset();
}

void WindowBaseMixin::set_title(const std::string& title) {
    Gtk::Window::set_title(title);
    if (headerbar_) headerbar_->set_title(title);
    fullscreen_headerbar_.set_title(title);
}

void WindowBaseMixin::present() {
    if (isfullscreen) {
        windowbase_log.debug("Skip presenting window, already fullscreen");
        return;
    }
    Window::present();
}

void WindowBaseMixin::schedule_on_idle(std::function<void()> function) {
    idle_connections_.push_back(Glib::signal_idle().connect([function = std::move(function)] {
        function();
        return false;
    }));
}

bool WindowBaseMixin::page_is_readonly() const {
    return (notebook_ && notebook_->readonly()) || (page_ && page_->readonly());
}

bool WindowBaseMixin::save_page_changes() {
    if (!page_ || !pageview()) return true;
    if (!page_->modified()) return true;
    try {
        pageview()->save_changes();
    } catch (const std::exception&) {
        // The page keeps its edits and stays shown; the user sees why.
        ErrorDialog(this, std::current_exception()).run();
    }
    return !page_->modified();
}

namespace {

// Nothing may hold the notebook while its pages are stored on the way out:
// an index pass steps aside (the index follows the files at the next
// start), any other operation (moving a page with its links) is finished.
void clear_the_way_for_storing(Notebook& notebook) {
    if (const auto& index = notebook.index()) index->stop_background_check();
    const NotebookOperationPtr holder = ongoing_operation(notebook);
    if (!holder) return;
    if (std::dynamic_pointer_cast<IndexUpdateOperation>(holder))
        holder->cancel();
    else
        holder->wait();
}

}  // namespace

void WindowBaseMixin::save_all_pages_unattended() {
    for (Gtk::Window* toplevel : Gtk::Window::list_toplevels()) {
        auto* window = dynamic_cast<WindowBaseMixin*>(toplevel);
        if (!window || !window->page_ || !window->page_->modified() || window->page_is_readonly()) continue;
        // Straight to the notebook: the page view's own save would ask
        // about a failure in a dialog.
        try {
            clear_the_way_for_storing(*window->notebook_);
            window->notebook_->wait_for_store_page_async();
            window->notebook_->store_page(*window->page_);
        } catch (const std::exception& e) {
            windowbase_log.error("Could not save page %s: %s", window->page_->name(), std::string(e.what()));
            keep_unsaved_edits(*window->notebook_, *window->page_);
        }
    }
}

void WindowBaseMixin::keep_unsaved_edits(Notebook& notebook, Page& page) {
    // Nobody is there to decide (the file changed on disk, say): the
    // edits go to a page of their own beside it, which the other text
    // cannot be overwritten by, and the user finds them there.
    ParseTreePtr tree;
    try {
        tree = page.get_parsetree();
        if (!tree) return;
        PagePtr copy = notebook.get_new_page(Path(page.name() + " " + tr("(unsaved edits)")));
        copy->set_parsetree(*tree);
        notebook.store_page(*copy);
        windowbase_log.warning("The edits of page %s are kept in page %s", page.name(), copy->name());
        return;
    } catch (const std::exception& e) {
        windowbase_log.error("Could not keep the edits of page %s as a page: %s", page.name(), std::string(e.what()));
    }
    if (!tree) return;
    // The notebook cannot be written at all: the temporary folder then,
    // which stays after the program.
    try {
        TmpFile copy(cleanup_filename(page.basename()) + "-unsaved.txt", true, /*persistent=*/true);
        copy.writelines(get_page_format("quenzo-wiki")->dump_file(*tree));
        windowbase_log.warning("The edits of page %s are kept in %s", page.name(), copy.path());
    } catch (const std::exception& e) {
        windowbase_log.error("Could not keep the edits of page %s: %s", page.name(), std::string(e.what()));
    }
}

void WindowBaseMixin::scroll_cursor_on_screen_later() {
    schedule_on_idle([this] {
        if (pageview()) pageview()->scroll_cursor_on_screen();
    });
}

Glib::RefPtr<Gtk::ActionGroup> WindowBaseMixin::window_actiongroup() {
    // The menus of "menubar.xml": the file names their actions, these give
    // them their labels.
    static const std::vector<std::pair<const char*, const char*>> menus = {
        {"file_menu", tr_noop("_File")},     {"edit_menu", tr_noop("_Edit")},
        {"view_menu", tr_noop("_View")},     {"insert_menu", tr_noop("_Insert")},
        {"search_menu", tr_noop("_Search")}, {"format_menu", tr_noop("For_mat")},
        {"tools_menu", tr_noop("_Tools")},   {"go_menu", tr_noop("_Go")},
        {"help_menu", tr_noop("_Help")},     {"checkbox_menu", tr_noop("_Checkbox")},
    };
    auto group = get_gtk_actiongroup(*this);
    for (const auto& [name, label] : menus) {
        if (group->get_action(name)) continue;
        std::string text = tr(label);
#ifdef __APPLE__
        std::erase(text, '_');
#endif
        group->add(Gtk::Action::create(name, text));
    }
    return group;
}

void WindowBaseMixin::insert_action_groups(const std::vector<Glib::RefPtr<Gtk::ActionGroup>>& groups) {
    for (const auto& group : groups) {
        uimanager->insert_action_group(group, 0);
        for (const auto& gtk_action : group->get_actions()) {
            gtk_action->set_accel_group(uimanager->get_accel_group());
            gtk_action->connect_accelerator();
        }
    }
}

void WindowBaseMixin::init_uimanager() {
    uimanager = Gtk::UIManager::create();
    add_accel_group(uimanager->get_accel_group());
    set_window_uimanager(*this, uimanager);
}

void WindowBaseMixin::init_uiactions(std::optional<Path> page, NavigationModel& navigation) {
    uiactions_ = std::make_unique<UIActions>(this, notebook_, std::move(page), &navigation);
    add_extension_object(*uiactions_);
}

void WindowBaseMixin::merge_extension_actions(Extendable& obj) {
    if (!pageview() || &obj != static_cast<Extendable*>(pageview())) return;
    for (const auto& extension : obj.extensions())
        if (auto* merging = dynamic_cast<PageViewExtensionBase*>(extension.get())) merging->merge_actions();
}

// ---- Header bars -----------------------------------------------------------------

void WindowBaseMixin::init_headerbars() {
    if (preferences->get("show_headerbar", os_default_headerbar).as_bool()) {
        headerbar_ = std::make_unique<Gtk::HeaderBar>();
        headerbar_->set_show_close_button(true);
        set_titlebar(*headerbar_);
    }
    auto* leave = Gtk::make_managed<Gtk::Button>();
    leave->set_image_from_icon_name("view-restore-symbolic", Gtk::ICON_SIZE_BUTTON);
    leave->set_tooltip_text(tr("Leave Fullscreen"));
    leave->signal_clicked().connect([this] { unfullscreen(); });
    fullscreen_headerbar_.pack_end(*leave);

    fullscreen_eventbox_.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    fullscreen_eventbox_.signal_enter_notify_event().connect([this](GdkEventCrossing*) {
        // Without a header bar the toolbar has its own button to leave.
        if (!headerbar_ && toolbar_.get_visible()) return false;
        fullscreen_revealer_.set_reveal_child(true);
        return false;
    });
    fullscreen_eventbox_.signal_leave_notify_event().connect([this](GdkEventCrossing* event) {
        // Leaving into a child (the header bar's buttons) is no leave.
        if (event && event->detail == GDK_NOTIFY_INFERIOR) return false;
        update_fullscreen_revealer();
        return false;
    });

    if (headerbar_) {
        populate_headerbar(*headerbar_);
        headerbar_->show_all();
    }
    populate_headerbar(fullscreen_headerbar_);
    fullscreen_headerbar_.show_all();
    for (auto* bar : {headerbar_.get(), &fullscreen_headerbar_}) {
        if (!bar) continue;
        for (Gtk::Widget* child : bar->get_children())
            if (auto* menu = dynamic_cast<Gtk::MenuButton*>(child))
                menu->signal_toggled().connect([this] { update_fullscreen_revealer(); });
    }
    style_editable_buttons();
}

void WindowBaseMixin::update_fullscreen_revealer() {
    // An open menu of the header bar keeps it revealed.
    for (Gtk::Widget* child : fullscreen_headerbar_.get_children())
        if (auto* menu = dynamic_cast<Gtk::MenuButton*>(child); menu && menu->get_active()) return;
    fullscreen_revealer_.set_reveal_child(false);
}

Gtk::Button* WindowBaseMixin::editable_headerbar_button() {
    return create_icon_button(get_bound_action(*this, "toggle_editable"));
}

Gtk::ToolItem* WindowBaseMixin::editable_tool_button() {
    Gtk::ToolButton* button = create_tool_button(get_bound_action(*this, "toggle_editable"), {}, false);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button->gobj()), "win.toggle_editable");
    return button;
}

Gtk::ToolItem* WindowBaseMixin::leave_fullscreen_tool_button() {
    auto* button = Gtk::make_managed<Gtk::ToolButton>();
    button->set_icon_name("view-restore-symbolic");
    button->set_label(tr("Leave Fullscreen"));
    button->set_tooltip_text(tr("Leave Fullscreen"));
    button->signal_clicked().connect([this] { unfullscreen(); });
    return button;
}

void WindowBaseMixin::style_editable_buttons() {
    style_editable_buttons(!get_toggle_action(*this, "toggle_editable").get_active());
}

void WindowBaseMixin::style_editable_buttons(bool readonly) {
    for (Gtk::Widget* widget : proxy_widgets(get_bound_action(*this, "toggle_editable"))) {
        auto context = widget->get_style_context();
        if (readonly)
            context->add_class("suggested-action");
        else
            context->remove_class("suggested-action");
    }
    for (Gtk::Widget* item : toolbar_.get_children()) {
        if (!GTK_IS_ACTIONABLE(item->gobj())) continue;
        const char* name = gtk_actionable_get_action_name(GTK_ACTIONABLE(item->gobj()));
        if (!name || std::string(name) != "win.toggle_editable") continue;
        auto context = item->get_style_context();
        if (readonly)
            context->add_class("suggested-action");
        else
            context->remove_class("suggested-action");
    }
}

// ---- Toolbar ---------------------------------------------------------------------

void WindowBaseMixin::init_toolbar() {
    toolbar_.set_no_show_all(true);
    if (pageview()) {
        tool_pageview_ = std::make_unique<PageViewToolAdapter<PageView>>(*pageview());
        editbar_manager_ = std::make_unique<ToolBarEditBarManager>(*pageview(), toolbar_);
    }
    setup_toolbar();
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
    if (toolbar_in_window_) {
        Window::remove(toolbar_);
        toolbar_in_window_ = false;
    }
    bool visible = show.value_or(!preferences->get("show_headerbar", os_default_headerbar).as_bool());
    toolbar_position_ = position;
    if (visible) {
        gtk_orientable_set_orientation(GTK_ORIENTABLE(toolbar_.gobj()), position == "left" || position == "right"
                                                                            ? GTK_ORIENTATION_VERTICAL
                                                                            : GTK_ORIENTATION_HORIZONTAL);
        add_bar(toolbar_, position);
        toolbar_in_window_ = true;
        toolbar_.set_no_show_all(false);
        toolbar_.show();
        update_toolbar();
    } else {
        toolbar_.hide();
        toolbar_.set_no_show_all(true);
    }
    return toolbar_;
}

void WindowBaseMixin::update_toolbar() {
    if (!toolbar_in_window_ || !toolbar_.get_visible()) return;
    clear_toolbar();
    populate_toolbar(toolbar_);
    if (pageview()) toolbar_filled_readonly_ = pageview()->readonly();
    if (isfullscreen && !headerbar_) toolbar_.append(*leave_fullscreen_tool_button());
    toolbar_.show_all();
    style_editable_buttons();
}

void WindowBaseMixin::clear_toolbar() {
    for (Gtk::Widget* child : toolbar_.get_children()) {
        toolbar_.remove(*child);
        if (child->is_managed_()) delete child;
    }
}

void WindowBaseMixin::populate_toolbar_inner(Gtk::Toolbar& toolbar) {
    std::vector<ActionHolder*> objects{this};
    if (pageview()) {
        if (editbar_manager_ && !pageview()->preferences().get("show_edit_bar", os_default_headerbar).as_bool())
            editbar_manager_->populate_toolbar(toolbar);
        objects.push_back(pageview());
    }
    bool headerbar_wanted = preferences->get("show_headerbar", os_default_headerbar).as_bool();
    populate_toolbar_with_actions(toolbar, objects, !headerbar_wanted, true);
}

void WindowBaseMixin::populate_toolbar_framed(Gtk::Toolbar& toolbar) {
    if (!headerbar_) {
        toolbar.append(*editable_tool_button());
        toolbar.append(*Gtk::make_managed<Gtk::SeparatorToolItem>());
    }
    populate_toolbar_inner(toolbar);
    if (!headerbar_) {
        auto* space = Gtk::make_managed<Gtk::SeparatorToolItem>();
        space->set_draw(false);
        space->set_expand(true);
        toolbar.append(*space);
    }
}

// ---- Window state ----------------------------------------------------------------

bool WindowBaseMixin::on_window_state_event(GdkEventWindowState* event) {
    bool handled = Window::on_window_state_event(event);
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
        maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        scroll_cursor_on_screen_later();
    }
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        isfullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        set_toggle_state("toggle_fullscreen", isfullscreen);
        scroll_cursor_on_screen_later();
        if (isfullscreen) {
            fullscreen_eventbox_.set_no_show_all(false);
            fullscreen_eventbox_.show_all();
            fullscreen_revealer_.set_reveal_child(false);
        } else {
            fullscreen_eventbox_.hide();
            fullscreen_eventbox_.set_no_show_all(true);
        }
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
    if (active)
        fullscreen();
    else
        unfullscreen();
}

// ---- Editable toggle -------------------------------------------------------------

void WindowBaseMixin::toggle_editable(bool active) {
    bool readonly = !active;
    if (readonly && page_ && page_->modified() && pageview()) pageview()->save_changes();
    if (uimanager) {
        for (const auto& group : uimanager->get_action_groups()) {
            for (const auto& gtk_action : group->get_actions()) {
                auto flag = gtk_action_readonly_flag(gtk_action);
                if (flag && !*flag) gtk_action->set_sensitive(!readonly);
            }
        }
    }
    if (uistate && uistate->definition("readonly")) uistate->set("readonly", readonly);
    // The action takes its new state only once this returns.
    style_editable_buttons(readonly);
    signal_readonly_changed_.emit(readonly);
}

void WindowBaseMixin::set_toggle_editable_state(bool editable) {
    auto& toggle = get_toggle_action(*this, "toggle_editable");
    if (page_is_readonly()) {
        if (toggle.get_sensitive()) toggle.set_sensitive(false);
        for (Gtk::Widget* widget : proxy_widgets(toggle))
            widget->set_tooltip_text(tr("Page is read-only and cannot be edited"));
        editable_locked_ = true;
        follow_page_readonly_in_toolbar();
        return;
    }
    if (editable_locked_ || !toggle.get_sensitive()) {
        toggle.set_sensitive(true);
        for (Gtk::Widget* widget : proxy_widgets(toggle)) widget->set_tooltip_text(toggle.tooltip());
        editable_locked_ = false;
    }
    toggle.call(editable);
    follow_page_readonly_in_toolbar();
}

void WindowBaseMixin::follow_page_readonly_in_toolbar() {
    if (pageview() && toolbar_filled_readonly_ && *toolbar_filled_readonly_ != pageview()->readonly())
        update_toolbar();
}

// ---- Side panes ------------------------------------------------------------------

void WindowBaseMixin::toggle_panes(bool show) {
    sidepane_blocked_ = true;
    Window::toggle_panes(show);
    sidepane_blocked_ = false;
    if (show)
        focus_sidepane();
    else if (pageview())
        pageview()->grab_focus();
    sidepane_autoclose_ = false;
    save_uistate();
}

void WindowBaseMixin::on_set_focus(Gtk::Widget* focus) {
    Window::on_set_focus(focus);
    if (sidepane_autoclose_ && focus && pageview() && focus == pageview_textview(*pageview())) {
        // Hiding the panes gives the page the focus again.
        sidepane_autoclose_ = false;
        get_toggle_action(*this, "toggle_panes").call(false);
    }
}

void WindowBaseMixin::focus_sidepane_key_toggle() { do_focus_sidepane_key_toggle(); }

bool WindowBaseMixin::do_focus_sidepane_key_toggle() {
    auto& toggle = get_toggle_action(*this, "toggle_panes");
    if (!get_visible_panes().empty()) {
        Gtk::Widget* textview = pageview() ? pageview_textview(*pageview()) : nullptr;
        if (textview && textview->has_focus())
            focus_sidepane();
        else if (sidepane_autoclose_)
            toggle.call(false);
        else if (pageview())
            pageview()->grab_focus();
    } else {
        toggle.call(true);
        sidepane_autoclose_ = true;
    }
    return true;
}

void WindowBaseMixin::init_sidepane_keys() {
    if (sidepane_accels_) remove_accel_group(sidepane_accels_);
    sidepane_accels_ = Gtk::AccelGroup::create();
    auto bind = [this](Gdk::ModifierType mods) {
        GClosure* closure = g_cclosure_new(G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType,
                                                           gpointer self) -> gboolean {
                                               return static_cast<WindowBaseMixin*>(self)->do_focus_sidepane_key_toggle();
                                           }),
                                           this, nullptr);
        gtk_accel_group_connect(sidepane_accels_->gobj(), GDK_KEY_space, GdkModifierType(mods), GTK_ACCEL_VISIBLE,
                                closure);
    };
    if (preferences->get("toggle_on_altspace", false).as_bool()) bind(Gdk::MOD1_MASK);
    if (preferences->get("toggle_on_ctrlspace", false).as_bool()) bind(primary_modifier_mask());
    add_accel_group(sidepane_accels_);
}

}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
