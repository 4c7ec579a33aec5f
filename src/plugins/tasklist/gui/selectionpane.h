#pragma once
// The pane that picks what the task table shows: ListSelectionView lists
// the task lists ("All Tasks", "Active", optionally the three GTD lists,
// "Waiting"); LabelAndTagView lists the labels, tags and page-name parts of
// the tasks in the current list with their counts, several selectable at a
// time, to narrow the table further. Both report to their owner (the task
// list window or side-pane tab), which holds the state.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/liststore.h>
#include <gtkmm/treeview.h>
#include <sigc++/connection.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/background_job.h"
#include "plugins/tasklist/views.h"

namespace quenzo::gui {

// What the selection views ask of their owner.
class TaskSelectionOwner {
public:
    virtual ~TaskSelectionOwner() = default;
    // A list was chosen (a key of the list table).
    virtual void set_selection(const std::string& key) = 0;
    virtual void set_label_tag_filter(const std::vector<std::string>& labels, const std::vector<std::string>& tags,
                                      const std::vector<std::string>& pages) = 0;
    // Counts within a selection, as a function that runs on a thread of
    // its own (on a connection it opens); empty where they can only be
    // counted on the main thread (an index in memory).
    using SelectionCounter = std::function<TaskCounts(const TaskSelection&)>;
    virtual SelectionCounter selection_counter() { return {}; }
};

// One row of the list table: key and translated title.
struct TaskListEntry {
    std::string key;
    std::string title;
};
// All six lists, in display order.
const std::vector<TaskListEntry>& task_list_entries();
// The title of a list key; "" for an unknown one.
std::string task_list_title(const std::string& key);
// A new view of the list's class; "all" for an unknown key.
std::shared_ptr<AllTasks> new_task_view(const std::string& key, sqlite::Database& db);

class ListSelectionView : public Gtk::ListBox {
public:
    explicit ListSelectionView(TaskSelectionOwner& owner, bool show_inbox_next = false);

    // Selects the row of the key and switches the owner to it; false (with
    // a debug message) when no row has that key.
    bool _select(const std::string& key);
    std::vector<std::string> keys() const;
    // The owner goes before its widgets: nothing reaches it afterwards.
    void forget_owner() { owner_ = nullptr; }

private:
    TaskSelectionOwner* owner_;
    std::vector<std::string> keys_;
};

// A tree view of its own rows in a list store: with thousands of tags or
// pages it scrolls in its scrolled window and draws only the rows shown.
// The store holds the rows shown (those with a count, the selected ones,
// and the headers of their groups); all rows, shown or not, are kept
// beside it. A new store is set on the view empty and filled in idle
// steps of bounded time, the selected rows and the headers first; counts
// within a selection are read on a thread. A newer rebuild supersedes
// one under way.
class LabelAndTagView : public Gtk::TreeView {
public:
    // Without `fill_now` the view stays empty until counts read elsewhere
    // are shown (show_counts) or it refreshes.
    LabelAndTagView(std::shared_ptr<AllTasks> taskselection, TaskSelectionOwner& owner,
                    std::vector<std::string> task_labels, bool show_pages = true, bool fill_now = true);
    ~LabelAndTagView() override;

    void update_properties(bool show_pages, std::vector<std::string> task_labels);
    void set_taskselection(std::shared_ptr<AllTasks> taskselection);
    // Rebuilds the rows with the counts of the whole list.
    void refresh();
    // The same with counts of the whole list read elsewhere (from a copy
    // of the view on another connection).
    void show_counts(const TaskCounts& counts);
    // A row, shown or not. A group's header row has the group's type and
    // no name.
    struct Item {
        bool header = false;
        std::string type;
        std::string name;
        std::string text;
        int count = 0;
        bool shown = false;
        // The count in the whole list, that shows again when nothing is
        // selected.
        int whole = 0;
    };
    // The rows of counts, in order, as show_counts shows them; made on any
    // thread (a reload makes them on its own: sorting thousands of names
    // takes a while).
    static std::vector<Item> sorted_rows(const TaskCounts& counts, const std::vector<std::string>& task_labels,
                                         bool show_pages);
    void show_rows(std::vector<Item> items);
    bool show_pages() const { return show_pages_; }
    const std::vector<std::string>& task_labels() const { return task_labels_; }
    // Recounts within the current selection.
    void update();
    void unselect_all();
    // Whether rows are still being added or counts read.
    bool filling() const { return fill_ != nullptr || count_job_ != nullptr; }

    struct Selected {
        std::vector<std::string> labels;
        std::vector<std::string> tags;
        std::vector<std::string> pages;
        bool operator==(const Selected&) const = default;
    };
    Selected _get_selected_labels_tags_pages() const;
    void _set_selected_labels_tags_pages(const Selected& selected);

    // Rows as (type, name, count), for tests and the clear button.
    struct RowInfo {
        std::string type;
        std::string name;
        int count;
        bool shown;
    };
    std::vector<RowInfo> row_infos() const;
    // The path in the view of the row of a type and name, when it is in.
    std::optional<Gtk::TreePath> path_of(const std::string& type, const std::string& name) const;
    // The owner goes before its widgets: nothing reaches it afterwards.
    void forget_owner() { owner_ = nullptr; }
    sigc::signal<void, bool>& signal_has_selection() { return has_selection_; }

protected:
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_button_release_event(GdkEventButton* event) override;

private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns();
        Gtk::TreeModelColumn<bool> header;
        Gtk::TreeModelColumn<std::string> text;
        Gtk::TreeModelColumn<int> count;
        // The row's index in items_.
        Gtk::TreeModelColumn<int> item;
    };
    static const Columns& columns();
    struct Fill;
    void on_selection_changed();
    // Sets which items show: those with a count and the selected ones,
    // and the headers of their groups. Whether that changed.
    bool mark_shown(const std::vector<bool>& selected);
    std::vector<bool> selected_items() const;
    // Counts changed in place where the same rows stay shown; else a new
    // store, filled from here on.
    void show_items(const std::vector<bool>& selected);
    void start_fill(const std::vector<bool>& selected);
    // Adds the `k`th shown item at its place; selects it when asked.
    void insert_shown(std::size_t k, bool select);
    bool fill_step();
    void stop_fill();
    void apply_selection_counts(const TaskCounts& counts);
    int item_at(const Gtk::TreePath& path) const;
    std::optional<Gtk::TreePath> pressed_path(const GdkEventButton* event) const;

    std::shared_ptr<AllTasks> taskselection_;
    TaskSelectionOwner* owner_;
    std::vector<std::string> task_labels_;
    bool show_pages_;
    bool refreshing_ = false;
    std::vector<Item> items_;
    // The items in the store, in display order (once the fill is done).
    std::vector<std::size_t> shown_;
    Glib::RefPtr<Gtk::ListStore> store_;
    std::unique_ptr<Fill> fill_;
    sigc::connection fill_step_;
    // Counts within a selection read on a thread; a rebuild meanwhile
    // makes them stale.
    std::unique_ptr<BackgroundJob> count_job_;
    unsigned count_generation_ = 0;
    // The selected row a plain click went down on: its release unselects it.
    std::optional<Gtk::TreePath> pressed_selected_;
    // Counts within a selection that came while that click was under
    // way: the rows move when they are shown, so they wait for its end.
    struct HeldCounts {
        Selected selected;
        TaskCounts counts;
    };
    std::optional<HeldCounts> held_counts_;
    // The selection that the shown counts are for.
    Selected counted_for_;
    sigc::signal<void, bool> has_selection_;
};

// The pane: lists and labels/tags in a scrolled box, and "Clear selection".
class TaskSelectionPane : public Gtk::Box {
public:
    TaskSelectionPane(ListSelectionView& selection_list, LabelAndTagView& tag_list, int width);
    Gtk::Button& clear_button() { return clear_; }

private:
    Gtk::Button clear_;
};

}  // namespace quenzo::gui
