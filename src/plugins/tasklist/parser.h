#pragma once
// What counts as a task in a page. The parser reads the token list of one
// page's parse tree and gives the page's tasks as a tree: each task with
// its status, priority, waiting flag, start and due date, tags and
// description, and the tasks nested below it. Children inherit priority,
// dates and tags from their parent task, and an open child keeps its parent
// open. The task index stores the result; the task list reuses the label,
// date and tag patterns.
//
// A parser holds only its settings: it keeps no state between pages and
// may be shared.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regex.h"
#include "datetimetz/datetime.h"
#include "parse/parsetree.h"
#include "parse/tokens.h"

namespace quenzo {

inline constexpr int TASK_STATUS_OPEN = 0;
inline constexpr int TASK_STATUS_CLOSED = 1;
inline constexpr int TASK_STATUS_CANCELLED = 2;
inline constexpr int TASK_STATUS_MIGRATED = 3;
inline constexpr int TASK_STATUS_TRANSMIGRATED = 4;

// Sentinel dates: as text they sort before and after every ISO date, and
// the task list compares dates as text.
inline constexpr const char* MIN_START_DATE = "0";
inline constexpr const char* MAX_DUE_DATE = "9999";

// The status a list bullet gives; nullopt for a bullet that is no checkbox.
std::optional<int> task_status_by_bullet(std::string_view bullet);

struct TaskRecord {
    int status = TASK_STATUS_OPEN;
    int prio = 0;
    bool waiting = false;
    std::string start = MIN_START_DATE;
    std::string due = MAX_DUE_DATE;
    std::set<std::string> tags;  // without "@", as the page spells them
    std::string description;

    bool operator==(const TaskRecord&) const = default;
};

struct ParsedTask {
    TaskRecord task;
    std::vector<ParsedTask> children;
};
using ParsedTasks = std::vector<ParsedTask>;

// A setting text such as "FIXME, TODO" as a list of labels: commas count
// as white space, empty pieces are dropped.
std::vector<std::string> _parse_task_labels(std::string_view text);
// A pattern that matches one of the labels (":" at their ends removed,
// taken literally) at the start of a text, not followed by a word
// character; group 1 is the label as written. No labels: matches nothing.
Regex _task_labels_re(const std::vector<std::string>& labels, bool ignore_case = false);
// Start ("> date"), due ("< date") and old-style due ("[d: ...]") dates in
// task text. Group 1 is "<" or ">", group 2 the date; group 3 the text
// inside "[d:" and "]".
const Regex& _date_re();
// "@name" at the start of a text or after white space; group 1 the name.
const Regex& _tag_re();

class TaskParser {
public:
    // `nonactionable_tags`: lower case, without "@".
    TaskParser(Regex task_label_re = _task_labels_re({"TODO", "FIXME"}),
               Regex waiting_label_re = _task_labels_re({"Waiting"}, true),
               std::set<std::string> nonactionable_tags = {}, bool all_checkboxes = true);

    // The page's tasks in document order. The defaults are the page's
    // dates (ISO text or the sentinels); `daterange` is the first and last
    // day of a journal page whose date its tasks take, so that headings
    // naming a day of it date the tasks below them. EndOfTokenListError
    // for a token list that ends inside a heading or a paragraph.
    ParsedTasks parse(const TokenList& tokens, const std::string& default_start_date = MIN_START_DATE,
                      const std::string& default_due_date = MAX_DUE_DATE,
                      const std::optional<std::pair<Date, Date>>& daterange = std::nullopt) const;

    // False when the tree certainly holds no task (no checkbox item that
    // counts, no label anywhere in its text): such a page need not be
    // parsed. Cheaper than parse(): most pages of a notebook have no tasks.
    bool may_have_tasks(const ParseTree& tree) const;

    const Regex& task_label_re() const { return task_label_re_; }

private:
    ParsedTasks parse_list(TokenIter& it, TokenIter end, const TaskRecord& defaults, bool require_label) const;
    using Tokens = std::span<const Token>;
    bool starts_with_label(Tokens line) const;
    bool is_list_heading(const TaskRecord& task) const;
    TaskRecord task_from_tokens(Tokens line, int status, const TaskRecord* defaults) const;
    TaskRecord task_from_text(const std::string& text, int status, std::set<std::string> tags,
                              const TaskRecord* defaults) const;

    Regex task_label_re_;
    // The labels anywhere in a text, not only at its start.
    Regex task_label_anywhere_re_;
    Regex waiting_label_re_;
    std::set<std::string> nonactionable_tags_;
    bool all_checkboxes_;
};

}  // namespace quenzo
