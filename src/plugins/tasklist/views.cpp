/*
 * Builds the SQL for each list over the tasklist table, reads the rows into TaskRow values and
 * orders them in memory. The lists go through select(), which joins the page name and filters by
 * status; listing() adds the level and the split into started and later tasks, and the derived
 * views bring their own conditions. Bulk reads and counting start from all_children(), one query
 * grouped by parent id, and work on those groups without asking the database again for each
 * parent. A view holds just its statuses and an optional fixed date, so each call reads the table
 * afresh.
 */
#include "plugins/tasklist/views.h"

#include <algorithm>
#include <unordered_set>

#include "base/strings.h"
#include "plugins/tasklist/parser.h"

namespace quenzo {

namespace {

// The positions matter: read_task_row() reads these twelve columns as 0 to 11, and select()
// appends pages.name as 12. A column added here needs the same change there.
const char* const COLUMNS =
    "tasklist.id, tasklist.source, tasklist.parent, tasklist.haschildren, tasklist.hasopenchildren, "
    "tasklist.status, tasklist.prio, tasklist.waiting, tasklist.start, tasklist.due, tasklist.tags, "
    "tasklist.description";

// with_name tells whether the query has column 12. get_task() reads without the join and passes
// false, which leaves name at nullopt. With the join the column can still be NULL, hence the
// optional.
TaskRow read_task_row(const sqlite::Statement& stmt, bool with_name) {
    TaskRow row;
    row.id = stmt.get<std::int64_t>(0);
    row.source = stmt.get<std::int64_t>(1);
    row.parent = stmt.get<std::int64_t>(2);
    row.haschildren = stmt.get<bool>(3);
    row.hasopenchildren = stmt.get<bool>(4);
    row.status = stmt.get<int>(5);
    row.prio = stmt.get<int>(6);
    row.waiting = stmt.get<bool>(7);
    row.start = stmt.get<std::string>(8);
    row.due = stmt.get<std::string>(9);
    row.tags = stmt.get<std::string>(10);
    row.description = stmt.get<std::string>(11);
    if (with_name) row.name = stmt.get<std::optional<std::string>>(12);
    return row;
}

// For 3 this gives "?, ?, ?", for 0 an empty text; select() returns before it would ask for 0.
std::string placeholders(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += i ? ", ?" : "?";
    return text;
}

}  // namespace

std::vector<std::string> TaskRow::tag_list() const {
    if (tags.empty()) return {};
    return split(tags, ",");
}

// ---------------------------------------------------------------- AllTasks

// The order of every list: not waiting first, highest priority, earliest
// due date, page name, row id. Sorted here rather than by the database,
// which would sort whole rows with their texts (dates and names compare
// byte-wise either way).
bool AllTasks::listing_order(const TaskRow& a, const TaskRow& b) {
    // false sorts before true, so waiting tasks go last.
    if (a.waiting != b.waiting) return a.waiting < b.waiting;
    // The comparison is turned round here: priority 3 comes before 1.
    if (a.prio != b.prio) return a.prio > b.prio;
    if (a.due != b.due) return a.due < b.due;
    // nullopt compares less than a text, so tasks whose page row is gone come before named pages.
    if (a.name != b.name) return a.name < b.name;
    // The id settles what is still equal. std::sort does not keep the order of equal rows, so
    // without this the list could change between calls.
    return a.id < b.id;
}

AllTasks::AllTasks(sqlite::Database& db) : IndexView(db), pages_(db) {
    // Checked once here, so that the queries of the other methods can take the table for granted.
    if (!db_.query_value<std::string>("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'tasklist'"))
        throw NoTasklistError("No tasklist in index");
}

std::string AllTasks::today() const { return (today_ ? *today_ : Date::today()).isoformat(); }

// `where` is pasted behind an AND, so a condition with OR needs its own parentheses. Values belong
// in `params`, bound after the statuses: with statuses {0, 1} and "tasklist.start <= ?",
// parameters 1 and 2 are the statuses and 3 is the date. The LEFT JOIN keeps tasks whose page row
// is gone; they come without a name.
std::vector<TaskRow> AllTasks::select(const std::set<int>& statuses, const std::string& where,
                                      const std::vector<std::string>& params, bool sorted) const {
    if (statuses.empty()) return {};
    std::string sql = std::string("SELECT ") + COLUMNS +
                      ", pages.name FROM tasklist LEFT JOIN pages ON tasklist.source = pages.id "
                      "WHERE tasklist.status IN (" +
                      placeholders(statuses.size()) + ")";
    if (!where.empty()) sql += " AND " + where;
    auto stmt = db_.prepare(sql);
    int i = 1;
    // SQLite counts parameters from 1, in the order of the question marks in the text: the status
    // list stands before `where`.
    for (int status : statuses) stmt.bind(i++, status);
    for (const std::string& param : params) stmt.bind(i++, param);
    std::vector<TaskRow> rows;
    while (stmt.step()) rows.push_back(read_task_row(stmt, true));
    if (sorted) std::sort(rows.begin(), rows.end(), listing_order);
    return rows;
}

std::vector<TaskRow> AllTasks::listing(const std::set<int>& statuses, const std::optional<TaskRow>& parent,
                                       bool not_started) const {
    // Children lie on their parent's page, which the table indexes.
    const std::string level = parent ? "tasklist.source = " + std::to_string(parent->source) +
                                           " AND tasklist.parent = " + std::to_string(parent->id)
                                     : std::string("tasklist.parent = 0");
    // Read once, so that one call uses one date even around midnight.
    const std::string now = today();
    if (!not_started) return select(statuses, level + " AND tasklist.start <= ?", {now});
    // Started tasks first; those not yet started after them by start.
    std::vector<TaskRow> rows = select(statuses, level, {});
    // Being stable, the partition keeps select()'s order within both halves. With today
    // 2024-05-10, the starts "0", "2024-06-01", "2024-05-01", "2024-05-20" become "0",
    // "2024-05-01" and then "2024-06-01", "2024-05-20"; the next sort swaps the last two.
    auto later = std::stable_partition(rows.begin(), rows.end(), [&](const TaskRow& row) { return row.start <= now; });
    // Stable again: tasks starting on the same day stay in listing order.
    std::stable_sort(later, rows.end(), [](const TaskRow& a, const TaskRow& b) { return a.start < b.start; });
    return rows;
}

std::vector<TaskRow> AllTasks::list_tasks(const std::optional<TaskRow>& parent) const {
    // The top level shows tasks not yet started whatever child_selection() says; that one governs
    // the levels below.
    if (!parent) return listing(statuses_, std::nullopt, true);
    const auto selection = child_selection();
    return selection ? listing(selection->statuses, parent, selection->not_started) : std::vector<TaskRow>{};
}

// A parent without listed children has no entry, so look up with find(). The rows come unsorted
// because counting needs no order and list_all_children() sorts each group itself.
std::unordered_map<std::int64_t, std::vector<TaskRow>> AllTasks::all_children() const {
    std::unordered_map<std::int64_t, std::vector<TaskRow>> children;
    const auto selection = child_selection();
    if (!selection) return children;
    const std::vector<TaskRow> rows =
        selection->not_started
            ? select(selection->statuses, "tasklist.parent <> 0", {}, false)
            : select(selection->statuses, "tasklist.parent <> 0 AND tasklist.start <= ?", {today()}, false);
    for (const TaskRow& row : rows) children[row.parent].push_back(row);
    return children;
}

std::unordered_map<std::int64_t, std::vector<TaskRow>> AllTasks::list_all_children() const {
    auto children = all_children();
    const auto selection = child_selection();
    const std::string now = today();
    for (auto& [parent, rows] : children) {
        // As listing() orders one level.
        std::sort(rows.begin(), rows.end(), listing_order);
        // Without not_started the query has already dropped the later tasks, and the plain sort is
        // enough.
        if (!selection || !selection->not_started) continue;
        auto later =
            std::stable_partition(rows.begin(), rows.end(), [&](const TaskRow& row) { return row.start <= now; });
        std::stable_sort(later, rows.end(), [](const TaskRow& a, const TaskRow& b) { return a.start < b.start; });
    }
    return children;
}

std::optional<TaskRow> AllTasks::get_task(std::int64_t id) const {
    auto stmt = db_.prepare(std::string("SELECT ") + COLUMNS + " FROM tasklist WHERE tasklist.id = ?");
    stmt.bind_all(id);
    if (!stmt.step()) return std::nullopt;
    return read_task_row(stmt, false);
}

PageIndexRecord AllTasks::get_path(const TaskRow& row) const { return pages_.get_pagename(row.source); }

// Walks level by level: a row that fails the selection is left out together with everything below
// it, even if a child of it would pass. Labels, tags and pages are counted from the same rows.
// Tags are counted as spelled, and spellings that differ in case are merged at the end.
TaskCounts AllTasks::count_labels_and_tags_pages(const std::vector<std::string>& task_labels,
                                                  const std::optional<TaskSelection>& intersect) const {
    const Regex label_re = _task_labels_re(task_labels);
    std::optional<Regex> selected_labels;
    bool untagged_only = false;
    std::vector<std::string> selected_tags;
    if (intersect) {
        if (!intersect->labels.empty()) selected_labels = _task_labels_re(intersect->labels);
        for (const std::string& tag : intersect->tags) {
            if (tag == NO_TAGS)
                untagged_only = true;
            else
                selected_tags.push_back(utf8_lower(tag));
        }
    }
    // A row needs every selected tag, compared in lower case. NO_TAGS overrides the others:
    // selecting it along with "home" passes just the rows without tags.
    auto passes = [&](const TaskRow& row) {
        if (selected_labels && !selected_labels->match(row.description)) return false;
        if (untagged_only) return row.tags.empty();
        if (selected_tags.empty()) return true;
        const std::vector<std::string> tags = split(utf8_lower(row.tags), ",");
        for (const std::string& tag : selected_tags)
            if (std::find(tags.begin(), tags.end(), tag) == tags.end()) return false;
        return true;
    };

    TaskCounts counts;
    // Makes the entry exist even when each task counted has a tag.
    counts.tags[NO_TAGS] = 0;
    // The same rows as list_tasks() level by level, read in two queries.
    const auto children = all_children();
    std::unordered_map<std::string, int> tasks_per_page;
    std::vector<TaskRow> level = list_tasks();
    while (!level.empty()) {
        std::vector<TaskRow> next;
        for (const TaskRow& row : level) {
            if (!passes(row)) continue;
            // The first group of the match is the label counted; a description that does not match
            // adds none.
            if (auto m = label_re.match(row.description)) ++counts.labels[std::string(m->str(1))];
            if (row.tags.empty())
                ++counts.tags[NO_TAGS];
            else
                for (const std::string& tag : row.tag_list()) ++counts.tags[tag];
            // Gathered per page first, so that the name of a page with many tasks is split once.
            // Tasks without a page name do not count for pages.
            if (row.name) ++tasks_per_page[*row.name];
            if (!row.haschildren) continue;
            // haschildren alone is not enough: the children may all have a status or start date
            // that child_selection() leaves out, and then there is no group.
            if (auto found = children.find(row.id); found != children.end())
                next.insert(next.end(), found->second.begin(), found->second.end());
        }
        level = std::move(next);
    }

    // A page with the parts A and B and 3 tasks adds 3 to both. Equal parts of different pages add
    // up: 2 tasks on a page with the parts C and B make B 5.
    for (const auto& [name, n] : tasks_per_page)
        for (const std::string& part : Path(name).parts()) counts.pages[part] += n;

    // "Home" and "home" are one tag, under the spelling that sorts first.
    std::vector<std::pair<std::string, std::string>> names;  // (lower case, name)
    for (const auto& [name, count] : counts.tags)
        if (name != NO_TAGS) names.emplace_back(utf8_lower(name), name);
    // Sorting by (lower case, name) puts the spellings of a tag next to each other. "Home" with 2
    // and "home" with 3 leave "Home" with 5, as capitals sort before small letters. `names` holds
    // copies, so erasing from counts.tags does not disturb the loop, and `kept` stays valid
    // because `names` no longer changes.
    std::sort(names.begin(), names.end());
    const std::pair<std::string, std::string>* kept = nullptr;
    for (const auto& entry : names) {
        if (kept && kept->first == entry.first) {
            counts.tags[kept->second] += counts.tags[entry.second];
            counts.tags.erase(entry.second);
        } else {
            kept = &entry;
        }
    }
    return counts;
}

// ---------------------------------------------------------------- the other lists

std::vector<TaskRow> ActiveTasks::list_tasks(const std::optional<TaskRow>& parent) const {
    // A flat list: tasks of any level stand side by side, and none has children below it.
    if (parent) return {};
    std::string where =
        "tasklist.start <= ? AND tasklist.hasopenchildren = 0 AND tasklist.waiting = 0";
    const std::string extra = extra_condition();
    if (!extra.empty()) where += " AND " + extra;
    // Only the date is bound, so an extra condition must do without parameters of its own.
    return select({TASK_STATUS_OPEN}, where, {today()});
}

std::string NextActionTasks::extra_condition() const {
    // The parentheses keep the OR together; without them the AND conditions of ActiveTasks would
    // bind to its first part alone.
    return "tasklist.haschildren = 0 AND (tasklist.parent <> 0 OR tasklist.prio > 0 OR tasklist.due <> '9999')";
}

std::string InboxTasks::extra_condition() const {
    // Excludes what NextActionTasks asks for (a parent, a priority or a due date), so no task is
    // in both lists.
    return "tasklist.parent = 0 AND tasklist.haschildren = 0 AND tasklist.prio = 0 AND tasklist.due = '9999'";
}

std::vector<TaskRow> OpenProjectsTasks::list_tasks(const std::optional<TaskRow>& parent) const {
    if (parent) return AllTasks::list_tasks(parent);
    // Stays empty when open tasks are not among the included statuses, and select() then returns
    // nothing.
    std::set<int> statuses;
    if (status_included().contains(TASK_STATUS_OPEN)) statuses.insert(TASK_STATUS_OPEN);
    return select(statuses, "tasklist.parent = 0 AND tasklist.start <= ? AND tasklist.haschildren = 1", {today()});
}

std::vector<TaskRow> WaitingTasks::list_tasks(const std::optional<TaskRow>& parent) const {
    if (parent) return AllTasks::list_tasks(parent);
    // All of them wait, so the listing order is by priority, due date,
    // page name and id.
    std::vector<TaskRow> rows = select({TASK_STATUS_OPEN}, "tasklist.waiting = 1 AND tasklist.start <= ?", {today()});
    std::unordered_set<std::int64_t> seen;
    std::vector<TaskRow> listed;
    // Hidden rows go into `seen` as well, so a whole chain folds under its top: with rows 1, 2
    // (parent 1) and 3 (parent 2) in this order, only 1 is listed. A child that sorts before its
    // parent is listed itself.
    for (TaskRow& row : rows) {
        const bool below_earlier = seen.contains(row.parent);
        seen.insert(row.id);
        if (!below_earlier) listed.push_back(std::move(row));
    }
    return listed;
}

}  // namespace quenzo
