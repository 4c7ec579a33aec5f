#pragma once
// The table of tasks that the task list window and the side-pane tab show.
// It mirrors one task view of the index into a tree store (children nested
// under their parents), shows the rows that the filter lets through, in
// the order of a sort model over them, draws priorities, dates and pages
// with their colours, opens a task's page on activation, and exports the
// rows the user sees as CSV (clipboard) or HTML (printing).
//
// The rows themselves are made headless (plugins/tasklist/tasktable.h),
// filtered there too; the view shows a tree store of the rows that pass
// (VIS_COL is true in each), sortable by the column headers. Every refresh
// and filter pass fills a new store: with thousands of rows that costs
// less than a filter and a sort model over one store of all rows, which
// the view would ask through two layers for every row.
//
// Signal view_changed(int): the number of visible top-level rows, after
// every filter pass.
//
// Main thread only.

#include <glibmm/main.h>
#include <gtkmm/treestore.h>
#include <sigc++/connection.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/manager.h"
#include "gui/widgets.h"
#include "plugins/tasklist/taskfilter.h"
#include "plugins/tasklist/tasktable.h"
#include "plugins/tasklist/views.h"
#include "signals/signals.h"

namespace quenzo::gui {

class NavigationModel;

// Lets go of a store of thousands of rows in idle steps of bounded time,
// its rows removed a batch at a time: freed whole when its view goes, it
// held the main loop for a fifth of a second. The store must have no view.
void release_store_in_steps(Glib::RefPtr<Gtk::TreeModel> store);
// The same for the rows kept beside such a store.
template <typename Row>
void release_rows_in_steps(std::vector<Row> rows) {
    if (rows.empty()) return;
    Glib::signal_idle().connect([rows = std::make_shared<std::vector<Row>>(std::move(rows))] {
        const gint64 until = g_get_monotonic_time() + 10000;
        while (!rows->empty()) {
            for (int n = 0; n < 200 && !rows->empty(); ++n) rows->pop_back();
            if (g_get_monotonic_time() >= until) return true;
        }
        return false;
    });
}

class TaskListTreeView : public BrowserTreeView {
public:
    enum Column {
        VIS_COL = 0,
        ACT_COL,
        PRIO_COL,
        START_COL,
        DUE_COL,
        TAGS_COL,
        DESC_COL,
        PAGE_COL,
        TASKID_COL,
        PRIO_SORT_COL,
        PRIO_SORT_LABEL_COL,
        STATUS_COL,
        STATUS_ICON_NAME_COL,
    };

    // The keys of the view columns, in order.
    static const std::vector<std::string>& view_column_keys();
    // The model column a view column's header sorts by; whether a model
    // column is one of those (the view's own order, VIS_COL, is not).
    static int header_sort_column(const std::string& key);
    static bool is_header_sort(int column);

    // `opener` may be null (nothing opens on activation). Without
    // `fill_now` the table stays empty until rows read elsewhere are shown
    // (show_reloaded) or it refreshes.
    TaskListTreeView(std::shared_ptr<AllTasks> taskselection, NavigationModel* opener,
                     std::vector<std::string> task_labels, bool use_workweek = false, int sort_column = PRIO_COL,
                     Gtk::SortType sort_order = Gtk::SORT_DESCENDING, bool fill_now = true);
    ~TaskListTreeView() override;

    void set_taskselection(std::shared_ptr<AllTasks> taskselection);
    const std::shared_ptr<AllTasks>& taskselection() const { return taskselection_; }

    // std::invalid_argument for a key other than the six.
    bool get_view_column_visible(const std::string& key) const;
    void set_view_column_visible(const std::string& key, bool visible);
    Gtk::TreeViewColumn& view_column(const std::string& key);

    void update_properties(const std::optional<std::vector<std::string>>& task_labels,
                           const std::optional<bool>& use_workweek);

    // Reloads from the index.
    void refresh();
    // The rows of a reload read elsewhere (from `build_task_table_rows` of
    // a copy of the view on another connection, with settings()): shown
    // as refresh() shows them.
    void show_reloaded(std::vector<TaskTableRow> rows);
    const TaskTableSettings& settings() const { return settings_; }

    void set_filter(const std::string& text);
    void set_label_tag_filter(const std::vector<std::string>& labels, const std::vector<std::string>& tags,
                              const std::vector<std::string>& pages);

    std::vector<VisibleTaskRow> get_visible_data() const;
    std::string get_visible_data_as_csv() const { return visible_rows_as_csv(get_visible_data()); }
    std::string get_visible_data_as_html() const;
    void copy_to_clipboard();

    // The model column and order of the current sort.
    std::pair<int, Gtk::SortType> get_sort() const;

    // Opens the page of the row at a path of the view's model.
    void activate_row(const Gtk::TreeModel::Path& path);

    const std::vector<TaskTableRow>& rows() const { return rows_; }
    // The shown rows; replaced by every refresh and filter pass.
    const Glib::RefPtr<Gtk::TreeStore>& store() const { return store_; }
    // Whether shown rows are still being added to the store (a long list
    // is added in idle steps, its first rows at once).
    bool filling() const { return fill_ != nullptr; }
    const TaskTableColors& colors() const { return settings_.colors; }

    sigc::signal<void, int>& signal_view_changed() { return view_changed_; }

protected:
    void do_initialize_popup(Gtk::Menu& menu) override;
    void on_row_activated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn* column) override;
    bool on_focus_in_event(GdkEventFocus* event) override;

private:
    void build_columns();
    bool query_tooltip(int x, int y, bool keyboard_tooltip, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
    void read_colors();
    // Sets the visible flags, shows the rows that pass, emits view_changed
    // and expands all rows.
    void eval_filter();
    void show_rows(int count);
    // Adds a shown row and the rows below it at `position` among the top
    // rows, all opened.
    void insert_subtree(int index, int position);
    // One idle step of filling; false once all rows are in.
    bool fill_step();
    void end_fill();
    // After a reload: changes the shown rows where they differ from the
    // new ones, when only a few rows came or went (a saved page); false
    // when the rows are better shown anew.
    bool update_rows(std::vector<TaskTableRow>& rows, int count);
    void apply_column_visibility();
    const TaskTableRow* row_at(const Gtk::TreeModel::iterator& iter) const;

    std::shared_ptr<AllTasks> taskselection_;
    NavigationModel* opener_;
    TaskTableSettings settings_;
    TaskFilter filter_;
    std::vector<TaskTableRow> rows_;
    // Row of a task id, for tooltips.
    std::unordered_map<std::int64_t, std::size_t> row_index_;
    Date refreshed_ = Date::today();
    std::pair<Date, Date> thresholds_{Date::today(), Date::today()};
    int sort_column_;
    Gtk::SortType sort_order_;

    Glib::RefPtr<Gtk::TreeStore> store_;
    // The store's row of each shown task (the store's iterators persist).
    std::unordered_map<std::int64_t, GtkTreeIter> shown_;
    struct Fill;
    std::unique_ptr<Fill> fill_;
    sigc::connection fill_step_;
    std::map<std::string, Gtk::TreeViewColumn*> view_columns_;
    std::map<std::string, bool> column_visible_;
    ConfigDictPtr style_;
    ConnectorMixin connections_;
    sigc::signal<void, int> view_changed_;
};

}  // namespace quenzo::gui
