#pragma once
// What the task table shows, without the toolkit: the rows of one task
// view turned into display rows (priority label, description markup,
// actionable flag, order among siblings), the time-until texts, the colour
// thresholds of due dates, and the exports of the rows a user sees (CSV
// for the clipboard, a standalone HTML page for printing). The window's
// table copies these rows into its tree store; keeping the work here lets
// it be tested and timed headless, and keeps the toolkit model a thin
// mirror.
//
// Main thread only (the rows come from the index's connection).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datetimetz/datetime.h"
#include "plugins/tasklist/views.h"

namespace quenzo {

// The colours of the table; each can be changed in "style.conf".
struct TaskTableColors {
    std::string high = "#ef2929";
    std::string medium = "#f57900";
    std::string alert = "#fce947";
    std::string inactive_text = "darkgrey";
    std::string tag_text = "#ce5c00";

    // The background of a priority, capped at 3: none, alert, medium, high.
    std::optional<std::string> prio_color(int prio) const;
};

// One row of the table, in the depth-first order of the view.
struct TaskTableRow {
    bool visible = false;
    bool actionable = true;
    int prio = 0;
    std::string start;        // as stored, "0" for none
    std::string due;          // as stored, "9999" for none
    std::string tags;         // as stored, "," separated
    std::string description;  // markup
    std::string page;
    std::int64_t taskid = 0;
    int prio_sort = 0;  // position among its siblings in the view's order
    std::string prio_sort_label;  // markup
    int status = 0;
    // Index of the parent row in the table, -1 at the top level.
    int parent = -1;
    int depth = 0;
};

// A shown row as the exports take it: depth, priority, description markup,
// due and start date ("" for none), page name.
struct VisibleTaskRow {
    int depth = 0;
    int prio = 0;
    std::string description;
    std::string due;
    std::string start;
    std::string page;
};

// The time until a date, given in whole days: years, months or weeks from
// 300, 28 or 14 days on (rounded half to even), else days; with the work
// week on, the days not counting weekends as seen from today's weekday
// (1 Monday to 7 Sunday).
std::string days_to_str(int days, bool use_workweek, int weekday);

// The first and second due thresholds: the days that count as "tomorrow"
// and "the day after" for the due colours (a work week skips weekends).
std::pair<Date, Date> due_thresholds(const Date& today, bool use_workweek);

// The settings a fill needs.
struct TaskTableSettings {
    std::vector<std::string> task_labels{"TODO", "FIXME"};
    bool use_workweek = false;
    // True while the view's style is "waiting".
    bool waiting_actionable = false;
    TaskTableColors colors;
};

// The rows of a view, depth first; visible flags are all false until a
// filter runs.
std::vector<TaskTableRow> build_task_table_rows(const AllTasks& view, const TaskTableSettings& settings,
                                                const Date& today);

// The pieces of one row, exposed for tests of single rows.
std::string task_prio_label(const TaskRow& row, bool& actionable, const TaskTableSettings& settings,
                            const Date& today);
std::string task_description_markup(const std::string& description, bool actionable,
                                     const TaskTableSettings& settings);

// Markup text for a cell of a row that is not actionable.
std::string inactive_markup(const std::string& text, const TaskTableColors& colors);

// The background of the due cell of an actionable row, or none.
std::optional<std::string> due_color(const std::string& due, const Date& today,
                                     const std::pair<Date, Date>& thresholds, const TaskTableColors& colors);

// Tooltip markup of a row.
std::string task_tooltip_markup(const TaskTableRow& row, const Date& today);

// One line per row, no header: prio, quoted plain description, due, start,
// page.
std::string visible_rows_as_csv(const std::vector<VisibleTaskRow>& rows);
// A standalone HTML page with a table of the rows.
std::string visible_rows_as_html(const std::vector<VisibleTaskRow>& rows, const Date& today,
                                 const TaskTableColors& colors);

// "YYYY-MM-DD" as a date; nullopt for anything else.
std::optional<Date> date_from_iso(std::string_view text);

}  // namespace quenzo
