#pragma once
// Where the task list meets the main window: the "Task List" action that
// opens (and keeps) the task list window, and, when the plugin preferences
// ask for it, the task list as a tab of a side pane (TaskListWidget): the
// same table, filter and selection as the window in a narrow layout, the
// selection pane behind a list button and a button that pops a full
// window out on the tab's selection. Windows and tab reload 10 ms after
// the last change of the notebook's task index.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/menubutton.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/mainwindow/mainwindow.h"
#include "gui/sidepane.h"
#include "plugins/tasklist/gui/tasklistwindow.h"
#include "plugins/tasklist/tasklist.h"

namespace quenzo::gui {

class TaskListWidget : public Gtk::Box, public TaskListWidgetMixin, public WindowSidePaneWidget {
public:
    using OpenWindow = std::function<void(const TaskListSelectionState&)>;
    TaskListWidget(sqlite::Database& db, NavigationModel* opener, ConfigDict& properties, bool show_inbox_next,
                   std::shared_ptr<ConfigDict> state, OpenWindow open_window);
    ~TaskListWidget() override;

    bool set_embeded_closebutton(Gtk::Button* button) override;
    std::optional<std::string> plugin_key() const override { return "tasklist"; }

    Gtk::MenuButton& list_button() { return list_button_; }
    Gtk::Button& popout_button() { return popout_button_; }
    bool show_inbox_next() const { return show_inbox_next_; }

private:
    bool show_inbox_next_;
    OpenWindow open_window_;
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::MenuButton list_button_;
    Gtk::Label list_label_;
    Gtk::Popover list_popover_;
    Gtk::Button popout_button_;
    Gtk::Button* closebutton_ = nullptr;
};

class TaskListNotebookViewExtension : public NotebookViewExtension {
    QUENZO_ACTIONS(TaskListNotebookViewExtension)
public:
    using plugin_type = TaskListPlugin;
    TaskListNotebookViewExtension(TaskListPlugin& plugin, NotebookView& pageview);
    ~TaskListNotebookViewExtension() override;

    // The action: opens the kept window, or presents (and reloads) it.
    void show_task_list();

    TaskListWindow* window() const { return window_.get(); }
    TaskListWidget* widget() const { return widget_.get(); }
    const std::vector<std::unique_ptr<TaskListWindow>>& popped_out() const { return popped_out_; }

protected:
    void teardown() override;

private:
    TaskListWindow& _show_task_window(const std::optional<TaskListSelectionState>& state, bool hide_on_close);
    void on_preferences_changed(bool headerbar = true);
    void apply_headerbar_preference();
    // Reloads the target 10 ms after the last change of the task index,
    // for as long as the target lives.
    void connect_reload(TaskListWidgetMixin& target);
    void disconnect_reload(TaskListWidgetMixin& target);
    void forget_window(TaskListWindow* window);
    TaskListNotebookExtension& notebook_extension() const;
    sqlite::Database& db() const;

    std::unique_ptr<TaskListWindow> window_;
    std::vector<std::unique_ptr<TaskListWindow>> popped_out_;
    std::unique_ptr<TaskListWidget> widget_;
    struct Reload;
    std::vector<std::unique_ptr<Reload>> reloads_;
    sigc::connection headerbar_idle_;
    std::vector<sigc::connection> idle_connections_;
};

// Adds the window and pane classes to the plugin's entry.
void add_tasklist_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo::gui
