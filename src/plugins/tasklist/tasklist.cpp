/*
 * Keeps a notebook's task index in step with its settings and describes the plugin to the plugin
 * framework. When a notebook opens, the constructor compares what the index has stored with the
 * current values, flags a reindex on a difference and then attaches an indexer. Later, a new
 * update chain leads to setup_indexer, and a change of parser settings to drop_indexer,
 * setup_indexer and a reindex. Changes reported by the indexer go through two flags, so that a
 * pass over many pages is announced once, at its end.
 */
#include "plugins/tasklist/tasklist.h"

#include <algorithm>
#include <utility>

#include "base/i18n.h"
#include "config/definitions.h"

namespace quenzo {

namespace {

// The settings that decide which rows the table holds, in key order.
const char* const PARSER_KEYS[] = {"all_checkboxes",         "labels",            "waiting_labels",
                                   "nonactionable_tags",     "integrate_with_journal", "included_subtrees",
                                   "excluded_subtrees"};

// Compares addresses, so another indexer of the same type on the chain does not count as a match.
bool in_chain(const IndexUpdateIter& chain, const IndexerBase& indexer) {
    const auto& indexers = chain.indexers();
    return std::any_of(indexers.begin(), indexers.end(), [&](const auto& one) { return one.get() == &indexer; });
}

}  // namespace

const SignalTable& TaskListNotebookExtension::class_signal_table() {
    static const SignalTable table("TaskListNotebookExtension", {SignalSpec::of<>("tasklist-changed")},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

TaskListNotebookExtension::TaskListNotebookExtension(TaskListPlugin& plugin, Notebook& notebook)
    : NotebookExtension(plugin, notebook), properties_(plugin.notebook_properties(notebook.config())) {
    // Computed even for a notebook without index, so that on_properties_changed has a value to
    // compare with.
    parser_key_ = compute_parser_key();
    if (const auto& index = notebook.index()) {
        // The first case that applies wins. The version comes first because the other two checks
        // say something only about a table of the current format. Changed settings flag the
        // reindex without dropping the table here.
        if (index->get_property(TASKLIST_VERSION_KEY) != TASKLIST_VERSION) {
            drop_tasklist_table(index->db());
            index->flag_reindex();
        } else if (index->get_property(TASKLIST_PARSER_KEY) != parser_key_) {
            // The settings changed since the table was built.
            index->flag_reindex();
        } else if (!index->follows_content(TASKLIST_CONTENT_KEY)) {
            // Pages changed while the plugin was off: tasks of pages gone
            // or changed since are in the table, new ones are not.
            drop_tasklist_table(index->db());
            index->flag_reindex();
        }
        // Has to follow the checks above: it writes parser_key_ to the index, after which stored
        // and current settings would look equal and an outdated table would go unnoticed.
        setup_indexer(index->update_iter());
        connectto(*index, "new-update-iter", [this](const IndexUpdateIterPtr& chain) { setup_indexer(chain); });
    }
    connectto(properties_, "changed", [this] { on_properties_changed(); });
}

// Cuts the connections whose callbacks hold `this`, since the indexer and the chain are shared and
// may live longer. The table and the stored properties stay, so the next opening can compare
// against them.
TaskListNotebookExtension::~TaskListNotebookExtension() {
    indexer_connection_.disconnect();
    pass_started_.disconnect();
    pass_ended_.disconnect();
}

std::string TaskListNotebookExtension::compute_parser_key() const {
    ValueList values;
    for (const char* key : PARSER_KEYS) values.push_back(properties_.get(key));
    return to_compact_json(Value(std::move(values)));
}

// Makes a new indexer for the given chain. An earlier indexer is silenced but not taken off its
// chain, so a caller that stays on the same chain must call drop_indexer first.
void TaskListNotebookExtension::setup_indexer(const IndexUpdateIterPtr& chain) {
    if (indexer_) {
        indexer_connection_.disconnect();
        indexer_->disconnect_all();
    }
    Index& index = *notebook().index();
    indexer_ = TasksIndexer::new_from_index(index, properties_);
    index.set_property(TASKLIST_PARSER_KEY, parser_key_);
    chain->add_indexer(indexer_);
    indexer_connection_ = indexer_->connect("tasklist-changed", [this] { on_tasklist_changed(); });
    pass_started_.disconnect();
    pass_ended_.disconnect();
    // The old chain's "pass-ended" can no longer arrive here. A flag left true would hold changes
    // back until a pass of the new chain had ended.
    in_pass_ = false;
    pass_started_ = chain->connect("pass-started", [this] { in_pass_ = true; });
    pass_ended_ = chain->connect("pass-ended", [this] {
        in_pass_ = false;
        // Reads and clears the flag in one step, so a pass without changes emits nothing. in_pass_
        // is already false, so a change caused by a listener goes out at once.
        if (std::exchange(changed_in_pass_, false)) emit("tasklist-changed");
    });
}

void TaskListNotebookExtension::on_tasklist_changed() {
    if (in_pass_)
        changed_in_pass_ = true;
    else
        emit("tasklist-changed");
}

void TaskListNotebookExtension::drop_indexer() {
    if (!indexer_) return;
    indexer_connection_.disconnect();
    pass_started_.disconnect();
    pass_ended_.disconnect();
    indexer_->disconnect_all();
    const IndexUpdateIterPtr& chain = notebook().index()->update_iter();
    // The index may have no chain at the moment, or one that does not hold this indexer. The reset
    // comes after this because the call needs the object.
    if (chain && in_chain(*chain, *indexer_)) chain->remove_indexer(*indexer_);
    indexer_.reset();
}

void TaskListNotebookExtension::on_properties_changed() {
    const std::string key = compute_parser_key();
    if (key == parser_key_) return;  // view settings: the windows follow them
    parser_key_ = key;
    if (!notebook().index()) return;
    // The chain stays the same here, so without this step the old indexer would remain on it
    // beside the new one.
    drop_indexer();
    setup_indexer(notebook().index()->update_iter());
    notebook().index()->flag_reindex();
}

// The indexer goes first, so that it is off the chain when its table is dropped. Clearing the
// stored version makes a later opening take the constructor's first branch and build the table
// anew.
void TaskListNotebookExtension::teardown() {
    if (!notebook().index()) return;
    drop_indexer();
    Index& index = *notebook().index();
    drop_tasklist_table(index.db());
    index.set_property(TASKLIST_VERSION_KEY, std::nullopt);
    index.set_property(TASKLIST_PARSER_KEY, std::nullopt);
}

// ---------------------------------------------------------------- descriptor

PluginDescriptor tasklist_plugin_descriptor() {
    PluginDescriptor d;
    d.key = "tasklist";
    d.config_key = "TaskListPlugin";
    d.info = PluginInfo{tr("Task List"),
                        tr("This plugin adds a dialog showing all open tasks in\n"
                           "this notebook. Open tasks can be either open checkboxes\n"
                           "or items marked with tags like \"TODO\" or \"FIXME\".\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Task List"};
    d.preferences = {
        {"button_in_headerbar", "bool", tr("Show tasklist button in headerbar"), Value(true)},
        {"show_inbox_next", "bool", tr("Show \"GTD-style\" inbox & next actions lists"), Value(false)},
        {"embedded", "bool", tr("Show tasklist in sidepane"), Value(false)},
        {"pane", "choice", tr("Position in the window"), Value(RIGHT_PANE), ConfigCheck::choices(PANE_POSITIONS())},
        {"show_due_date_in_pane", "bool", tr("Show due date in sidepane"), Value(false)},
        {"show_start_date_in_pane", "bool", tr("Show start date in sidepane"), Value(false)},
        {"show_page_col_in_pane", "bool", tr("Show page column in the sidepane"), Value(false)},
    };
    const ConfigCheck text = ConfigCheck::definition<StringAllowEmpty>();
    // The first seven keys are the ones in PARSER_KEYS; changing show_pages or use_workweek leaves
    // the index alone. A new setting that affects which tasks are stored must be added to
    // PARSER_KEYS too, or changing it will not reindex.
    d.notebook_properties = {
        {"all_checkboxes", "bool", tr("Consider all checkboxes as tasks"), Value(true)},
        {"labels", "string", tr("Labels marking tasks"), Value("FIXME, TODO"), text},
        {"waiting_labels", "string", tr("Labels for \"waiting\" tasks"), Value("Waiting, Planned"), text},
        {"nonactionable_tags", "string", tr("Tags for \"waiting\" tasks"), Value("@waiting, @planned"), text},
        {"integrate_with_journal", "choice", tr("Use date from journal pages"), Value("start"),
         ConfigCheck::choices({Value(ValueList{Value("none"), Value(tr("do not use"))}),
                               Value(ValueList{Value("start"), Value(tr("as start date for tasks"))}),
                               Value(ValueList{Value("due"), Value(tr("as due date for tasks"))})})},
        {"included_subtrees", "string", tr("Section(s) to index"), Value(""), text},
        {"excluded_subtrees", "string", tr("Section(s) to ignore"), Value(""), text},
        {"show_pages", "bool", tr("Show page names in selection pane"), Value(true)},
        {"use_workweek", "bool", tr("Don't count Saturday and Sunday as working days"), Value(false)},
    };
    d.extension_classes = {ExtensionClass::of<TaskListNotebookExtension>()};
    d.factory = [](const PluginContext& context) { return std::make_unique<TaskListPlugin>(context); };
    return d;
}

}  // namespace quenzo
