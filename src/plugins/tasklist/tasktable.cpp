/*
 * Turns the tasks of a view into display rows and writes shown rows out as CSV or HTML. For each
 * task the actionable flag is set first, then the priority label, which can clear it, then the
 * description markup, which depends on it. Dates stay in their stored text form and compare as
 * strings, which works because ISO dates sort by time, with "0" before and "9999" after the years
 * in use; they are parsed just to count days. Descriptions become escaped markup here, so code
 * further on must not escape them again.
 */
#include "plugins/tasklist/tasktable.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "base/i18n.h"
#include "base/regex.h"
#include "base/strings.h"
#include "parse/encode.h"
#include "plugins/tasklist/parser.h"

namespace quenzo {

namespace {

// Per weekday of today (Monday first): the numbers that turn calendar days
// into working days for the next two weeks.
constexpr std::array<std::array<int, 5>, 7> CAL_DAYS_TO_WORK_DAYS = {{
    {0, 5, 6, 12, 13},
    {0, 4, 5, 11, 12},
    {0, 3, 4, 10, 11},
    {0, 2, 3, 9, 10},
    {0, 1, 2, 8, 9},
    {1, 5, 6, 12, 13},
    {0, 6, 7, 13, 14},
}};

// The clamp also keeps a negative priority from turning into a huge length in the unsigned cast.
std::string prio_marks(int prio) { return std::string(static_cast<std::size_t>(std::clamp(prio, 0, 3)), '!'); }

int days_between(const Date& from, const Date& to) { return static_cast<int>(to.toordinal() - from.toordinal()); }

// A run of "!" with the white space around it.
const Regex& bangs_re() {
    static const Regex re(R"(\s*!+\s*)");
    return re;
}

}  // namespace

std::optional<std::string> TaskTableColors::prio_color(int prio) const {
    switch (std::clamp(prio, 0, 3)) {
        case 1: return alert;
        case 2: return medium;
        case 3: return high;
        default: return std::nullopt;
    }
}

// Checks the shape first, then the ranges. The stored "0" and "9999" fail on length, and
// "2023-02-29" fails on the days of its month.
std::optional<Date> date_from_iso(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        int value = 0;
        const char* first = text.data() + at;
        const auto [end, error] = std::from_chars(first, first + n, value);
        // from_chars stops quietly at the first character that is not a digit, so "1x" would pass
        // as 1 without the check on the end. It does accept a minus sign; the range checks below
        // reject the negative values.
        if (error != std::errc() || end != first + n) return std::nullopt;
        return value;
    };
    const auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 ||
        *day > Date::days_in_month(*year, *month) || *year < 1)
        return std::nullopt;
    return Date(*year, *month, *day);
}

// The first limit that fits decides, from the largest unit down: 300 days give "1y", 75 days are
// 2.5 months and give "2m", 27 days give "4w". Just spans under 14 days reach the work week table,
// which covers no more than that.
std::string days_to_str(int days, bool use_workweek, int weekday) {
    if (days >= 300) return std::to_string(static_cast<long>(std::nearbyint(days / 365.0))) + "y";
    if (days >= 28) return std::to_string(static_cast<long>(std::nearbyint(days / 30.0))) + "m";
    if (days >= 14) return std::to_string(static_cast<long>(std::nearbyint(days / 7.0))) + "w";
    if (!use_workweek) return std::to_string(days) + "d";
    const auto& n = CAL_DAYS_TO_WORK_DAYS.at(static_cast<std::size_t>(std::clamp(weekday, 1, 7) - 1));
    int work = days - n[0];
    // Takes off the weekend days passed so far; the tests run from the latest weekend back. On a
    // Thursday the row is 0, 2, 3, 9, 10: Saturday, 2 days ahead, equals n[1] and gives "1d", and
    // Monday, 4 days ahead, is past n[2] and gives "2d".
    if (work >= n[4])
        work -= 4;
    else if (work == n[3])
        work -= 3;
    else if (work >= n[2])
        work -= 2;
    else if (work == n[1])
        work -= 1;
    return std::to_string(work) + "d";
}

// With the work week on, a Thursday gives Friday and Monday (1 and 3 days on), and a Friday gives
// Monday and Tuesday (3 and 4 days on).
std::pair<Date, Date> due_thresholds(const Date& today, bool use_workweek) {
    int first = 1, second = 2;
    if (use_workweek && today.isoweekday() == 4) {
        second = 3;
    } else if (use_workweek && today.isoweekday() == 5) {
        first = 3;
        second = 4;
    }
    return {today.add_days(first), today.add_days(second)};
}

// Builds the label and may clear `actionable`, but does not set it to true, so the caller must
// initialise it. A task that is not open gets its marks alone and keeps the flag as it was.
std::string task_prio_label(const TaskRow& row, bool& actionable, const TaskTableSettings& settings,
                            const Date& today) {
    const std::string marks = prio_marks(row.prio);
    if (row.status != TASK_STATUS_OPEN) return marks;
    const std::string now = today.isoformat();
    const int weekday = today.isoweekday();
    // A start in the future wins over the due date, even one that has passed. With today
    // 2024-05-06, start 2024-05-09 and priority 2 the label is ">3d !!". A start that cannot be
    // parsed leaves just ">" as the time part.
    if (row.start > now) {
        actionable = false;
        std::string label = ">";
        if (const auto start = date_from_iso(row.start))
            label += days_to_str(days_between(today, *start), settings.use_workweek, weekday);
        if (row.prio > 0) label += " " + marks;
        return label;
    }
    if (row.due != MAX_DUE_DATE) {
        std::string label = row.prio > 0 ? marks + " " : std::string();
        if (row.due < now)
            label += "<b><u>OD</u></b>";
        else if (row.due == now)
            label += "<u>TD</u>";
        else if (const auto due = date_from_iso(row.due))
            label += days_to_str(days_between(today, *due), settings.use_workweek, weekday);
        return label;
    }
    return marks;
}

// The text goes in as it is, so it must already be escaped markup.
std::string inactive_markup(const std::string& text, const TaskTableColors& colors) {
    return "<span color=\"" + colors.inactive_text + "\">" + text + "</span>";
}

std::string task_description_markup(const std::string& description, bool actionable,
                                     const TaskTableSettings& settings) {
    // Dates and exclamation marks are cut from the raw text, before escaping turns characters such
    // as "<" into entities. Escaping in turn must come before the spans are added, or it would
    // escape those as well.
    std::string text = _date_re().replace(description, "");
    text = bangs_re().replace(text, " ");
    text = encode_xml_text(text);
    // Returns before tags and labels are styled, so the whole text keeps the one inactive colour.
    if (!actionable) return inactive_markup(text, settings.colors);
    const std::string span = "<span color=\"" + settings.colors.tag_text + "\">@";
    text = _tag_re().replace(text, [&](const RegexMatch& m) {
        // The pattern takes the blank before the tag along; keep it.
        const std::string_view whole = m.str(0);
        const std::size_t at = whole.find('@');
        return std::string(whole.substr(0, at)) + span + std::string(m.str(1)) + "</span>";
    });
    static thread_local std::vector<std::string> cached_labels;
    static thread_local Regex cached_re;
    // A fill calls this for each row, so the pattern is kept until the labels change. The validity
    // test matters on first use with an empty label list, which equals the still empty cache.
    if (cached_labels != settings.task_labels || !cached_re.valid()) {
        cached_labels = settings.task_labels;
        cached_re = _task_labels_re(settings.task_labels);
    }
    // Only the label itself is kept from the start of the text up to its end; anything the match
    // has in front of group 1 is dropped.
    if (auto m = cached_re.match(text))
        text = "<b>" + std::string(m->str(1)) + "</b>" + text.substr(m->end(1));
    return text;
}

namespace {

using ChildrenByParent = std::unordered_map<std::int64_t, std::vector<TaskRow>>;

// Appends one level of siblings, each followed at once by its own subtree, which gives the
// parents-first order TaskFilter::apply relies on. `parent` is an index into `rows`, so the
// finished rows must not be reordered without renumbering.
void append_level(const ChildrenByParent& children, const std::vector<TaskRow>& level, int parent, int depth,
                  const TaskTableSettings& settings, const Date& today, std::vector<TaskTableRow>& rows) {
    int position = 0;
    for (const TaskRow& task : level) {
        TaskTableRow row;
        // The waiting style lifts just the waiting mark; a start date in the future still clears
        // the flag in the next call.
        row.actionable = settings.waiting_actionable || !task.waiting;
        row.prio_sort_label = task_prio_label(task, row.actionable, settings, today);
        row.description = task_description_markup(task.description, row.actionable, settings);
        row.prio = task.prio;
        row.start = task.start;
        row.due = task.due;
        row.tags = task.tags;
        row.page = task.name.value_or("");
        row.taskid = task.id;
        // Counts within this call, so numbering starts again at 0 below each parent.
        row.prio_sort = position++;
        row.status = task.status;
        row.parent = parent;
        row.depth = depth;
        rows.push_back(std::move(row));
        if (!task.haschildren) continue;
        // The task was pushed just above, so the last index in `rows` is the parent of the level
        // below. A task marked as having children but without an entry in the map simply gets
        // none.
        if (auto found = children.find(task.id); found != children.end())
            append_level(children, found->second, static_cast<int>(rows.size()) - 1, depth + 1, settings, today, rows);
    }
}

}  // namespace

std::vector<TaskTableRow> build_task_table_rows(const AllTasks& view, const TaskTableSettings& settings,
                                                const Date& today) {
    std::vector<TaskTableRow> rows;
    // The children are fetched once, as a map by parent id, and the recursion looks them up there.
    append_level(view.list_all_children(), view.list_tasks(), -1, 0, settings, today, rows);
    return rows;
}

std::optional<std::string> due_color(const std::string& due, const Date& today,
                                     const std::pair<Date, Date>& thresholds, const TaskTableColors& colors) {
    // Both markers for "no date" must leave early: "0" sorts before today and would otherwise get
    // the overdue colour.
    if (due == MAX_DUE_DATE || due == MIN_START_DATE) return std::nullopt;
    if (due <= today.isoformat()) return colors.high;
    // Compares by range, not for equality, so days between the thresholds are covered. On Friday
    // 2024-05-10 with the work week on the thresholds are the 13th and 14th, and a task due on
    // Sunday the 12th gets medium.
    if (due <= thresholds.first.isoformat()) return colors.medium;
    if (due <= thresholds.second.isoformat()) return colors.alert;
    return std::nullopt;
}

// The description is markup already and goes in unchanged, while the page name is plain text and
// has to be escaped. A start date appears only while it lies in the future.
std::string task_tooltip_markup(const TaskTableRow& row, const Date& today) {
    std::string text = row.description + "\n";
    if (row.start != MIN_START_DATE && row.start > today.isoformat())
        text += "<b>" + tr("Start") + ":</b> " + row.start + "\n";
    if (row.due != MAX_DUE_DATE) text += "<b>" + tr("Due") + ":</b> " + row.due + "\n";
    text += "<b>" + tr("Page") + ":</b> " + encode_xml_text(row.page);
    return text;
}

namespace {

// Tags are removed before entities are decoded, so a "<b>" the user typed, held as "&lt;b&gt;",
// survives as text. A "<" without a closing ">" is copied as it is.
std::string markup_to_plain(std::string_view markup) {
    std::string plain;
    plain.reserve(markup.size());
    for (std::size_t i = 0; i < markup.size();) {
        if (markup[i] == '<') {
            const std::size_t close = markup.find('>', i + 1);
            if (close != std::string_view::npos) {
                i = close + 1;
                continue;
            }
        }
        plain += markup[i++];
    }
    return decode_xml(plain);
}

}  // namespace

namespace {

// A CSV field in double quotes, each double quote doubled.
std::string csv_quoted(std::string_view field) {
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Quoted only when the field holds what would end or break it: page names
// may hold commas and quotes.
std::string csv_field(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
    return csv_quoted(field);
}

}  // namespace

std::string visible_rows_as_csv(const std::vector<VisibleTaskRow>& rows) {
    std::string text;
    for (const VisibleTaskRow& row : rows)
        text += std::to_string(row.prio) + "," + csv_quoted(markup_to_plain(row.description)) + "," +
                csv_field(row.due) + "," + csv_field(row.start) + "," + csv_field(row.page) + "\n";
    return text;
}

std::string visible_rows_as_html(const std::vector<VisibleTaskRow>& rows, const Date& today,
                                 const TaskTableColors& colors) {
    const std::string now = today.isoformat();
    // These are plain calendar days; the work week setting is not passed in, so a page printed on
    // a Friday does not mark the coming Monday.
    const std::string tomorrow = today.add_days(1).isoformat();
    const std::string dayafter = today.add_days(2).isoformat();
    auto cell = [](const std::optional<std::string>& cls, const std::string& text) {
        return cls ? "<td class=\"" + *cls + "\">" + text + "</td>" : "<td>" + text + "</td>";
    };
    std::string html =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n"
        "<html>\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n"
        "<title>Tasks</title>\n"
        "<meta name=\"Generator\" content=\"Quenzo [% quenzo.version %]\">\n"
        "<style type=\"text/css\">\n"
        "table.tasklist {\n\tborder-width: 1px;\n\tborder-spacing: 2px;\n\tborder-style: solid;\n"
        "\tborder-color: gray;\n\tborder-collapse: collapse;\n}\n"
        "table.tasklist th {\n\tborder-width: 1px;\n\tpadding: 1px;\n\tborder-style: solid;\n\tborder-color: gray;\n}\n"
        "table.tasklist td {\n\tborder-width: 1px;\n\tpadding: 1px;\n\tborder-style: solid;\n\tborder-color: gray;\n}\n"
        ".high {background-color: " + colors.high + "}\n"
        ".medium {background-color: " + colors.medium + "}\n"
        ".alert {background-color: " + colors.alert + "}\n"
        "</style>\n</head>\n<body>\n\n"
        "<h1>Tasks</h1>\n\n<table class=\"tasklist\">\n"
        "<tr><th>Prio</th><th>Task</th><th>Due</th><th>Start</th><th>Page</th></tr>\n";
    for (const VisibleTaskRow& row : rows) {
        std::optional<std::string> prio_class;
        if (row.prio >= 3)
            prio_class = "high";
        else if (row.prio == 2)
            prio_class = "medium";
        else if (row.prio == 1)
            prio_class = "alert";
        std::optional<std::string> due_class;
        // An empty due date sorts before any date and would count as overdue without this test.
        if (!row.due.empty()) {
            if (row.due <= now)
                due_class = "high";
            else if (row.due == tomorrow)
                due_class = "medium";
            else if (row.due == dayafter)
                due_class = "alert";
        }
        std::string indent;
        for (int i = 0; i < row.depth; ++i) indent += "&nbsp;&nbsp;&nbsp;&nbsp;";
        // The description is inserted without escaping because it is markup; escaping it again
        // would show its tags as text. Indentation stands in for the tree, four blanks per level.
        html += "<tr>" + cell(prio_class, std::to_string(row.prio)) + cell(std::nullopt, indent + row.description) +
                cell(due_class, encode_xml_text(row.due)) + cell(std::nullopt, encode_xml_text(row.start)) +
                cell(std::nullopt, encode_xml_text(row.page)) + "</tr>\n";
    }
    html += "</table>\n\n</body>\n\n</html>\n";
    return html;
}

}  // namespace quenzo
