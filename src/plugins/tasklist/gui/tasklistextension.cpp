/*
 * Gives a notebook view its task table in two forms, a tab in a side pane and windows of their
 * own, and keeps both following the task index. Each of them gets a Reload entry that ties the
 * index's change signal to a delayed reload; the entry holds a bare pointer, so it has to go
 * before its target does. Preferences decide whether the tab exists, and a change of them also
 * drops the kept window, which the next show_task_list builds anew. Work put off to idle handlers
 * captures the extension, so its connections are kept and cut at teardown.
 */
#include "plugins/tasklist/gui/tasklistextension.h"

#include <gtkmm/image.h>

#include <algorithm>

#include "base/i18n.h"
#include "base/log.h"
#include "gui/window.h"
#include "pluginframework/plugin.h"

namespace quenzo::gui {

namespace {

const Logger extension_log("quenzo.plugins.tasklist");

}  // namespace

// ---------------------------------------------------------------- the side-pane tab

TaskListWidget::TaskListWidget(sqlite::Database& db, NavigationModel* opener, ConfigDict& properties,
                               bool show_inbox_next, std::shared_ptr<ConfigDict> state, OpenWindow open_window)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      TaskListWidgetMixin(db, std::move(state), properties, opener),
      show_inbox_next_(show_inbox_next),
      open_window_(std::move(open_window)) {
    title = tr("Tas_ks");
    // As in the window: thousands of tasks take longer to read than a
    // frame, so the tab shows at once and its rows come from a thread.
    read_first_later_ = true;
    Gtk::Stack& stack = _create_tasklisttreeview();

    // The list button: its face follows the list shown, its popover holds
    // the selection pane.
    header_.set_border_width(3);
    header_.set_spacing(5);
    auto* face = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    list_label_.set_text(task_list_title("all"));
    list_label_.set_xalign(0.1f);
    face->pack_start(list_label_, true, true);
    face->pack_end(*Gtk::manage(new Gtk::Image("pan-down-symbolic", Gtk::ICON_SIZE_MENU)), false, false);
    list_button_.add(*face);
    list_button_label_ = &list_label_;
    TaskSelectionPane& pane = _create_selection_pane(show_inbox_next, 300);
    // A popover is not a child of the button that opens it, so a later show_all on the tab does
    // not reach the pane; its widgets are shown here.
    pane.show_all();
    list_popover_.add(pane);
    list_button_.set_popover(list_popover_);
    header_.pack_start(list_button_, true, true);

    popout_button_.set_image_from_icon_name("window-pop-out-symbolic", Gtk::ICON_SIZE_SMALL_TOOLBAR);
    popout_button_.set_tooltip_text(tr("Show tasklist window"));
    popout_button_.set_relief(Gtk::RELIEF_NONE);
    popout_button_.signal_clicked().connect([this] {
        if (open_window_) open_window_(_get_selection_state());
    });
    header_.pack_start(popout_button_, false, false);

    pack_start(header_, false, false);
    pack_start(stack, true, true);
    // Set through the table rather than on the column itself, so that column_visible_ remembers
    // it: apply_column_visibility runs again at each change of list and would bring the icons
    // back.
    tasklisttreeview->set_view_column_visible("status_icon", false);
    tasklisttreeview->view_column("task").set_min_width(200);
    pack_end(_create_filter_entry(), false, false);
    _init_selection_state();
    reload_view_later(true);
}

TaskListWidget::~TaskListWidget() { release_views(); }

bool TaskListWidget::set_embeded_closebutton(Gtk::Button* button) {
    // The button is borrowed, not owned. It is removed only while it still sits in this header,
    // since GTK complains about removing a widget from a container that is not its parent; null
    // takes the old button away and leaves none.
    if (closebutton_ && closebutton_->get_parent() == &header_) header_.remove(*closebutton_);
    closebutton_ = button;
    if (button) header_.pack_end(*button, false, false);
    return true;
}

// ---------------------------------------------------------------- the extension

struct TaskListNotebookViewExtension::Reload {
    // The lambda outlives the constructor, but capturing a reference by reference binds to the
    // widget itself and not to the parameter.
    explicit Reload(TaskListWidgetMixin& target_)
        : target(&target_), delay(10, [&target_] { target_.reload_view_later(); }) {}
    TaskListWidgetMixin* target;
    DelayedCallback<> delay;
    Connection connection;
};

const ActionTable& TaskListNotebookViewExtension::class_action_table() {
    static const ActionTable table(
        "TaskListNotebookViewExtension",
        {action("show_task_list", &TaskListNotebookViewExtension::show_task_list,
                {.label = tr("Task List"), .icon = "task-list-symbolic", .menuhints = "view:headerbar"})});
    return table;
}

TaskListNotebookViewExtension::TaskListNotebookViewExtension(TaskListPlugin& plugin, NotebookView& view)
    : NotebookViewExtension(plugin, view) {
    on_preferences_changed(false);
    connectto(plugin.preferences(), "changed", [this] { on_preferences_changed(); });
    // The header-bar button exists once the actions are merged, right
    // after construction.
    headerbar_idle_ = Glib::signal_idle().connect([this] {
        apply_headerbar_preference();
        return false;
    });
}

TaskListNotebookViewExtension::~TaskListNotebookViewExtension() {
    // After a teardown each of these steps finds nothing left to do; without one, they cut the
    // idle handlers that hold this and drop the reload entries before the windows they point at.
    headerbar_idle_.disconnect();
    for (sigc::connection& connection : idle_connections_) connection.disconnect();
    reloads_.clear();
    popped_out_.clear();
    window_.reset();
}

TaskListNotebookExtension& TaskListNotebookViewExtension::notebook_extension() const {
    return find_extension<TaskListNotebookExtension>(pageview.notebook());
}

sqlite::Database& TaskListNotebookViewExtension::db() const { return pageview.notebook().index()->db(); }

void TaskListNotebookViewExtension::connect_reload(TaskListWidgetMixin& target) {
    // The signal handler keeps the bare address of the delay. The entry sits on the heap behind a
    // unique_ptr, so the address holds when reloads_ grows and moves its elements.
    auto reload = std::make_unique<Reload>(target);
    DelayedCallback<>* delay = &reload->delay;
    reload->connection = notebook_extension().connect("tasklist-changed", [delay] { (*delay)(); });
    reloads_.push_back(std::move(reload));
}

void TaskListNotebookViewExtension::disconnect_reload(TaskListWidgetMixin& target) {
    std::erase_if(reloads_, [&](const std::unique_ptr<Reload>& reload) {
        if (reload->target != &target) return false;
        reload->connection.disconnect();
        return true;
    });
}

void TaskListNotebookViewExtension::show_task_list() {
    if (!window_)
        _show_task_window(std::nullopt, true);
    else
        window_->present_and_reload();
}

// hide_on_close also picks the owner: true makes this the one kept window, false adds it to
// popped_out_ until it closes. With true, window_ has to be empty, as it is in show_task_list;
// replacing a window there would destroy it with its reload entry still in place.
TaskListWindow& TaskListNotebookViewExtension::_show_task_window(const std::optional<TaskListSelectionState>& state,
                                                                 bool hide_on_close) {
    const bool show_inbox_next = plugin().preferences().get("show_inbox_next").truthy();
    auto window = std::make_unique<TaskListWindow>(pageview.notebook(), db(), &navigation,
                                                   notebook_extension().properties(), show_inbox_next, hide_on_close);
    TaskListWindow& shown = *window;
    if (state) shown._set_selection_state(*state);
    connect_reload(shown);
    if (hide_on_close) {
        window_ = std::move(window);
    } else {
        shown.signal_closed().connect([this, &shown] {
            // Not from inside the window's own handler.
            idle_connections_.push_back(Glib::signal_idle().connect([this, &shown] {
                forget_window(&shown);
                return false;
            }));
        });
        popped_out_.push_back(std::move(window));
    }
    shown.show_all();
    shown.present();
    return shown;
}

// Takes null so that callers can pass window_.get() unchecked. The reload entry goes first, while
// the window it points at is alive.
void TaskListNotebookViewExtension::forget_window(TaskListWindow* window) {
    if (!window) return;
    disconnect_reload(*window);
    if (window_.get() == window) {
        window_.reset();
        return;
    }
    std::erase_if(popped_out_, [&](const std::unique_ptr<TaskListWindow>& one) { return one.get() == window; });
}

void TaskListNotebookViewExtension::on_preferences_changed(bool headerbar) {
    ConfigDict& preferences = plugin().preferences();
    // The window got show_inbox_next when it was built, so a new value needs a new window.
    // Popped-out windows stay as they are.
    forget_window(window_.get());

    const bool embedded = preferences.get("embedded").truthy();
    const bool show_inbox_next = preferences.get("show_inbox_next").truthy();
    // With the tab open and show_inbox_next going from false to true, the old tab goes here and
    // the block below builds a new one; with neither setting changed, the tab only reloads.
    if (widget_ && (!embedded || widget_->show_inbox_next() != show_inbox_next)) {
        remove_sidepane_widget(*widget_);
        disconnect_reload(*widget_);
        widget_.reset();
    }
    if (embedded) {
        if (!widget_) {
            widget_ = std::make_unique<TaskListWidget>(
                db(), &navigation, notebook_extension().properties(), show_inbox_next, uistate,
                [this](const TaskListSelectionState& state) { _show_task_window(state, false); });
            connect_reload(*widget_);
            add_sidepane_widget(*widget_, "pane");
        } else {
            widget_->reload_view();
        }
        // Set on each pass, since a new table starts with its columns all switched on.
        widget_->tasklisttreeview->set_view_column_visible("due", preferences.get("show_due_date_in_pane").truthy());
        widget_->tasklisttreeview->set_view_column_visible("start",
                                                           preferences.get("show_start_date_in_pane").truthy());
        widget_->tasklisttreeview->set_view_column_visible("page", preferences.get("show_page_col_in_pane").truthy());
    }
    if (headerbar) apply_headerbar_preference();
}

void TaskListNotebookViewExtension::apply_headerbar_preference() {
    set_action_in_headerbar(get_bound_action(*this, "show_task_list"),
                            plugin().preferences().get("button_in_headerbar", Value(true)).truthy());
}

void TaskListNotebookViewExtension::teardown() {
    headerbar_idle_.disconnect();
    for (sigc::connection& connection : idle_connections_) connection.disconnect();
    idle_connections_.clear();
    // Windows go with the plugin: their table would have no index to read.
    reloads_.clear();
    popped_out_.clear();
    window_.reset();
    // Clearing reloads_ dropped the tab's entry as well, so no disconnect_reload is needed here.
    if (widget_) {
        remove_sidepane_widget(*widget_);
        widget_.reset();
    }
}

void add_tasklist_gui_extensions(PluginRegistry& registry) {
    registry.add_extension_classes("tasklist", {ExtensionClass::of<TaskListNotebookViewExtension>()});
}

}  // namespace quenzo::gui
