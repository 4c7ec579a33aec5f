#pragma once
// The task list's own window, and what it shares with the side-pane tab.
//
// TaskListWidgetMixin holds the task table, the selection views and the
// selection state (which list, which statuses, which labels, tags and
// pages) kept in a state section, and the building blocks both layouts
// use: the table stack with its "No tasks" placeholder, the selection
// pane and the filter entry.
//
// TaskListWindow is the window of the "Task List" action: table, search
// bar with the filter entry, selection pane at its left, a popover of the
// statuses shown and a count of the shown tasks. Other plugins extend it
// (TaskListWindowExtension) with buttons in its header bar or toolbar.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/searchbar.h>
#include <gtkmm/stack.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "base/background_job.h"
#include "config/configdict.h"
#include "gui/actionextension.h"
#include "gui/inputentry.h"
#include "gui/widgets.h"
#include "notebook/notebook.h"
#include "pluginframework/extensions.h"
#include "plugins/tasklist/gui/selectionpane.h"
#include "plugins/tasklist/gui/tasklisttreeview.h"
#include "signals/delayed_callback.h"

namespace quenzo::gui {

// Which list, which statuses, and the selected labels, tags and pages.
struct TaskListSelectionState {
    std::string list = "all";
    std::set<int> statuses{0};
    LabelAndTagView::Selected labels_tags_pages;
};

class TaskListWidgetMixin : public TaskSelectionOwner {
public:
    // `state`: the state section ("TaskListWindow" for the window).
    TaskListWidgetMixin(sqlite::Database& db, std::shared_ptr<ConfigDict> state, ConfigDict& properties,
                        NavigationModel* opener);
    ~TaskListWidgetMixin() override;

    TaskListSelectionState _get_selection_state() const;
    virtual void _set_selection_state(const TaskListSelectionState& state);

    void set_selection(const std::string& key) override;
    void set_label_tag_filter(const std::vector<std::string>& labels, const std::vector<std::string>& tags,
                              const std::vector<std::string>& pages) override;
    SelectionCounter selection_counter() override;
    void on_filter_changed(const std::string& text);
    void on_properties_changed();
    // Reads the list again, now.
    void reload_view();
    // The same with the reading on a thread of its own (the index's
    // changes): the window keeps its main loop meanwhile. Reloads asked
    // while one runs make one more afterwards. `whole` reloads the parts
    // not shown too.
    void reload_view_later(bool whole = false);
    // Until the rows read are all shown, in the table and the pane (long
    // lists are shown in idle steps).
    bool reloading() const;

    // The stored list key ("all" for anything unknown) and statuses.
    std::string taskselection_type() const;
    std::set<int> status() const;
    void set_status(const std::set<int>& statuses);

    TaskListTreeView* tasklisttreeview = nullptr;
    ListSelectionView* selection_list = nullptr;
    LabelAndTagView* tag_list = nullptr;
    TaskSelectionPane* selection_pane = nullptr;
    InputEntry* filter_entry = nullptr;
    Gtk::Stack* table_stack = nullptr;
    std::shared_ptr<ConfigDict> uistate;

protected:
    // Each building block is managed by the toolkit; the caller packs it.
    Gtk::Stack& _create_tasklisttreeview();
    TaskSelectionPane& _create_selection_pane(bool show_inbox_next, int width);
    InputEntry& _create_filter_entry();
    void _init_selection_state();
    // Lets go of the table and the selection views, and stops what would
    // reach them. The widgets are held by members of the derived class,
    // which go before this base's destructor runs: its destructor calls
    // this first, while they all still live, so that nothing from here
    // (nor a view, through its owner) reaches a freed widget.
    void release_views();
    // Rebuilds the label-and-tag view for a reload, which applies the
    // selection again after it.
    void refresh_tag_list_keeping_filter();
    // Which parts a reload reads: the table and the selection pane.
    virtual bool reloads_table() const { return tasklisttreeview != nullptr; }
    virtual bool reloads_pane() const { return tag_list != nullptr; }
    std::vector<std::string> task_labels() const;
    // The label on the side pane's list button; null in the window.
    Gtk::Label* list_button_label_ = nullptr;
    // The table and the selection pane start empty and are read on a
    // thread (reload_view_later) instead of while they are built.
    bool read_first_later_ = false;
    std::optional<LabelAndTagView::Selected> selection_to_come_;

    sqlite::Database& db_;
    ConfigDict& properties_;
    NavigationModel* opener_;
    std::shared_ptr<AllTasks> taskselection_;
    // The list key of taskselection_.
    std::string shown_key_;
    LabelAndTagView::Selected label_tag_filter_;
    bool keep_label_tag_filter_ = false;
    DelayedCallback<std::string> filter_delay_;
    ConnectorMixin property_connections_;

private:
    struct Reload;
    void show_reload(Reload& reload);
    // The same parts read on the main thread.
    void reload_now(const Reload& reload);
    // The selection state, with one given while the first rows were read.
    TaskListSelectionState selection_to_apply();

    std::unique_ptr<BackgroundJob> reload_job_;
    bool reload_again_ = false;
    bool reload_again_whole_ = false;
    // Counts the lists made and the reloads done here: a reload read on
    // its thread is shown only if none came meanwhile.
    unsigned reload_generation_ = 0;
};

class TaskListWindow;

// Base of other plugins' extensions of the task list window.
class TaskListWindowExtension : public ActionExtensionBase {
public:
    using extended_type = TaskListWindow;
    TaskListWindowExtension(PluginClass& plugin, TaskListWindow& window);
    TaskListWindow& window;

private:
    bool headerbar_merged_ = false;
};

class TaskListWindow : public Gtk::Window, public TaskListWidgetMixin, public ActionHolder, public Extendable {
    QUENZO_ACTIONS(TaskListWindow)
public:
    TaskListWindow(Notebook& notebook, sqlite::Database& db, NavigationModel* opener, ConfigDict& properties,
                   bool show_inbox_next = false, bool hide_on_close = true);
    ~TaskListWindow() override;

    // Shows the window and reloads it.
    void present_and_reload();

protected:
    // A hidden window (closed, kept for the next showing) reloads when it
    // is shown again.
    bool reloads_table() const override { return tasklisttreeview->get_mapped(); }
    bool reloads_pane() const override { return tag_list->get_mapped(); }

public:
    // Also sets the status checks to the statuses applied.
    void _set_selection_state(const TaskListSelectionState& state) override;
    void save_uistate();

    // The toggle action of the search bar.
    void show_search(bool active);

    Gtk::HeaderBar* headerbar() const { return headerbar_; }
    Gtk::Toolbar* _toolbar = nullptr;
    HPaned& hpane() { return hpane_; }
    Gtk::SearchBar& search_bar() { return search_bar_; }
    Gtk::Label& count_label() { return count_label_; }
    Gtk::Popover& status_popover() { return status_popover_; }
    bool hide_on_close() const { return hide_on_close_; }

    std::string extendable_description() const override { return "TaskListWindow"; }

    // A window that does not hide on close was closed: its owner lets go.
    sigc::signal<void>& signal_closed() { return signal_closed_; }

protected:
    bool on_delete_event(GdkEventAny* event) override;
    bool on_key_press_event(GdkEventKey* event) override;

private:
    void build_status_popover();
    void update_toolbar();
    void set_count(int count);

    bool hide_on_close_;
    Gtk::HeaderBar* headerbar_ = nullptr;
    Gtk::Box vbox_{Gtk::ORIENTATION_VERTICAL};
    HPaned hpane_;
    Gtk::Box right_{Gtk::ORIENTATION_VERTICAL};
    Gtk::SearchBar search_bar_;
    Gtk::Label count_label_;
    Gtk::Popover status_popover_;
    std::vector<Gtk::CheckButton*> status_checks_;
    bool syncing_status_ = false;
    Gtk::MenuButton status_button_;
    Gtk::ToggleButton search_button_;
    bool syncing_search_ = false;
    sigc::signal<void> signal_closed_;
};

}  // namespace quenzo::gui
