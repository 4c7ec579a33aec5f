/*
 * Keeps the tasklist table in step with the page index. The indexer listens to a PagesIndexer: a
 * changed page has its rows deleted and its tasks parsed and inserted afresh, while a deleted page
 * only loses its rows. Nested tasks become rows that point to their parent's row id. Listeners
 * hear "tasklist-changed" only when rows went or came, and the content key is recorded after each
 * page, whether or not it held tasks. The properties that choose labels, tags, sections and
 * journal dates are read when the indexer is built.
 */
#include "plugins/tasklist/indexer.h"

#include "base/log.h"
#include "base/strings.h"
#include "notebook/index/index.h"
#include "plugins/journal/daterange.h"

namespace quenzo {

namespace {

const Logger indexer_log("quenzo.plugins.tasklist");

// Tags are stored sorted by code point (byte order of UTF-8) and joined.
std::string join_tags(const std::set<std::string>& tags) {
    return join(std::vector<std::string>(tags.begin(), tags.end()), ",");
}

// The colon keeps siblings with a common prefix apart: section "Work" takes in "Work" and
// "Work:Plan" but not "Workshop". The root section takes in every page.
bool in_section(const Path& page, const Path& section) {
    return section.isroot() || page == section || page.name().starts_with(section.name() + ":");
}

}  // namespace

// Can be repeated: an existing table keeps its rows and its columns. The version key is written
// even then, so a table with another layout has to be dropped first. The quenzo_index table must
// already exist.
void create_tasklist_table(sqlite::Database& db) {
    db.execute_script(
        "CREATE TABLE IF NOT EXISTS tasklist ("
        " id INTEGER PRIMARY KEY,"
        " source INTEGER,"
        " parent INTEGER,"
        " haschildren BOOLEAN,"
        " hasopenchildren BOOLEAN,"
        " status INTEGER,"
        " prio INTEGER,"
        " waiting BOOLEAN,"
        " start TEXT,"
        " due TEXT,"
        " tags TEXT,"
        " description TEXT);"
        // A page's rows are replaced on every save. Children are read by
        // page and parent: a task's children come from its own page.
        "CREATE INDEX IF NOT EXISTS tasklist_source ON tasklist(source);");
    db.execute("INSERT OR REPLACE INTO quenzo_index(key, value) VALUES (?, ?)", TASKLIST_VERSION_KEY,
               TASKLIST_VERSION);
}

// Both keys go with the table, so that neither record outlives the rows it speaks of.
void drop_tasklist_table(sqlite::Database& db) {
    db.execute("DROP TABLE IF EXISTS tasklist");
    db.execute("DELETE FROM quenzo_index WHERE key = ?", TASKLIST_VERSION_KEY);
    db.execute("DELETE FROM quenzo_index WHERE key = ?", TASKLIST_CONTENT_KEY);
}

// A name that is not valid is logged and left out, and the rest of the list still counts. Blank
// text gives an empty list, which indexed() takes as no restriction.
std::vector<Path> _parse_page_list(const std::string& text) {
    std::vector<Path> paths;
    if (strip(text).empty()) return paths;
    for (const std::string& piece : split(text, ",")) {
        try {
            paths.emplace_back(Path::makeValidPageName(strip(piece)));
        } catch (const InvalidPageNameError&) {
            indexer_log.warning("Could not parse page name: \"%s\"", piece);
        }
    }
    return paths;
}

// A missing key and a value of another type both read as empty text.
std::string text_property(const ConfigDict& properties, std::string_view key) {
    const Value value = properties.get(key);
    return value.is_string() ? value.as_string() : std::string();
}

TaskParser task_parser_from_properties(const ConfigDict& properties) {
    std::set<std::string> nonactionable;
    for (const std::string& tag : _parse_task_labels(text_property(properties, "nonactionable_tags"))) {
        // "@Maybe" is kept as "maybe"; a lone "@" leaves nothing and is dropped.
        const std::string name = strip(tag, "@");
        if (!name.empty()) nonactionable.insert(utf8_lower(name));
    }
    // Only an explicit false turns this off: a missing or non-boolean value counts as true.
    const Value all_checkboxes = properties.get("all_checkboxes", Value(true));
    return TaskParser(_task_labels_re(_parse_task_labels(text_property(properties, "labels"))),
                      _task_labels_re(_parse_task_labels(text_property(properties, "waiting_labels")), true),
                      std::move(nonactionable), !all_checkboxes.is_bool() || all_checkboxes.as_bool());
}

// ---------------------------------------------------------------- TasksIndexer

const SignalTable& TasksIndexer::class_signal_table() {
    static const SignalTable table("TasksIndexer", {SignalSpec::of<>("tasklist-changed")},
                                   {&IndexerBase::class_signal_table()});
    return table;
}

TasksIndexer::TasksIndexer(sqlite::Database& db, PagesIndexer& pages, const ConfigDict& properties)
    : IndexerBase(db),
      parser_(task_parser_from_properties(properties)),
      integrate_with_journal_(text_property(properties, "integrate_with_journal")),
      included_(_parse_page_list(text_property(properties, "included_subtrees"))),
      excluded_(_parse_page_list(text_property(properties, "excluded_subtrees"))) {
    // The table has to be there before the handlers below are connected, as they write to it.
    create_tasklist_table(db_);
    connectto(pages, "page-changed", [this](const PageRow& row, const ParseTree& tree) {
        index_page(row, tree);
        record_content_followed(db_, TASKLIST_CONTENT_KEY);
    });
    connectto(pages, "page-row-deleted", [this](const PageRow& row) {
        remove_page(row);
        record_content_followed(db_, TASKLIST_CONTENT_KEY);
    });
}

// The handlers hold a bare `this`, so they are disconnected before the members they use are
// destroyed.
TasksIndexer::~TasksIndexer() { disconnect_all(); }

std::shared_ptr<TasksIndexer> TasksIndexer::new_from_index(Index& index, const ConfigDict& properties) {
    return std::make_shared<TasksIndexer>(index.db(), index.update_iter()->pages(), properties);
}

bool TasksIndexer::delete_tasks(std::int64_t page_id) {
    db_.execute("DELETE FROM tasklist WHERE source = ?", page_id);
    // Reads the count of the DELETE just run, so no other statement may come between the two.
    return db_.changes() > 0;
}

// Exclusion wins over inclusion. With "Work" included and "Work:Old" excluded, "Work:Plan" is
// indexed, while "Work:Old:Notes" and "Home" are not.
bool TasksIndexer::indexed(const Path& page) const {
    if (!included_.empty()) {
        bool inside = false;
        for (const Path& section : included_) inside = inside || in_section(page, section);
        if (!inside) return false;
    }
    for (const Path& section : excluded_)
        if (in_section(page, section)) return false;
    return true;
}

void TasksIndexer::index_page(const PageRow& row, const ParseTree& tree) {
    // Old rows go before the checks below, so a page that lost its last task, or is no longer in
    // an indexed section, leaves none behind.
    bool changed = delete_tasks(row.id);
    const Path page(row.name);
    if (!indexed(page) || !parser_.may_have_tasks(tree)) {
        if (changed) emit("tasklist-changed");
        return;
    }

    // The journal setting moves just one of the two bounds. For a page covering 4 to 10 March
    // 2024, "due" passes 2024-03-10 and keeps MIN_START_DATE, while "start" passes 2024-03-04 and
    // keeps MAX_DUE_DATE. The whole range goes to the parser in both cases.
    std::string start = MIN_START_DATE;
    std::string due = MAX_DUE_DATE;
    std::optional<std::pair<Date, Date>> daterange;
    if (integrate_with_journal_ == "start" || integrate_with_journal_ == "due") {
        if (auto range = daterange_from_path(page)) {
            if (integrate_with_journal_ == "start")
                start = range->first.isoformat();
            else
                due = range->last.isoformat();
            daterange = std::make_pair(range->first, range->last);
        }
    }
    const ParsedTasks tasks = parser_.parse(tree.iter_tokens(), start, due, daterange);
    // Parent 0 marks the top-level tasks; it matches no row, since SQLite numbers new rows from 1.
    insert_tasks(row.id, 0, tasks);
    if (changed || !tasks.empty()) emit("tasklist-changed");
}

void TasksIndexer::insert_tasks(std::int64_t page_id, std::int64_t parent, const ParsedTasks& tasks) {
    // One statement for all rows of the page.
    auto insert = db_.prepare(
        "INSERT INTO tasklist(source, parent, haschildren, hasopenchildren, status, prio, waiting, start, due, "
        "tags, description) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert_tasks(insert, page_id, parent, tasks);
}

// Writes each task before its children, as they need its row id. All levels share one statement,
// which is free for reuse by the time the recursion starts because the parent's row has already
// been run.
void TasksIndexer::insert_tasks(sqlite::Statement& insert, std::int64_t page_id, std::int64_t parent,
                                const ParsedTasks& tasks) {
    for (const ParsedTask& item : tasks) {
        const TaskRecord& task = item.task;
        // Looks at direct children only: an open task below a closed child does not count here.
        bool hasopenchildren = false;
        for (const ParsedTask& child : item.children)
            hasopenchildren = hasopenchildren || child.task.status == TASK_STATUS_OPEN;
        insert.reset();
        insert.bind_all(page_id, parent, !item.children.empty(), hasopenchildren, task.status, task.prio,
                        task.waiting, task.start, task.due, join_tags(task.tags), task.description);
        insert.run();
        // The row id is read before the call inserts anything, so all children get the same parent
        // however deep the recursion goes.
        if (!item.children.empty()) insert_tasks(insert, page_id, db_.last_insert_rowid(), item.children);
    }
}

void TasksIndexer::remove_page(const PageRow& row) {
    if (delete_tasks(row.id)) emit("tasklist-changed");
}

}  // namespace quenzo
