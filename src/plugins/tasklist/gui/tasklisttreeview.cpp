/*
 * Shows tasks as a tree in a GTK tree store, arranged so that thousands of rows do not block the
 * main loop. Rows are built by refresh or handed to show_reloaded; the filter marks which are
 * visible, then update_rows patches the store where little changed, or show_rows makes a new store
 * and fills it in idle steps. rows_ keeps hidden rows too, with parents given as indexes into it;
 * row_index_ finds a row by task id, and shown_ holds the store iterator of each row inserted. The
 * three have to change together. A fill runs unsorted, and the chosen sort is applied at its end.
 */
#include "plugins/tasklist/gui/tasklisttreeview.h"

#include <glibmm/main.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/tooltip.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/i18n.h"
#include "base/log.h"
#include "gui/clipboard.h"
#include "gui/navigation.h"
#include "gui/pageview/pageview.h"
#include "search/findquery.h"

namespace quenzo::gui {

namespace {

const Logger treeview_log("quenzo.plugins.tasklist");

const char* const STATUS_ICONS[] = {"task-list-open-symbolic", "task-list-closed-symbolic",
                                    "task-list-cancelled-symbolic", "task-list-migrated-symbolic",
                                    "task-list-transmigrated-symbolic"};

// A status outside 0 to 4 gets the first icon: 3 gives the migrated one, 7 the open one.
std::string status_icon(int status) {
    return status >= 0 && status < 5 ? STATUS_ICONS[status] : STATUS_ICONS[0];
}

// The thirteen columns, in order.
// The task id is a `long`, as the toolkit's C++ values read it (64 bits
// wherever the index's ids need them).
GType column_types[] = {G_TYPE_BOOLEAN, G_TYPE_BOOLEAN, G_TYPE_INT,   G_TYPE_STRING, G_TYPE_STRING,
                        G_TYPE_STRING,  G_TYPE_STRING,  G_TYPE_STRING, G_TYPE_LONG,  G_TYPE_INT,
                        G_TYPE_STRING,  G_TYPE_INT,     G_TYPE_STRING};

template <class T>
T get_value(const Gtk::TreeModel::iterator& iter, int column) {
    T value{};
    iter->get_value(column, value);
    return value;
}

// One renderer draws the column's cells for all rows, so a row without a colour has to switch the
// background off, or it would keep that of the row drawn before it.
void set_background(Gtk::CellRenderer* renderer, const std::optional<std::string>& color) {
    if (color)
        renderer->set_property("cell-background", Glib::ustring(*color));
    else
        renderer->set_property("cell-background-set", false);
}

}  // namespace

// The rows that a fill still has to add. Top rows go in at the front,
// last row first: the store then finds each new row's path at once, where
// appending would count the siblings before it. The first FIRST_TOP_ROWS
// go in at once; the others, from the last one back, each right after
// them, so that the rows the user sees first stay put while the rest come.
struct TaskListTreeView::Fill {
    std::vector<std::vector<int>> children;
    std::vector<int> top;
    // Top rows [first, next) are still to add.
    int first = 0;
    int next = 0;
};

const std::vector<std::string>& TaskListTreeView::view_column_keys() {
    static const std::vector<std::string> keys = {"status_icon", "prio", "task", "due", "start", "page"};
    return keys;
}

// The header's sort column need not be the one its cells show: "prio" displays a label but sorts
// by PRIO_SORT_COL, and the icon column sorts by the status number. An unknown key throws
// std::out_of_range.
int TaskListTreeView::header_sort_column(const std::string& key) {
    static const std::map<std::string, int> columns = {{"status_icon", STATUS_COL}, {"prio", PRIO_SORT_COL},
                                                       {"task", DESC_COL},          {"due", DUE_COL},
                                                       {"start", START_COL},        {"page", PAGE_COL}};
    return columns.at(key);
}

bool TaskListTreeView::is_header_sort(int column) {
    const std::vector<std::string>& keys = view_column_keys();
    return std::any_of(keys.begin(), keys.end(),
                       [column](const std::string& key) { return header_sort_column(key) == column; });
}

TaskListTreeView::TaskListTreeView(std::shared_ptr<AllTasks> taskselection, NavigationModel* opener,
                                   std::vector<std::string> task_labels, bool use_workweek, int sort_column,
                                   Gtk::SortType sort_order, bool fill_now)
    : taskselection_(std::move(taskselection)),
      opener_(opener),
      sort_column_(sort_column),
      sort_order_(sort_order) {
    settings_.task_labels = std::move(task_labels);
    settings_.use_workweek = use_workweek;
    settings_.waiting_actionable = taskselection_ && std::string(taskselection_->style()) == WaitingTasks::STYLE;
    set_headers_visible(true);
    set_has_tooltip(true);
    signal_query_tooltip().connect(sigc::mem_fun(*this, &TaskListTreeView::query_tooltip), false);
    for (const std::string& key : view_column_keys()) column_visible_[key] = true;
    style_ = ConfigManager().get_config_dict("style.conf");
    read_colors();
    connections_.connectto(*style_, "changed", [this] { read_colors(); });
    build_columns();
    // Has to follow build_columns: GTK accepts this mode only when the columns all have fixed
    // sizing.
    set_fixed_height_mode(true);
    if (fill_now) refresh();
}

TaskListTreeView::~TaskListTreeView() {
    // The idle step works on fill_ and store_, so it is stopped before either goes.
    fill_step_.disconnect();
    connections_.disconnect_all();
    // A view its container destroyed has let go of the store already.
    if (gobj()) unset_model();
    if (store_) release_store_in_steps(std::exchange(store_, {}));
    release_rows_in_steps(std::move(rows_));
}

// Removes a store's rows piecemeal from an idle handler, since dropping the last reference would
// free them all in one go and stall the main loop. The lambda owns a reference, which keeps the
// raw model pointer valid until the last row is gone. Take the store off its view first, or the
// view handles each removal. A model that is neither a tree store nor a list store is simply let
// go.
void release_store_in_steps(Glib::RefPtr<Gtk::TreeModel> store) {
    GtkTreeModel* model = store->gobj();
    if (!GTK_IS_TREE_STORE(model) && !GTK_IS_LIST_STORE(model)) return;
    Glib::signal_idle().connect([store = std::move(store), model] {
        const gint64 until = g_get_monotonic_time() + 10000;
        GtkTreeIter iter;
        for (int n = 0; gtk_tree_model_get_iter_first(model, &iter); ++n) {
            if (GTK_IS_TREE_STORE(model))
                gtk_tree_store_remove(GTK_TREE_STORE(model), &iter);
            else
                gtk_list_store_remove(GTK_LIST_STORE(model), &iter);
            // The clock is read only after every hundredth removal in this call (n = 99, 199 and
            // so on). Past 10 ms, true asks for another call, which starts again at the first row
            // left.
            if (n % 100 == 99 && g_get_monotonic_time() >= until) return true;
        }
        return false;
    });
}

void TaskListTreeView::read_colors() {
    TaskTableColors defaults;
    auto color = [&](const char* section, const char* key, const std::string& fallback) {
        ConfigDict& dict = (*style_)[section];
        // setdefault enters the fallback where the key is missing; a value that is empty or not a
        // string is passed over in favour of the fallback but stays in the dictionary.
        const Value value = dict.setdefault(key, Value(fallback));
        return value.is_string() && !value.as_string().empty() ? value.as_string() : fallback;
    };
    settings_.colors.high = color("TaskList Prio High", "background", defaults.high);
    settings_.colors.medium = color("TaskList Prio Medium", "background", defaults.medium);
    settings_.colors.alert = color("TaskList Prio Alert", "background", defaults.alert);
    settings_.colors.inactive_text = color("TaskList Inactive", "foreground", defaults.inactive_text);
    settings_.colors.tag_text = defaults.tag_text;
    if (style_->contains("Tag tag")) {
        const Value tag = (*style_)["Tag tag"].get("foreground");
        if (tag.is_string() && !tag.as_string().empty()) settings_.colors.tag_text = tag.as_string();
    }
    // The cell functions read settings_.colors at each draw, so a redraw is enough for them.
    queue_draw();
}

void TaskListTreeView::build_columns() {
    // Fixed widths and one row height for all: otherwise the view measures
    // every cell of every row (a text layout each) before it settles, seconds
    // for ten thousand tasks.
    const std::map<std::string, int> widths = {{"status_icon", 28}, {"prio", 64}, {"task", 200},
                                               {"due", 96}, {"start", 96}, {"page", 160}};
    auto add = [&](const std::string& key, const std::string& title, Gtk::CellRenderer* renderer) {
        auto* column = Gtk::manage(new Gtk::TreeViewColumn(title));
        column->pack_start(*Gtk::manage(renderer), key == "task");
        column->set_sort_column(header_sort_column(key));
        column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
        column->set_fixed_width(widths.at(key));
        column->set_resizable(key != "status_icon");
        append_column(*column);
        view_columns_[key] = column;
        return column;
    };

    auto* icon = new Gtk::CellRendererPixbuf();
    add("status_icon", " ", icon)->add_attribute(*icon, "icon-name", STATUS_ICON_NAME_COL);

    auto* prio = new Gtk::CellRendererText();
    add("prio", "!", prio)->set_cell_data_func(*prio, [this, prio](Gtk::CellRenderer*, const Gtk::TreeModel::iterator& iter) {
        const std::string label = get_value<Glib::ustring>(iter, PRIO_SORT_LABEL_COL);
        if (get_value<bool>(iter, ACT_COL)) {
            prio->property_markup() = label;
            set_background(prio, settings_.colors.prio_color(get_value<int>(iter, PRIO_COL)));
        } else {
            prio->property_markup() = inactive_markup(label, settings_.colors);
            set_background(prio, std::nullopt);
        }
    });

    auto* task = new Gtk::CellRendererText();
    task->property_ellipsize() = Pango::ELLIPSIZE_END;
    Gtk::TreeViewColumn* task_column = add("task", tr("Task"), task);
    task_column->add_attribute(*task, "markup", DESC_COL);
    task_column->set_expand(true);
    set_expander_column(*task_column);

    auto date_cell = [this](Gtk::CellRendererText* cell, int column, bool due) {
        // Two placeholder dates show as an empty cell, yet stay in the store because the column
        // sorts by its text. The background is set for start dates too, as none, and for due dates
        // only while the task is actionable.
        return [this, cell, column, due](Gtk::CellRenderer*, const Gtk::TreeModel::iterator& iter) {
            const std::string date = get_value<Glib::ustring>(iter, column);
            const bool actionable = get_value<bool>(iter, ACT_COL);
            if (date == MAX_DUE_DATE || date == MIN_START_DATE)
                cell->property_markup() = "";
            else
                cell->property_markup() = actionable ? date : inactive_markup(date, settings_.colors);
            set_background(cell, due && actionable ? due_color(date, refreshed_, thresholds_, settings_.colors)
                                                   : std::nullopt);
        };
    };
    auto* due = new Gtk::CellRendererText();
    add("due", tr("Due"), due)->set_cell_data_func(*due, date_cell(due, DUE_COL, true));
    auto* start = new Gtk::CellRendererText();
    add("start", tr("Start"), start)->set_cell_data_func(*start, date_cell(start, START_COL, false));

    auto* page = new Gtk::CellRendererText();
    add("page", tr("Page"), page)->set_cell_data_func(*page, [this, page](Gtk::CellRenderer*, const Gtk::TreeModel::iterator& iter) {
        // PAGE_COL holds the plain name, which activate_row needs to open the page, so escaping
        // happens only here; a page named "R&D" would otherwise be invalid markup.
        const std::string text = encode_markup_text(get_value<Glib::ustring>(iter, PAGE_COL).raw());
        page->property_markup() = get_value<bool>(iter, ACT_COL) ? text : inactive_markup(text, settings_.colors);
    });
}

void TaskListTreeView::set_taskselection(std::shared_ptr<AllTasks> taskselection) {
    taskselection_ = std::move(taskselection);
    settings_.waiting_actionable = taskselection_ && std::string(taskselection_->style()) == WaitingTasks::STYLE;
    apply_column_visibility();
    refresh();
}

bool TaskListTreeView::get_view_column_visible(const std::string& key) const {
    auto found = column_visible_.find(key);
    if (found == column_visible_.end()) throw std::invalid_argument("No such column: " + key);
    return found->second;
}

Gtk::TreeViewColumn& TaskListTreeView::view_column(const std::string& key) {
    auto found = view_columns_.find(key);
    if (found == view_columns_.end()) throw std::invalid_argument("No such column: " + key);
    return *found->second;
}

void TaskListTreeView::set_view_column_visible(const std::string& key, bool visible) {
    view_column(key);  // checks the key
    column_visible_[key] = visible;
    apply_column_visibility();
}

void TaskListTreeView::apply_column_visibility() {
    const bool inbox = taskselection_ && std::string(taskselection_->style()) == InboxTasks::STYLE;
    // The inbox list hides "prio" and "due" whatever was chosen. column_visible_ is left alone, so
    // both come back as they were when another list is set.
    for (const auto& [key, column] : view_columns_)
        column->set_visible(column_visible_[key] && !(inbox && (key == "prio" || key == "due")));
}

void TaskListTreeView::update_properties(const std::optional<std::vector<std::string>>& task_labels,
                                         const std::optional<bool>& use_workweek) {
    if (task_labels) settings_.task_labels = *task_labels;
    if (use_workweek) settings_.use_workweek = *use_workweek;
    refresh();
}

namespace {

// Rows that come or go at most, for the shown rows to be changed in place.
constexpr std::size_t FEW_ROWS = 200;

// Covers what set_cells writes, except the id, which is equal for the rows compared, and the icon
// name, which follows from the status. A cell added there has to be compared here too, or
// update_rows would leave it stale.
bool same_cells(const TaskTableRow& a, const TaskTableRow& b) {
    return a.actionable == b.actionable && a.prio == b.prio && a.start == b.start && a.due == b.due &&
           a.tags == b.tags && a.description == b.description && a.page == b.page && a.prio_sort == b.prio_sort &&
           a.prio_sort_label == b.prio_sort_label && a.status == b.status;
}

// The arguments are pairs of column and value, ended by -1. Variadic calls convert nothing to the
// column's type, hence the cast of the 64-bit id to glong. The store copies the strings, so the
// c_str() pointers need to last only for the call.
void set_cells(GtkTreeStore* store, GtkTreeIter* iter, const TaskTableRow& row, const std::string& icon) {
    gtk_tree_store_set(store, iter, TaskListTreeView::VIS_COL, TRUE, TaskListTreeView::ACT_COL,
                       row.actionable ? TRUE : FALSE, TaskListTreeView::PRIO_COL, row.prio,
                       TaskListTreeView::START_COL, row.start.c_str(), TaskListTreeView::DUE_COL, row.due.c_str(),
                       TaskListTreeView::TAGS_COL, row.tags.c_str(), TaskListTreeView::DESC_COL,
                       row.description.c_str(), TaskListTreeView::PAGE_COL, row.page.c_str(),
                       TaskListTreeView::TASKID_COL, static_cast<glong>(row.taskid), TaskListTreeView::PRIO_SORT_COL,
                       row.prio_sort, TaskListTreeView::PRIO_SORT_LABEL_COL, row.prio_sort_label.c_str(),
                       TaskListTreeView::STATUS_COL, row.status, TaskListTreeView::STATUS_ICON_NAME_COL,
                       icon.c_str(), -1);
}

}  // namespace

void TaskListTreeView::refresh() {
    if (taskselection_) taskselection_->set_today(std::nullopt);
    show_reloaded(taskselection_ ? build_task_table_rows(*taskselection_, settings_, Date::today())
                                 : std::vector<TaskTableRow>{});
}

// Both routes need the filter applied first, as they go by each row's visible flag. update_rows
// moves the rows away only when it returns true; after false they are still whole for the full
// rebuild below.
void TaskListTreeView::show_reloaded(std::vector<TaskTableRow> rows) {
    refreshed_ = Date::today();
    thresholds_ = due_thresholds(refreshed_, settings_.use_workweek);
    const int count = filter_.apply(rows, settings_.task_labels);
    if (update_rows(rows, count)) return;
    rows_ = std::move(rows);
    row_index_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i) row_index_[rows_[i].taskid] = i;
    show_rows(count);
}

// Changes the shown store to match the new rows, which spares the view a new model and with it the
// loss of selection and scroll position. False tells the caller to rebuild.
bool TaskListTreeView::update_rows(std::vector<TaskTableRow>& rows, int count) {
    // During a fill shown_ lacks the rows still to be added, and they would be taken for new ones.
    if (fill_ || !store_ || !get_model() || GTK_TREE_MODEL(store_->gobj()) != get_model()->gobj()) return false;
    std::unordered_map<std::int64_t, std::size_t> index;
    for (std::size_t i = 0; i < rows.size(); ++i) index[rows[i].taskid] = i;
    // Parents are compared by task id, since indexes shift between the tables: a parent at index 4
    // before and 5 now is the same one if the id agrees. -1 stands for a top row. A row with
    // another parent forces a rebuild, as a tree store cannot move rows between parents.
    auto parent_id = [](const std::vector<TaskTableRow>& table, const TaskTableRow& row) {
        return row.parent >= 0 ? table[static_cast<std::size_t>(row.parent)].taskid : std::int64_t(-1);
    };
    // Rows shown before and not now, and the other way round; a row that
    // stays must keep its parent.
    std::vector<std::int64_t> gone;
    std::vector<std::size_t> come;
    for (const TaskTableRow& old : rows_) {
        if (!old.visible) continue;
        auto now = index.find(old.taskid);
        if (now == index.end() || !rows[now->second].visible) {
            gone.push_back(old.taskid);
            continue;
        }
        if (parent_id(rows, rows[now->second]) != parent_id(rows_, old)) return false;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].visible && !shown_.contains(rows[i].taskid)) come.push_back(i);
    // Each row that comes scans the rows before it for its position, so the cost grows with both
    // numbers. 150 gone and 60 new make 210, over the limit of 200, and the store is rebuilt.
    if (gone.size() + come.size() > FEW_ROWS) return false;
    // In the view's own order (no sort column), a row that comes must go
    // between its siblings: only where none of them moved.
    if (get_sort().first == VIS_COL && !come.empty()) {
        // The rows that stay, in their old and new order. With 1, 2, 3 before and 1, 4, 3, 2 now,
        // row 4 is new, before is 1, 2, 3 and after is 1, 3, 2, so the store is rebuilt.
        std::vector<std::int64_t> before, after;
        for (const TaskTableRow& old : rows_)
            if (old.visible && index.contains(old.taskid) && rows[index[old.taskid]].visible) before.push_back(old.taskid);
        for (const TaskTableRow& row : rows)
            if (row.visible && shown_.contains(row.taskid)) after.push_back(row.taskid);
        if (before != after) return false;
    }

    GtkTreeStore* store = store_->gobj();
    // Children before their parents: a parent's removal takes its rows.
    for (auto id = gone.rbegin(); id != gone.rend(); ++id) {
        auto found = shown_.find(*id);
        if (found == shown_.end()) continue;
        // Removal moves the iterator on to the next row, so the entry is erased at once. The other
        // iterators in shown_ stay valid, because a tree store's iterators persist while their
        // rows exist.
        gtk_tree_store_remove(store, &found->second);
        shown_.erase(found);
    }
    // Rows that changed in place; with a sort column the store moves them.
    for (const TaskTableRow& old : rows_) {
        auto found = shown_.find(old.taskid);
        if (found == shown_.end()) continue;
        // Ids still in shown_ are all in the new rows by now, so this lookup adds no entry to
        // index, which becomes row_index_ below.
        const TaskTableRow& row = rows[index[old.taskid]];
        if (!same_cells(old, row)) set_cells(store, &found->second, row, status_icon(row.status));
    }
    // Rows that come, parents first, each after its shown siblings before it.
    std::vector<int> new_parents;
    for (std::size_t i : come) {
        const TaskTableRow& row = rows[i];
        GtkTreeIter* parent = nullptr;
        if (row.parent >= 0) {
            auto found = shown_.find(rows[static_cast<std::size_t>(row.parent)].taskid);
            if (found == shown_.end()) return false;  // cannot happen: parents of shown rows are shown
            parent = &found->second;
        }
        // Counts the shown siblings that precede the row. If b comes between a and c, only a
        // counts and b goes in at 1. Rows come in ascending order, so siblings added earlier in
        // this loop are in shown_ and count as well.
        int position = 0;
        for (std::size_t j = 0; j < i; ++j)
            if (rows[j].visible && rows[j].parent == row.parent && shown_.contains(rows[j].taskid)) ++position;
        GtkTreeIter iter;
        gtk_tree_store_insert(store, &iter, parent, position);
        set_cells(store, &iter, row, status_icon(row.status));
        shown_[row.taskid] = iter;
        if (row.parent >= 0) new_parents.push_back(row.parent);
    }
    rows_ = std::move(rows);
    row_index_ = std::move(index);
    // Rows below new rows show opened, as all rows do.
    for (int parent : new_parents) {
        auto found = shown_.find(rows_[static_cast<std::size_t>(parent)].taskid);
        if (found == shown_.end()) continue;
        GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), &found->second);
        // FALSE opens one level only. That suffices, as each new row has listed its own parent,
        // and outer parents come before inner ones. Opening a row twice does no harm.
        gtk_tree_view_expand_row(gobj(), path, FALSE);
        gtk_tree_path_free(path);
    }
    view_changed_.emit(count);
    return true;
}

namespace {

constexpr int FIRST_TOP_ROWS = 500;
// An idle step's time: the main loop answers in between.
constexpr gint64 FILL_STEP_US = 15000;

}  // namespace

void TaskListTreeView::show_rows(int count) {
    fill_step_.disconnect();
    fill_.reset();
    // Read before the old store goes, so that a sort the user clicked carries over to the new one;
    // end_fill applies it.
    std::tie(sort_column_, sort_order_) = get_sort();
    unset_model();
    // Thousands of rows shown before go in idle steps.
    if (store_) release_store_in_steps(store_);
    // No filter or sort model sits on top: with thousands of rows each
    // costs more than filling a store again.
    GtkTreeStore* store = gtk_tree_store_newv(G_N_ELEMENTS(column_types), column_types);
    store_ = Glib::wrap(store);
    shown_.clear();
    auto fill = std::make_unique<Fill>();
    fill->children.resize(rows_.size());
    // Sorts the visible rows under their parents by index. With row 0 on top, 1 below it, 2 hidden
    // and 3 on top, top is 0, 3 and children[0] is 1. A visible row under a hidden parent would
    // never be inserted, so the filter has to keep parents visible.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i].visible) continue;
        (rows_[i].parent >= 0 ? fill->children[static_cast<std::size_t>(rows_[i].parent)] : fill->top)
            .push_back(static_cast<int>(i));
    }
    const int top = static_cast<int>(fill->top.size());
    // With 1200 top rows, first is 500 and next is 1200: rows 0 to 499 go in below, and fill_step
    // adds 1199 down to 500. With 500 or fewer nothing is left, and the fill ends at once.
    fill->first = std::min(top, FIRST_TOP_ROWS);
    fill->next = top;
    fill_ = std::move(fill);
    // The view needs the store before the first insertion, because insert_subtree expands rows in
    // the view.
    set_model(store_);
    for (int i = fill_->first - 1; i >= 0; --i) insert_subtree(fill_->top[static_cast<std::size_t>(i)], 0);
    view_changed_.emit(count);
    if (fill_->next > fill_->first)
        fill_step_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &TaskListTreeView::fill_step));
    else
        end_fill();
}

// Adds a top row with all that is below it. Children go in last first, each at place 0, so that c2
// and then c1 end up as c1, c2. Position is the row's place among the top rows inserted so far and
// serves as its path for expanding, which holds only while the store is unsorted.
void TaskListTreeView::insert_subtree(int index, int position) {
    GtkTreeStore* store = store_->gobj();
    std::function<void(int, GtkTreeIter*, int)> insert = [&](int at, GtkTreeIter* parent, int place) {
        const TaskTableRow& row = rows_[static_cast<std::size_t>(at)];
        GtkTreeIter iter;
        gtk_tree_store_insert_with_values(
            store, &iter, parent, place, VIS_COL, TRUE, ACT_COL, row.actionable ? TRUE : FALSE, PRIO_COL, row.prio,
            START_COL, row.start.c_str(), DUE_COL, row.due.c_str(), TAGS_COL, row.tags.c_str(), DESC_COL,
            row.description.c_str(), PAGE_COL, row.page.c_str(), TASKID_COL, static_cast<glong>(row.taskid),
            PRIO_SORT_COL, row.prio_sort, PRIO_SORT_LABEL_COL, row.prio_sort_label.c_str(), STATUS_COL, row.status,
            STATUS_ICON_NAME_COL, status_icon(row.status).c_str(), -1);
        shown_[row.taskid] = iter;
        const std::vector<int>& below = fill_->children[static_cast<std::size_t>(at)];
        for (auto child = below.rbegin(); child != below.rend(); ++child) insert(*child, &iter, 0);
    };
    insert(index, nullptr, position);
    // All rows show opened.
    if (fill_->children[static_cast<std::size_t>(index)].empty()) return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(position, -1);
    gtk_tree_view_expand_row(gobj(), path, TRUE);
    gtk_tree_path_free(path);
}

bool TaskListTreeView::fill_step() {
    // A header clicked meanwhile: its sort waits for the last row, as
    // rows added to a sorted store would each look for their place.
    GtkTreeSortable* sortable = GTK_TREE_SORTABLE(store_->gobj());
    int column = 0;
    GtkSortType order = GTK_SORT_ASCENDING;
    // True only for a real sort column. It is remembered for end_fill and taken off the store, so
    // that position arguments count again.
    if (gtk_tree_sortable_get_sort_column_id(sortable, &column, &order)) {
        sort_column_ = column;
        sort_order_ = static_cast<Gtk::SortType>(order);
        gtk_tree_sortable_set_sort_column_id(sortable, GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID, order);
    }
    const gint64 until = g_get_monotonic_time() + FILL_STEP_US;
    // The clock is read once per 20 rows, and true has the idle handler called again. Each row
    // goes in at place first and pushes down those added before it: 1199 lands at 500, then 1198
    // takes 500 and 1199 moves to 501, which leaves them in order.
    while (fill_->next > fill_->first && g_get_monotonic_time() < until)
        for (int n = 0; n < 20 && fill_->next > fill_->first; ++n)
            insert_subtree(fill_->top[static_cast<std::size_t>(--fill_->next)], fill_->first);
    if (fill_->next > fill_->first) return true;
    end_fill();
    return false;
}

void TaskListTreeView::end_fill() {
    // With fill_ gone, update_rows may patch the store again.
    fill_.reset();
    // Sorted once filled (the sort is stable: equal rows keep the view's
    // order). The visible flag is the same for every row: its sort is the
    // view's order as it stands.
    if (sort_column_ != VIS_COL)
        gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store_->gobj()), sort_column_,
                                             static_cast<GtkSortType>(sort_order_));
}

// Filters the rows already in memory without reading the task list again, but always builds a new
// store.
void TaskListTreeView::eval_filter() { show_rows(filter_.apply(rows_, settings_.task_labels)); }

// VIS_COL stands for the view's own order. An unsorted store, as during a fill or in that order,
// reports no sort column, so the remembered pair answers for it; once a header is clicked, the
// store's own answer counts.
std::pair<int, Gtk::SortType> TaskListTreeView::get_sort() const {
    if (!store_) return {sort_column_, sort_order_};
    int column = 0;
    GtkSortType order = GTK_SORT_ASCENDING;
    if (!gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(store_->gobj()), &column, &order))
        return {sort_column_, sort_order_};
    return {column, static_cast<Gtk::SortType>(order)};
}

void TaskListTreeView::set_filter(const std::string& text) {
    filter_.set_query(text);
    eval_filter();
}

void TaskListTreeView::set_label_tag_filter(const std::vector<std::string>& labels,
                                            const std::vector<std::string>& tags,
                                            const std::vector<std::string>& pages) {
    filter_.set_label_tag_filter(labels, tags, pages);
    eval_filter();
}

// Walks the store and not rows_, so the result follows the current sort and includes collapsed
// rows; during a fill it holds only the rows added so far. Placeholder dates come out empty.
std::vector<VisibleTaskRow> TaskListTreeView::get_visible_data() const {
    std::vector<VisibleTaskRow> data;
    if (!store_) return data;
    std::function<void(const Gtk::TreeNodeChildren&, int)> walk = [&](const Gtk::TreeNodeChildren& children,
                                                                     int depth) {
        for (const Gtk::TreeRow& row : children) {
            VisibleTaskRow visible;
            visible.depth = depth;
            row.get_value(PRIO_COL, visible.prio);
            Glib::ustring text;
            row.get_value(DESC_COL, text);
            visible.description = text;
            row.get_value(DUE_COL, text);
            visible.due = text == MAX_DUE_DATE ? std::string() : text.raw();
            row.get_value(START_COL, text);
            visible.start = text == MIN_START_DATE ? std::string() : text.raw();
            row.get_value(PAGE_COL, text);
            visible.page = text;
            data.push_back(std::move(visible));
            walk(row.children(), depth + 1);
        }
    };
    walk(store_->children(), 0);
    return data;
}

std::string TaskListTreeView::get_visible_data_as_html() const {
    return visible_rows_as_html(get_visible_data(), Date::today(), settings_.colors);
}

void TaskListTreeView::copy_to_clipboard() {
    treeview_log.debug("Exporting to clipboard current view of task list.");
    Clipboard().set_text(get_visible_data_as_csv());
}

void TaskListTreeView::do_initialize_popup(Gtk::Menu& menu) {
    auto* copy = Gtk::manage(new Gtk::MenuItem(tr("_Copy"), true));
    copy->signal_activate().connect([this] { copy_to_clipboard(); });
    menu.append(*copy);
    copy->show();
    populate_popup_expand_collapse(menu);
}

// Goes by task id because a sorted store's order differs from that of rows_. The pointer lasts
// only until the next reload replaces rows_.
const TaskTableRow* TaskListTreeView::row_at(const Gtk::TreeModel::iterator& iter) const {
    if (!iter) return nullptr;
    auto found = row_index_.find(get_value<long>(iter, TASKID_COL));
    return found == row_index_.end() ? nullptr : &rows_[found->second];
}

void TaskListTreeView::activate_row(const Gtk::TreeModel::Path& path) {
    const Glib::RefPtr<Gtk::TreeModel> model = get_model();
    if (!model || !taskselection_) return;
    const Gtk::TreeModel::iterator iter = model->get_iter(path);
    if (!iter) return;
    const std::string page = get_value<Glib::ustring>(iter, PAGE_COL);
    // The text to find comes from the task itself, as DESC_COL holds markup. When the task is not
    // found, the page still opens, without a search.
    const auto task = taskselection_->get_task(get_value<long>(iter, TASKID_COL));
    if (!opener_ || page.empty()) return;
    PageView* pageview = opener_->open_page(Path(page));
    if (pageview && task) pageview->show_find(FindQuery(task->description));
}

void TaskListTreeView::on_row_activated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn* column) {
    BrowserTreeView::on_row_activated(path, column);
    activate_row(path);
}

bool TaskListTreeView::on_focus_in_event(GdkEventFocus* event) {
    // Due colours depend on the day the rows were made for. A window left open overnight refreshes
    // at its first focus after midnight; show_reloaded then stores the new date, so later focus
    // changes that day do not.
    if (Date::today() != refreshed_) refresh();
    return BrowserTreeView::on_focus_in_event(event);
}

bool TaskListTreeView::query_tooltip(int x, int y, bool keyboard_tooltip,
                                        const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    Gtk::TreeModel::iterator iter;
    if (!get_tooltip_context_iter(x, y, keyboard_tooltip, iter)) return false;
    const TaskTableRow* row = row_at(iter);
    if (!row) return false;
    // Uses the day of the last refresh, the same one the due colours go by.
    tooltip->set_markup(task_tooltip_markup(*row, refreshed_));
    return true;
}

}  // namespace quenzo::gui
