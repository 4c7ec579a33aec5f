#pragma once
// The task index, writing side: every task of a notebook as a row of the
// table "tasklist" in the notebook's index database, so that the task list
// shows, filters and counts tasks without reading pages. A TasksIndexer
// joins an index's update chain as a plugin indexer: whenever the pages
// indexer parses a page again, the page's rows are replaced by the tasks
// the parser finds in it. It adds no update steps of its own.
//
// Rows of one page are inserted depth first, so within a page a parent's
// id is below its children's ids and ids follow document order.
//
// Signal "tasklist-changed" (): rows were deleted or inserted.
//
// Main thread only, on the index's one connection; the index commits.

#include <memory>
#include <string>
#include <vector>

#include "config/configdict.h"
#include "notebook/index/base.h"
#include "notebook/index/pages.h"
#include "notebook/path.h"
#include "plugins/tasklist/parser.h"

namespace quenzo {

class Index;

// The format of the table; another one in an index is dropped and rebuilt.
inline constexpr const char* TASKLIST_VERSION = "0.9";
// The key of that format in the index's key table.
inline constexpr const char* TASKLIST_VERSION_KEY = "tasklist";
// The content stamp the table took in last (Index::content_stamp).
inline constexpr const char* TASKLIST_CONTENT_KEY = "tasklist_content";

// Creates the table (and its version key) when missing.
void create_tasklist_table(sqlite::Database& db);
// Drops the table and deletes its version key.
void drop_tasklist_table(sqlite::Database& db);

// Section lists of the settings: comma-separated page names; a piece that
// is no valid page name is logged and left out.
std::vector<Path> _parse_page_list(const std::string& text);

class TasksIndexer : public IndexerBase {
    QUENZO_SIGNALS(TasksIndexer)
public:
    // `properties`: the task list's notebook properties (labels,
    // waiting_labels, nonactionable_tags, all_checkboxes,
    // integrate_with_journal, included_subtrees, excluded_subtrees).
    TasksIndexer(sqlite::Database& db, PagesIndexer& pages, const ConfigDict& properties);
    ~TasksIndexer() override;

    // An indexer on the index's current update chain.
    static std::shared_ptr<TasksIndexer> new_from_index(Index& index, const ConfigDict& properties);

    const TaskParser& parser() const { return parser_; }

    // The handlers of the pages indexer's signals.
    void index_page(const PageRow& row, const ParseTree& tree);
    void remove_page(const PageRow& row);

private:
    // Deletes the page's rows; true when there were any.
    bool delete_tasks(std::int64_t page_id);
    bool indexed(const Path& page) const;
    void insert_tasks(std::int64_t page_id, std::int64_t parent, const ParsedTasks& tasks);
    void insert_tasks(sqlite::Statement& insert, std::int64_t page_id, std::int64_t parent, const ParsedTasks& tasks);

    TaskParser parser_;
    std::string integrate_with_journal_;
    std::vector<Path> included_;
    std::vector<Path> excluded_;
};

// The settings of a parser from the notebook properties.
TaskParser task_parser_from_properties(const ConfigDict& properties);
// A text property; "" for an empty one.
std::string text_property(const ConfigDict& properties, std::string_view key);

}  // namespace quenzo
