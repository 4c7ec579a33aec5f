#pragma once
// The task list plugin (key "tasklist"): the settings of the task list and
// the wiring that keeps each open notebook's task index attached to the
// notebook's index.
//
// TaskListNotebookExtension, one per open notebook: at opening it rebuilds
// a task table of another format (or none) by flagging every page for
// indexing, attaches a TasksIndexer to every update chain the index builds,
// replaces the indexer and re-indexes when the parser settings change (also
// between two runs: the settings that shape the table are kept in the
// index beside it), drops the table when the plugin is disabled, and passes
// the indexer's "tasklist-changed" on as its own.
//
// The window, the side pane and the toolbar button attach here later;
// everything below works without a display. Main thread only.

#include <memory>
#include <string>

#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "pluginframework/plugin.h"
#include "plugins/tasklist/indexer.h"

namespace quenzo {

class TaskListPlugin : public PluginClass {
public:
    explicit TaskListPlugin(const PluginContext& context) : PluginClass(context) {}
};

// The index key that holds the parser settings the task table was built
// with.
inline constexpr const char* TASKLIST_PARSER_KEY = "tasklist_parser";

// Signal "tasklist-changed" (): the task table changed.
class TaskListNotebookExtension : public NotebookExtension {
    QUENZO_SIGNALS(TaskListNotebookExtension)
public:
    using plugin_type = TaskListPlugin;
    TaskListNotebookExtension(TaskListPlugin& plugin, Notebook& notebook);
    ~TaskListNotebookExtension() override;

    // The notebook's "TaskListPlugin" properties.
    ConfigDict& properties() const { return properties_; }
    // The values of the seven parser settings, in order, as one text.
    const std::string& parser_key() const { return parser_key_; }
    // The indexer on the index's current chain; null without index.
    const std::shared_ptr<TasksIndexer>& indexer() const { return indexer_; }

protected:
    void teardown() override;

private:
    std::string compute_parser_key() const;
    void setup_indexer(const IndexUpdateIterPtr& chain);
    void drop_indexer();
    void on_properties_changed();

    void on_tasklist_changed();

    ConfigDict& properties_;
    std::string parser_key_;
    std::shared_ptr<TasksIndexer> indexer_;
    Connection indexer_connection_;
    Connection pass_started_, pass_ended_;
    // A pass of the index changes many pages: "tasklist-changed" waits for
    // its end, once, instead of reloading every window per page.
    bool in_pass_ = false;
    bool changed_in_pass_ = false;
};

// The plugin's entry in the table of built-in plugins.
PluginDescriptor tasklist_plugin_descriptor();

}  // namespace quenzo
