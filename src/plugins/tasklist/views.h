#pragma once
// The task index, reading side: one view per list of the task list window
// ("All Tasks", "Active", "Inbox", "Next Actions", "Projects", "Waiting"),
// each with its own selection and order of the rows of the table
// "tasklist". Views keep no rows and are cheap: the task list makes one
// whenever it switches lists.
//
// "Today" is the local date at each call (fixed with set_today for a
// stable answer); dates compare as text, so the sentinel start "0" counts
// as started and the sentinel due "9999" sorts after every date.
//
// Main thread only, on the index's connection.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "datetimetz/datetime.h"
#include "notebook/index/base.h"
#include "notebook/index/pages.h"

namespace quenzo {

// A view made on an index without the task table.
QUENZO_DECLARE_ERROR(NoTasklistError, Error, "");

// In the tag counts and the tag selection: the tasks without tags.
inline constexpr const char* NO_TAGS = "__no_tags__";

// A row of the table, with the name of its page (nullopt when the page row
// is gone, and from get_task).
struct TaskRow {
    std::int64_t id = 0;
    std::int64_t source = 0;
    std::int64_t parent = 0;
    bool haschildren = false;
    bool hasopenchildren = false;
    int status = 0;
    int prio = 0;
    bool waiting = false;
    std::string start;
    std::string due;
    std::string tags;  // sorted, joined by ","
    std::string description;
    std::optional<std::string> name;

    // The tag names of `tags`.
    std::vector<std::string> tag_list() const;
};

// A selection to count within: labels, tags (or NO_TAGS) and pages (the
// pages are not used for counting).
struct TaskSelection {
    std::vector<std::string> labels;
    std::vector<std::string> tags;
    std::vector<std::string> pages;
};

struct TaskCounts {
    std::map<std::string, int> labels;
    std::map<std::string, int> tags;
    std::map<std::string, int> pages;
};

class AllTasks : public IndexView {
public:
    // NoTasklistError "No tasklist in index" when the table is missing.
    explicit AllTasks(sqlite::Database& db);

    static constexpr const char* STYLE = "default";
    virtual const char* style() const { return STYLE; }

    // The statuses to list; none lists nothing. The lists of open tasks
    // ignore it.
    void set_status_included(std::set<int> statuses) { statuses_ = std::move(statuses); }
    const std::set<int>& status_included() const { return statuses_; }
    // Fixes today (ISO date); nullopt follows the clock again.
    void set_today(std::optional<Date> today) { today_ = today; }

    // The rows of this list at one level: the top level, or the children
    // of a row returned earlier.
    virtual std::vector<TaskRow> list_tasks(const std::optional<TaskRow>& parent = std::nullopt) const;
    // The children of every row, by parent id, each group as list_tasks(row)
    // lists it: one query for a whole table instead of one per parent.
    std::unordered_map<std::int64_t, std::vector<TaskRow>> list_all_children() const;
    // The row with that id (without page name), or nullopt.
    std::optional<TaskRow> get_task(std::int64_t id) const;
    // The page of a row; IndexConsistencyError when the page row is gone.
    PageIndexRecord get_path(const TaskRow& row) const;
    // Counts per label (of `task_labels`), tag and page-name part of the
    // rows of this list, walking down from the top level through the rows
    // that pass the selection. Tags that differ only in case count as one.
    TaskCounts count_labels_and_tags_pages(const std::vector<std::string>& task_labels,
                                           const std::optional<TaskSelection>& intersect = std::nullopt) const;

protected:
    // How the children of a row are listed: the statuses, and whether
    // tasks not yet started follow the started ones; nullopt for a list
    // without children.
    struct ChildSelection {
        std::set<int> statuses;
        bool not_started;
    };
    virtual std::optional<ChildSelection> child_selection() const { return ChildSelection{statuses_, true}; }
    // The children of every row as child_selection() lists them, by parent
    // id, each group in no particular order: one query for a whole walk.
    std::unordered_map<std::int64_t, std::vector<TaskRow>> all_children() const;

    std::string today() const;
    // Rows of the view's query, in listing order when `sorted`: `where` is
    // ANDed to the status condition of `statuses`. Parameters bind in order.
    std::vector<TaskRow> select(const std::set<int>& statuses, const std::string& where,
                                const std::vector<std::string>& params, bool sorted = true) const;
    // Started rows of a level (the top level, or the children of a row),
    // then (with `not_started`) the rest by start.
    std::vector<TaskRow> listing(const std::set<int>& statuses, const std::optional<TaskRow>& parent,
                                 bool not_started) const;

    // Waiting last, then by priority (highest first), due date, page name, id.
    static bool listing_order(const TaskRow& a, const TaskRow& b);

private:
    PagesViewInternal pages_;
    std::set<int> statuses_{0};
    std::optional<Date> today_;
};

// Open, started, actionable tasks of any level whose children are done.
class ActiveTasks : public AllTasks {
public:
    using AllTasks::AllTasks;
    std::vector<TaskRow> list_tasks(const std::optional<TaskRow>& parent = std::nullopt) const override;

protected:
    std::optional<ChildSelection> child_selection() const override { return std::nullopt; }
    // Conditions added to the Active ones.
    virtual std::string extra_condition() const { return {}; }
};

// Active leaf tasks that belong to a parent task or carry a priority or a
// due date.
class NextActionTasks : public ActiveTasks {
protected:
    std::string extra_condition() const override;

public:
    using ActiveTasks::ActiveTasks;
};

// Active top-level leaf tasks without priority and due date: not yet
// sorted in.
class InboxTasks : public ActiveTasks {
public:
    using ActiveTasks::ActiveTasks;
    static constexpr const char* STYLE = "inbox";
    const char* style() const override { return STYLE; }

protected:
    std::string extra_condition() const override;
};

// Started open top-level tasks with sub-tasks.
class OpenProjectsTasks : public AllTasks {
public:
    using AllTasks::AllTasks;
    std::vector<TaskRow> list_tasks(const std::optional<TaskRow>& parent = std::nullopt) const override;
};

// Waiting tasks, each once: a waiting child whose waiting parent comes
// earlier shows only below that parent.
class WaitingTasks : public AllTasks {
public:
    using AllTasks::AllTasks;
    static constexpr const char* STYLE = "waiting";
    const char* style() const override { return STYLE; }
    std::vector<TaskRow> list_tasks(const std::optional<TaskRow>& parent = std::nullopt) const override;

protected:
    // Open started children only.
    std::optional<ChildSelection> child_selection() const override { return ChildSelection{{0}, false}; }
};

}  // namespace quenzo
