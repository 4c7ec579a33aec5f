/*
 * Keeps a notebook's task table, its selection pane and the stored UI state in step, and puts them
 * in a window. One task view, chosen by list key and statuses, is handed to both widgets. A reload
 * usually reads rows and counts on a thread through a second database connection; show_reload()
 * then shows them, or asks for another read if the generation counter moved meanwhile. The window
 * builds its widgets first, then applies the stored selection, then starts the first reload. On
 * destruction the job and the widget pointers must be dropped before the widgets themselves go.
 */
#include "plugins/tasklist/gui/tasklistwindow.h"

#include <gtkmm/checkbutton.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/toggletoolbutton.h>

#include <algorithm>
#include <utility>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/definitions.h"
#include "config/manager.h"
#include "gui/actions.h"
#include "gui/imageview.h"
#include "notebook/index/reader.h"
#include "pluginframework/manager.h"
#include "plugins/tasklist/parser.h"

namespace quenzo::gui {

namespace {

const Logger window_log("quenzo.plugins.tasklist");

// The statuses shown: a text of integers joined by "," or a list of
// integers, each from 0 to 4.
class TaskStatusUIState : public ConfigDefinition {
public:
    explicit TaskStatusUIState(const Value& default_value) : ConfigDefinition(false) { set_default(default_value); }
    // Both accepted forms end as a list of integers; anything else throws ConfigValueError. Order
    // and duplicates are kept here, status() folds them into a set.
    Value check(const Value& stored) const override {
        // The state file gives the list back as its text, "[0, 2]".
        const Value value = stored.is_string() ? evaluate_config_text(stored.as_string()) : stored;
        ValueList items;
        if (value.is_string()) {
            for (const std::string& piece : split(value.as_string(), ",")) {
                const std::string bare = strip(piece);
                // Doubled or trailing commas are harmless: "0,,2," gives 0 and 2.
                if (bare.empty()) continue;
                // One character exactly, so "10" is refused and not taken for its first digit.
                if (bare.size() != 1 || bare[0] < '0' || bare[0] > '4')
                    throw ConfigValueError("Invalid task status: " + bare);
                items.emplace_back(static_cast<std::int64_t>(bare[0] - '0'));
            }
        } else if (value.is_list()) {
            for (const Value& item : value.as_list()) {
                if (!item.is_int() || item.as_int() < 0 || item.as_int() > 4)
                    throw ConfigValueError("Invalid task status: " + item.to_string());
                items.push_back(item);
            }
        } else {
            throw ConfigValueError("Invalid task status list");
        }
        return Value(std::move(items));
    }
    std::string type_name() const override { return "TaskStatusUIState"; }
};

// A copy of a list on a connection of its own, for a thread to read.
template <typename Read>
void read_list_copy(const std::string& dbpath, const std::string& key, const std::set<int>& statuses, Read read) {
    // The view reads through this reader's connection, and both end with this function: `read`
    // must copy out what it wants to keep. The statuses are set before it runs, as the rows and
    // counts depend on them.
    IndexReader reader(dbpath);
    std::shared_ptr<AllTasks> view = new_task_view(key, reader.db());
    view->set_status_included(statuses);
    read(*view);
}

ValueList list_keys() {
    ValueList keys;
    for (const TaskListEntry& entry : task_list_entries()) keys.emplace_back(entry.key);
    return keys;
}

// Indexed by status code, 0 to 4, in build_status_popover(); the order here must follow the codes.
const char* const STATUS_LABELS[] = {"Show open tasks", "Show closed tasks", "Show cancelled tasks",
                                     "Show migrated tasks", "Show trans-migrated tasks"};

}  // namespace

// ---------------------------------------------------------------- the mixin

TaskListWidgetMixin::TaskListWidgetMixin(sqlite::Database& db, std::shared_ptr<ConfigDict> state,
                                         ConfigDict& properties, NavigationModel* opener)
    : uistate(std::move(state)),
      db_(db),
      properties_(properties),
      opener_(opener),
      filter_delay_(500, [this](std::string text) {
          // The pointer is tested because release_views() sets it to null.
          if (tasklisttreeview) tasklisttreeview->set_filter(text);
      }) {
    // Column 0 is VIS_COL and order 1 means descending: together they stand for the view's own
    // order, with no header sort.
    uistate->setdefault("sort_column", Value(std::int64_t{0}));
    uistate->setdefault("sort_order", Value(std::int64_t{1}));
    // The key, the view and its statuses are set together, so that a later set_selection() for the
    // same list and statuses sees nothing to do and returns early.
    shown_key_ = taskselection_type();
    taskselection_ = new_task_view(shown_key_, db_);
    taskselection_->set_status_included(status());
    property_connections_.connectto(properties_, "changed", [this] { on_properties_changed(); });
}

TaskListWidgetMixin::~TaskListWidgetMixin() {
    // The widgets are gone by now, with the members of the derived class
    // that held them: release_views() let go of them before.
    reload_job_.reset();
    filter_delay_.cancel();
    property_connections_.disconnect_all();
}

// Must be called by the destructor of the class that holds the widgets, while they still exist.
// The job goes first, since its callback works on the widgets; then the pane's two views are told
// to forget this owner. Afterwards the pointers are null, which the tests before their use
// elsewhere rely on.
void TaskListWidgetMixin::release_views() {
    reload_job_.reset();
    filter_delay_.cancel();
    property_connections_.disconnect_all();
    if (selection_list) selection_list->forget_owner();
    if (tag_list) tag_list->forget_owner();
    tasklisttreeview = nullptr;
    selection_list = nullptr;
    tag_list = nullptr;
    selection_pane = nullptr;
    filter_entry = nullptr;
    table_stack = nullptr;
}

// Reading also defines the key, with the known list keys as its allowed choices; a value that is
// not text counts as "all".
std::string TaskListWidgetMixin::taskselection_type() const {
    const Value value = uistate->setdefault("task_list", Value("all"), ConfigCheck::choices(list_keys()));
    return value.is_string() ? value.as_string() : "all";
}

// Without a stored value only status 0, the open tasks, is shown. The set drops duplicates and
// sorts: a stored [2, 0, 0] gives {0, 2}.
std::set<int> TaskListWidgetMixin::status() const {
    const Value value = uistate->setdefault("task_status", Value(ValueList{Value(std::int64_t{0})}),
                                            ConfigCheck::definition<TaskStatusUIState>());
    std::set<int> statuses;
    if (value.is_list())
        for (const Value& item : value.as_list())
            if (item.is_int()) statuses.insert(static_cast<int>(item.as_int()));
    return statuses;
}

void TaskListWidgetMixin::set_status(const std::set<int>& statuses) {
    status();  // defines the key
    ValueList items;
    for (int code : statuses) items.emplace_back(static_cast<std::int64_t>(code));
    uistate->set("task_status", Value(std::move(items)));
}

// The fallback labels apply only when the property is not text.
std::vector<std::string> TaskListWidgetMixin::task_labels() const {
    const Value labels = properties_.get("labels");
    return _parse_task_labels(labels.is_string() ? labels.as_string() : std::string("FIXME, TODO"));
}

// A snapshot of list, statuses and label filter, taken before a reload so that
// _set_selection_state() can put it back once the widgets are refilled.
TaskListSelectionState TaskListWidgetMixin::_get_selection_state() const {
    return {taskselection_type(), status(), label_tag_filter_};
}

// The statuses are stored before the list is selected, because set_selection() reads them back
// through status() and would otherwise build its view with the former ones.
void TaskListWidgetMixin::_set_selection_state(const TaskListSelectionState& state) {
    set_status(state.statuses);
    if (selection_list) selection_list->_select(state.list);
    if (tag_list) tag_list->_set_selected_labels_tags_pages(state.labels_tags_pages);
    // Rows still being read for the first time take the selection when
    // they are shown.
    if (read_first_later_ && reloading() && tasklisttreeview && !tasklisttreeview->store())
        selection_to_come_ = state.labels_tags_pages;
}

void TaskListWidgetMixin::_init_selection_state() { _set_selection_state(_get_selection_state()); }

void TaskListWidgetMixin::set_selection(const std::string& key) {
    taskselection_type();  // defines the key
    uistate->set("task_list", Value(key));
    if (list_button_label_) list_button_label_->set_text(task_list_title(key));
    // The list shown already, with the same statuses: the table and counts
    // are those of a new view (on a window's first showing and each reload
    // this spares a second fill of thousands of rows).
    if (taskselection_ && key == shown_key_ && taskselection_->status_included() == status()) return;
    shown_key_ = key;
    // A reload under way read the list before: its rows are not shown.
    ++reload_generation_;
    // The new view gets its statuses before either widget gets the view; the other way round they
    // could fill with rows of the wrong statuses.
    taskselection_ = new_task_view(key, db_);
    taskselection_->set_status_included(status());
    if (tasklisttreeview) tasklisttreeview->set_taskselection(taskselection_);
    if (tag_list) tag_list->set_taskselection(taskselection_);
}

void TaskListWidgetMixin::set_label_tag_filter(const std::vector<std::string>& labels,
                                               const std::vector<std::string>& tags,
                                               const std::vector<std::string>& pages) {
    // Set while the tag list is refilled. What it reports as selected then is not the user's
    // choice and would overwrite the filter that is about to be applied again.
    if (keep_label_tag_filter_) return;
    const LabelAndTagView::Selected selected{labels, tags, pages};
    // The table keeps its filter through refreshes: the same selection
    // again (a reload applies it anew) changes nothing.
    if (selected == label_tag_filter_) return;
    label_tag_filter_ = selected;
    if (tasklisttreeview) tasklisttreeview->set_label_tag_filter(labels, tags, pages);
}

void TaskListWidgetMixin::refresh_tag_list_keeping_filter() {
    // The selection is applied again right after: a filter pass over every
    // task without it in between would be work thrown away.
    keep_label_tag_filter_ = true;
    // The caller must have checked that there is a tag list: reload_now() comes here only for a
    // reload with `pane` set, which requires one.
    tag_list->refresh();
    keep_label_tag_filter_ = false;
}

// Filters at once, while typing in the filter entry goes through filter_delay_.
void TaskListWidgetMixin::on_filter_changed(const std::string& text) {
    if (tasklisttreeview) tasklisttreeview->set_filter(text);
}

void TaskListWidgetMixin::on_properties_changed() {
    const std::vector<std::string> labels = task_labels();
    if (tasklisttreeview) tasklisttreeview->update_properties(labels, properties_.get("use_workweek").truthy());
    // Pages are shown unless the property says otherwise. Table and pane get the same labels, so
    // their rows and counts agree on what a label is.
    if (tag_list) tag_list->update_properties(properties_.get("show_pages", Value(true)).truthy(), labels);
}

// What a reload reads on its thread: the table's rows and the pane's
// counts, from a copy of the list on a connection of its own.
struct TaskListWidgetMixin::Reload {
    // The value of reload_generation_ when the reading began; show_reload() compares it to tell
    // whether the list has changed since.
    unsigned generation = 0;
    bool table = false;
    bool pane = false;
    std::vector<TaskTableRow> rows;
    std::vector<LabelAndTagView::Item> pane_rows;
    // Carries an exception from the thread over to show_reload(); null when the reading succeeded.
    std::exception_ptr failure;
};

// Still true after the job has ended for as long as the table or the tag list is adding its rows.
bool TaskListWidgetMixin::reloading() const {
    return reload_job_ || (tasklisttreeview && tasklisttreeview->filling()) || (tag_list && tag_list->filling());
}

// The counter holds copies of the path, key, statuses and labels and does not touch this object,
// so it can run on a thread. It opens a connection of its own at each call, and goes on counting
// the list that was current when it was made.
TaskSelectionOwner::SelectionCounter TaskListWidgetMixin::selection_counter() {
    // Another thread cannot open an index kept in memory.
    if (db_.path() == ":memory:" || !tag_list) return {};
    // The thread reads what the main thread has committed.
    if (db_.in_transaction()) db_.commit();
    return [dbpath = db_.path(), key = shown_key_, statuses = taskselection_->status_included(),
            labels = tag_list->task_labels()](const TaskSelection& selection) {
        TaskCounts counts;
        read_list_copy(dbpath, key, statuses,
                       [&](AllTasks& view) { counts = view.count_labels_and_tags_pages(labels, selection); });
        return counts;
    };
}

// Reads on the calling thread, unlike reload_view_later(): the index has been read when this
// returns, though a long table may still be filling.
void TaskListWidgetMixin::reload_view() {
    Reload parts;
    parts.table = tasklisttreeview && reloads_table();
    parts.pane = tag_list && reloads_pane();
    reload_now(parts);
}

// Runs at most one job at a time. Requests made during a job merge into a single further reload,
// and `whole` sticks: requests with false, true and false lead to one more reload with true.
// `whole` takes in both widgets, whatever reloads_table() and reloads_pane() answer.
void TaskListWidgetMixin::reload_view_later(bool whole) {
    if (reload_job_) {
        reload_again_ = true;
        reload_again_whole_ = reload_again_whole_ || whole;
        return;
    }
    auto reload = std::make_shared<Reload>();
    reload->table = tasklisttreeview && (whole || reloads_table());
    reload->pane = tag_list && (whole || reloads_pane());
    if (!reload->table && !reload->pane) return;
    reload->generation = reload_generation_;
    // Another thread cannot open an index kept in memory.
    if (db_.path() == ":memory:") {
        reload_now(*reload);
        return;
    }
    // The thread reads what the main thread has committed.
    if (db_.in_transaction()) db_.commit();
    // Everything the thread needs is copied here on the main thread, because the widgets and the
    // current view must not be touched from the other one.
    std::string dbpath = db_.path();
    std::string key = shown_key_;
    std::set<int> statuses = taskselection_->status_included();
    TaskTableSettings settings = tasklisttreeview ? tasklisttreeview->settings() : TaskTableSettings{};
    std::vector<std::string> labels = tag_list ? tag_list->task_labels() : std::vector<std::string>{};
    const bool show_pages = tag_list && tag_list->show_pages();
    // The work and the callback share the Reload, which carries the results from one to the other.
    auto work = [reload, dbpath = std::move(dbpath), key = std::move(key), statuses = std::move(statuses),
                 settings = std::move(settings), labels = std::move(labels), show_pages] {
        // Nothing thrown leaves the work function; it is kept in the Reload, and show_reload()
        // answers it by reading on the main thread.
        try {
            read_list_copy(dbpath, key, statuses, [&](AllTasks& view) {
                if (reload->table) reload->rows = build_task_table_rows(view, settings, Date::today());
                if (reload->pane)
                    reload->pane_rows = LabelAndTagView::sorted_rows(view.count_labels_and_tags_pages(labels), labels,
                                                                     show_pages);
            });
        } catch (...) {
            reload->failure = std::current_exception();
        }
    };
    reload_job_ = std::make_unique<BackgroundJob>(std::move(work), [this, reload] { show_reload(*reload); });
}

void TaskListWidgetMixin::show_reload(Reload& reload) {
    reload_job_.reset();
    if (reload.failure) {
        // Read here instead (a table gone meanwhile fails here too, as it
        // did before).
        reload_now(reload);
    } else if (reload.generation == reload_generation_) {
        // Taken before the widgets change, as refilling them may disturb the selection that is put
        // back below.
        const TaskListSelectionState state = selection_to_apply();
        if (reload.table && tasklisttreeview) tasklisttreeview->show_reloaded(std::move(reload.rows));
        if (reload.pane && tag_list) {
            keep_label_tag_filter_ = true;
            tag_list->show_rows(std::move(reload.pane_rows));
            keep_label_tag_filter_ = false;
        }
        _set_selection_state(state);
    } else {
        // Read before the list changed: read again.
        reload_again_ = true;
    }
    // Both flags are cleared before the call, so a request noted during it is not lost. As
    // reload_job_ was reset above, the call begins a new reload and does not merely set the flags
    // again.
    if (std::exchange(reload_again_, false)) reload_view_later(std::exchange(reload_again_whole_, false));
}

// A selection kept back until the first rows are shown takes precedence over the current filter.
// It is used once: the exchange empties it, and the next call returns the plain current state.
TaskListSelectionState TaskListWidgetMixin::selection_to_apply() {
    TaskListSelectionState state = _get_selection_state();
    if (selection_to_come_) state.labels_tags_pages = *std::exchange(selection_to_come_, std::nullopt);
    return state;
}

void TaskListWidgetMixin::reload_now(const Reload& reload) {
    // What a reload under way read is older than this.
    ++reload_generation_;
    // With the counter raised, a job begun at 4 finds 5 when it ends, and show_reload() reads
    // again in place of showing older rows. The state is saved before the refreshes and applied
    // after them.
    const TaskListSelectionState state = selection_to_apply();
    // Not tested for null here: callers set `table` and `pane` only for widgets that exist.
    if (reload.table) tasklisttreeview->refresh();
    if (reload.pane) refresh_tag_list_keeping_filter();
    _set_selection_state(state);
}

Gtk::Stack& TaskListWidgetMixin::_create_tasklisttreeview() {
    const Value column = uistate->get("sort_column");
    const Value order = uistate->get("sort_order");
    int sort_column = column.is_int() ? static_cast<int>(column.as_int()) : TaskListTreeView::VIS_COL;
    // Only a stored integer 0 means ascending; any other value, or one of the wrong type, gives
    // descending.
    Gtk::SortType sort_order = order.is_int() && order.as_int() == 0 ? Gtk::SORT_ASCENDING : Gtk::SORT_DESCENDING;
    // A sort no column header gives (the raw priority ascending that
    // closing an unsorted window once stored) is no choice of the user's:
    // the view's own order stands instead.
    if (!TaskListTreeView::is_header_sort(sort_column)) {
        sort_column = TaskListTreeView::VIS_COL;
        sort_order = Gtk::SORT_DESCENDING;
    }
    // The last argument is `fill_now`. With read_first_later_ set the table starts without rows
    // and waits for show_reloaded(), so the flag must be set before this method is called.
    tasklisttreeview = Gtk::manage(new TaskListTreeView(taskselection_, opener_, task_labels(),
                                                        properties_.get("use_workweek").truthy(), sort_column,
                                                        sort_order, !read_first_later_));
    table_stack = Gtk::manage(new Gtk::Stack());
    table_stack->add(*ScrolledWindow(*tasklisttreeview, Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC, Gtk::SHADOW_NONE),
                     "treeview");
    table_stack->add(*Gtk::manage(new StatusPage("task-list-closed-symbolic", tr("No tasks"))), "placeholder");
    table_stack->set_visible_child("treeview");
    tasklisttreeview->signal_view_changed().connect(
        [this](int count) {
            // A count of 0 visible top-level rows swaps the table for the "No tasks" page, and the
            // next pass that finds rows swaps it back.
            if (table_stack) table_stack->set_visible_child(count ? "treeview" : "placeholder");
        });
    return *table_stack;
}

// Both views get this object as their owner, a tie that release_views() undoes. The tag list needs
// taskselection_ to be set, and like the table it waits for its first rows when read_first_later_
// is set.
TaskSelectionPane& TaskListWidgetMixin::_create_selection_pane(bool show_inbox_next, int width) {
    selection_list = Gtk::manage(new ListSelectionView(*this, show_inbox_next));
    tag_list = Gtk::manage(new LabelAndTagView(taskselection_, *this, task_labels(),
                                               properties_.get("show_pages", Value(true)).truthy(),
                                               !read_first_later_));
    selection_pane = Gtk::manage(new TaskSelectionPane(*selection_list, *tag_list, width));
    return *selection_pane;
}

InputEntry& TaskListWidgetMixin::_create_filter_entry() {
    filter_entry = Gtk::manage(new InputEntry());
    filter_entry->set_placeholder_text(tr("Filter tasks"));
    filter_entry->set_icon_to_clear();
    filter_entry->signal_changed().connect([this] { filter_delay_(filter_entry->get_text()); });
    return *filter_entry;
}

// ---------------------------------------------------------------- window extensions

TaskListWindowExtension::TaskListWindowExtension(PluginClass& plugin, TaskListWindow& window_)
    : ActionExtensionBase(plugin, window_), window(window_) {
    // The actions are those of the most derived class, known once its
    // constructor has run: the manager announces the new extension then.
    // (While the window registers, it has no manager of its own yet.)
    PluginManagerClass& manager = window_.plugin_manager() ? *window_.plugin_manager() : PluginManager();
    connectto(manager, "extensions-changed", [this](Extendable& obj) {
        // The signal also comes for other objects, which are passed over. The flag lets the header
        // bar actions be added once, however often this window is announced.
        if (&obj != &window || headerbar_merged_) return;
        headerbar_merged_ = true;
        add_headerbar_actions();
    });
}

// ---------------------------------------------------------------- the window

const ActionTable& TaskListWindow::class_action_table() {
    // Built at the first call and kept, so the label is translated once, in the language in force
    // then.
    static const ActionTable table(
        "TaskListWindow", {toggle_action("show_search", &TaskListWindow::show_search,
                                         {.label = tr("_Search"), .accelerator = "<Primary>F",
                                          .verb_icon = "edit-find-symbolic"})});
    return table;
}

TaskListWindow::TaskListWindow(Notebook& notebook, sqlite::Database& db, NavigationModel* opener,
                               ConfigDict& properties, bool show_inbox_next, bool hide_on_close)
    : TaskListWidgetMixin(db, notebook.state().section("TaskListWindow"), properties, opener),
      Extendable({ExtensionBaseType::of<TaskListWindowExtension>()}),
      hide_on_close_(hide_on_close) {
    // Thousands of tasks take longer to read than a frame: the window
    // shows at once and its rows come from a thread.
    read_first_later_ = true;
    // A stored size that is not a list of two integers is ignored in favour of 550 by 400.
    const Value size = uistate->setdefault("windowsize", Value(ValueList{Value(std::int64_t{550}), Value(std::int64_t{400})}));
    if (size.is_list() && size.as_list().size() == 2 && size.as_list()[0].is_int() && size.as_list()[1].is_int())
        set_default_size(static_cast<int>(size.as_list()[0].as_int()), static_cast<int>(size.as_list()[1].as_int()));
    else
        set_default_size(550, 400);

    const std::string title = tr("Tasks") + "  -  " + notebook.name();
    auto preferences = ConfigManager().preferences();
    const bool use_headerbar = (*preferences)["GtkInterface"].get("show_headerbar", Value(true)).truthy();
    // Exactly one of headerbar_ and _toolbar is created; the later steps test the pointers to
    // place the buttons and the count.
    if (use_headerbar) {
        headerbar_ = Gtk::manage(new Gtk::HeaderBar());
        headerbar_->set_title(title);
        headerbar_->set_show_close_button(true);
        set_titlebar(*headerbar_);
    } else {
        set_title(title);
        _toolbar = Gtk::manage(new Gtk::Toolbar());
        vbox_.pack_start(*_toolbar, false, false);
    }
    add(vbox_);

    // Body: selection pane at the left, search bar and table at the right.
    right_.pack_start(search_bar_, false, false);
    right_.pack_start(_create_tasklisttreeview(), true, true);
    InputEntry& entry = _create_filter_entry();
    entry.set_size_request(400, -1);
    search_bar_.add(entry);
    search_bar_.connect_entry(entry);
    search_bar_.set_show_close_button(false);
    tasklisttreeview->view_column("task").set_min_width(400);
    hpane_.pack1(_create_selection_pane(show_inbox_next, 150), false);
    hpane_.pack2(right_, true);
    const Value pos = uistate->setdefault("hpane_pos", Value(std::int64_t{75}));
    hpane_.set_position(pos.is_int() ? static_cast<int>(pos.as_int()) : 75);
    vbox_.pack_start(hpane_, true, true);

    // Answers the bar opening or closing by itself, for instance on a key it handled, by bringing
    // the action and the button into line. Changes made by show_search() arrive with
    // syncing_search_ set and are skipped.
    search_bar_.property_search_mode_enabled().signal_changed().connect([this] {
        if (syncing_search_) return;
        get_toggle_action(*this, "show_search").set_active(search_bar_.get_search_mode());
        syncing_search_ = true;
        search_button_.set_active(search_bar_.get_search_mode());
        syncing_search_ = false;
    });

    count_label_.set_margin_start(12);
    count_label_.set_margin_end(12);
    set_count(0);
    tasklisttreeview->signal_view_changed().connect([this](int count) { set_count(count); });

    build_status_popover();
    status_button_.set_popover(status_popover_);
    status_button_.set_image_from_icon_name("open-menu-symbolic", Gtk::ICON_SIZE_BUTTON);
    search_button_.set_image_from_icon_name("edit-find-symbolic", Gtk::ICON_SIZE_BUTTON);
    search_button_.set_tooltip_text(tr("Search"));
    search_button_.signal_toggled().connect([this] {
        if (!syncing_search_) show_search(search_button_.get_active());
    });
    if (headerbar_) {
        headerbar_->pack_end(status_button_);
        headerbar_->pack_end(search_button_);
        headerbar_->pack_end(count_label_);
    }

    // Has to follow the creation of the table, the pane and the status checks, since applying the
    // state writes to all of them.
    _init_selection_state();
    // Counts top-level rows only, the same measure as view_changed: one visible task with three
    // visible subtasks counts as 1.
    set_count(static_cast<int>(std::count_if(tasklisttreeview->rows().begin(), tasklisttreeview->rows().end(),
                                             [](const TaskTableRow& r) { return r.visible && r.parent < 0; })));
    initialize_actiongroup(*this, *this, "win");
    PluginManager().register_new_extendable(*this);
    if (_toolbar) {
        // Filled once here and again whenever this window's extensions change, so that the toolbar
        // follows the actions they offer.
        update_toolbar();
        property_connections_.connectto(PluginManager(), "extensions-changed", [this](Extendable& obj) {
            if (&obj == this) update_toolbar();
        });
    }
    vbox_.show_all();
    reload_view_later(true);
}

TaskListWindow::~TaskListWindow() {
    // The extensions hold a reference to the window, so they go while it is still whole; the
    // widgets are let go of after that.
    drop_extensions();
    release_views();
}

void TaskListWindow::set_count(int count) {
    count_label_.set_text(format(tr("%s shown"), std::to_string(count)));
}

void TaskListWindow::build_status_popover() {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    box->set_border_width(6);
    const std::set<int> shown = status();
    for (int code = 0; code < 5; ++code) {
        auto* check = Gtk::manage(new Gtk::CheckButton(tr(STATUS_LABELS[code])));
        check->set_active(shown.contains(code));
        status_checks_.push_back(check);
        // The statuses are read anew at each toggle, and a check changes only its own code: with
        // {0, 2} stored, unticking code 2 leaves {0}.
        check->signal_toggled().connect([this, check, code] {
            if (syncing_status_) return;
            std::set<int> statuses = status();
            statuses.erase(code);
            if (check->get_active()) statuses.insert(code);
            set_status(statuses);
            // The view in use gets the same set as was just stored. If the two differed,
            // set_selection() for the same list would take it as changed and build a new view.
            taskselection_->set_status_included(statuses);
            tasklisttreeview->refresh();
            tag_list->refresh();
        });
        box->pack_start(*check, false, false);
    }
    box->show_all();
    status_popover_.add(*box);
}

// Empties the toolbar and builds it anew, so it can be called any number of times; without a
// toolbar it does nothing.
void TaskListWindow::update_toolbar() {
    if (!_toolbar) return;
    for (Gtk::Widget* child : _toolbar->get_children()) _toolbar->remove(*child);
    std::vector<ActionHolder*> objects{this};
    populate_toolbar_with_actions(*_toolbar, objects, true);
    // Our own search toggle has its place at the end.
    for (Gtk::Widget* child : _toolbar->get_children()) {
        // Not every tool item is actionable, and an actionable one may have no action name, hence
        // the null test further down.
        if (!GTK_IS_ACTIONABLE(child->gobj())) continue;
        const char* name = gtk_actionable_get_action_name(GTK_ACTIONABLE(child->gobj()));
        // Compared by its ending because the name carries the group's prefix, as in
        // "win.show_search".
        if (name && std::string(name).ends_with("show_search")) _toolbar->remove(*child);
    }
    auto* gap = Gtk::manage(new Gtk::SeparatorToolItem());
    gap->set_draw(false);
    // The undrawn gap takes up the spare width and pushes the items after it to the far end.
    gap->set_expand(true);
    _toolbar->append(*gap);
    // The label is a member that outlives each rebuild. A GTK widget can have only one parent, so
    // it must leave its former item before it joins the new one.
    if (count_label_.get_parent()) count_label_.get_parent()->remove(count_label_);
    auto* count_item = Gtk::manage(new Gtk::ToolItem());
    count_item->add(count_label_);
    _toolbar->append(*count_item);
    auto* search = Gtk::manage(new Gtk::ToggleToolButton());
    search->set_icon_name("edit-find-symbolic");
    search->set_tooltip_text(tr("Search"));
    gtk_actionable_set_action_name(GTK_ACTIONABLE(search->gobj()), "win.show_search");
    _toolbar->append(*search);
    auto* menu = Gtk::manage(new Gtk::ToggleToolButton());
    menu->set_icon_name("open-menu-symbolic");
    status_popover_.set_relative_to(*menu);
    menu->signal_toggled().connect([this, menu] {
        if (menu->get_active())
            status_popover_.popup();
        else
            status_popover_.popdown();
    });
    status_popover_.signal_closed().connect([menu] { menu->set_active(false); });
    _toolbar->append(*menu);
    _toolbar->show_all();
}

// The flag silences the handlers of the bar and the button while both are set here. The action is
// set only if it differs, which ends the round when setting it leads back into this method.
void TaskListWindow::show_search(bool active) {
    syncing_search_ = true;
    search_bar_.set_search_mode(active);
    search_button_.set_active(active);
    syncing_search_ = false;
    auto& action = get_toggle_action(*this, "show_search");
    if (action.get_active() != active) action.set_active(active);
    if (active && filter_entry) filter_entry->grab_focus();
}

bool TaskListWindow::on_key_press_event(GdkEventKey* event) {
    // Ctrl+F is handled before the search bar sees the key. Other keys are offered to the bar,
    // which can open itself on typed text, and only those it leaves go to the window.
    if ((event->state & GDK_CONTROL_MASK) && (event->keyval == GDK_KEY_f || event->keyval == GDK_KEY_F)) {
        show_search(!search_bar_.get_search_mode());
        return true;
    }
    if (search_bar_.handle_event(event)) return true;
    return Gtk::Window::on_key_press_event(event);
}

void TaskListWindow::_set_selection_state(const TaskListSelectionState& state) {
    TaskListWidgetMixin::_set_selection_state(state);
    // Without the flag each box that changes would store the statuses and refresh both widgets,
    // once per box.
    syncing_status_ = true;
    for (std::size_t code = 0; code < status_checks_.size(); ++code)
        status_checks_[code]->set_active(state.statuses.contains(static_cast<int>(code)));
    syncing_status_ = false;
}

void TaskListWindow::present_and_reload() {
    present();
    // Not mapped yet: reload all the same. The rows of the last showing
    // stay until the new ones are read.
    reload_view_later(true);
}

void TaskListWindow::save_uistate() {
    uistate->set("hpane_pos", Value(static_cast<std::int64_t>(hpane_.get_position())));
    // The sort of a column header the user clicked; with none, the view's
    // own order (most urgent first), which is what the user saw. Storing
    // the raw priority ascending here turned the list upside down on the
    // next start.
    auto [column, order] = tasklisttreeview->get_sort();
    if (!TaskListTreeView::is_header_sort(column)) {
        column = TaskListTreeView::VIS_COL;
        order = Gtk::SORT_DESCENDING;
    }
    // Written in the form _create_tasklisttreeview() reads: a click that sorts by due date
    // ascending stores 4 (DUE_COL) and 0, while no header sort stores 0 and 1.
    uistate->set("sort_column", Value(static_cast<std::int64_t>(column)));
    uistate->set("sort_order", Value(static_cast<std::int64_t>(order == Gtk::SORT_ASCENDING ? 0 : 1)));
    // A failure here is logged and does not stop the window from closing.
    try {
        int width = 0, height = 0;
        get_size(width, height);
        uistate->set("windowsize", Value(ValueList{Value(std::int64_t{width}), Value(std::int64_t{height})}));
    } catch (const std::exception& error) {
        window_log.error("Exception in save_uistate: %s", error.what());
    }
}

bool TaskListWindow::on_delete_event(GdkEventAny*) {
    // Saved first, while the window is still showing, so that its position and size are those the
    // user left. Both paths return true, which keeps GTK from destroying the window by itself.
    save_uistate();
    if (hide_on_close_) {
        window_log.debug("Action: close tasklist window (delete-event)");
        hide();
        return true;
    }
    // The owner lets go of the window (not from inside its own handler).
    hide();
    signal_closed_.emit();
    return true;
}

}  // namespace quenzo::gui
