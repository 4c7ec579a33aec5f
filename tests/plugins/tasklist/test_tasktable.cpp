// The task table's rows without the toolkit: priority labels and time-until
// texts, description markup, due colours, the exports; and the filter
// (query keywords, due-date words, the selection pane's labels, tags and
// pages, ancestors of matches).

#include <gtest/gtest.h>

#include "plugins/notebook_fixture.h"
#include "plugins/tasklist/taskfilter.h"
#include "plugins/tasklist/tasktable.h"
#include "plugins/tasklist/views.h"

namespace quenzo {
namespace {

using Strings = std::vector<std::string>;

// Fixed days, so the expected labels and colours hold whenever the tests run. 6 May 2024 is a
// Monday, and the Thursday and Friday of that week are where the work week changes results.
const Date MONDAY_DATE(2024, 5, 6);
const Date THURSDAY_DATE(2024, 5, 9);
const Date FRIDAY_DATE(2024, 5, 10);

// Sets only the fields the label tests vary; the rest of the row keeps its defaults.
TaskRow task(int status, int prio, const std::string& start, const std::string& due) {
    TaskRow row;
    row.status = status;
    row.prio = prio;
    row.start = start;
    row.due = due;
    return row;
}

std::string label_of(const TaskRow& row, const Date& today, bool workweek, bool* actionable_out = nullptr) {
    TaskTableSettings settings;
    settings.use_workweek = workweek;
    // Starts as true, so a false that reaches the caller was set by task_prio_label. Callers that
    // only want the text leave out the pointer.
    bool actionable = true;
    std::string label = task_prio_label(row, actionable, settings, today);
    if (actionable_out) *actionable_out = actionable;
    return label;
}

// Weekdays count from Monday as 1. With the work week on, only Monday to Friday count, from the
// day after today up to the target: five days from Monday is Saturday, giving 4d, and three days
// from Friday is Monday, giving 1d. Weeks begin at 14 days. 45 days give 2m and 548 days 2y, so
// months and years are rounded, not cut off.
TEST(TaskTableLabels, DaysToStr) {
    struct Case {
        int days;
        bool workweek;
        int weekday;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{3, false, 1, "3d"},
                                           {13, false, 1, "13d"},
                                           {14, false, 1, "2w"},
                                           {45, false, 1, "2m"},
                                           {75, false, 1, "2m"},
                                           {548, false, 1, "2y"},
                                           {1, true, 5, "0d"},
                                           {5, true, 1, "4d"},
                                           {3, true, 5, "1d"},
                                           {7, true, 1, "5d"},
                                           {2, true, 6, "1d"}})
        EXPECT_EQ(days_to_str(c.days, c.workweek, c.weekday), c.text) << c.days << " days, weekday " << c.weekday;
}

// The exclamation marks stop at three, so priority 5 shows "!!!". Time until the due date follows
// the marks, while time until a future start comes before them with a ">".
TEST(TaskTableLabels, PriorityLabels) {
    bool actionable = true;
    // Open, prio 5, due in three days, on a Monday.
    EXPECT_EQ(label_of(task(0, 5, "0", "2024-05-09"), MONDAY_DATE, false), "!!! 3d");
    // Work week on: starting on Saturday is 4 working days away, inactive.
    EXPECT_EQ(label_of(task(0, 0, "2024-05-11", "9999"), MONDAY_DATE, true, &actionable), ">4d");
    // A start date still ahead is what turns the flag off here; the task is open and not waiting.
    EXPECT_FALSE(actionable);
    // The same Saturday is five calendar days from Monday, against four working days in the case
    // above.
    EXPECT_EQ(label_of(task(0, 2, "2024-05-11", "9999"), MONDAY_DATE, false, &actionable), ">5d !!");
    EXPECT_EQ(label_of(task(0, 0, "0", "2024-05-11"), FRIDAY_DATE, true), "0d");
    // 6 May to 24 June is 49 days, which rounds to two months.
    EXPECT_EQ(label_of(task(0, 0, "0", "2024-06-24"), MONDAY_DATE, false), "2m");
    // A closed task shows its marks only: the due date has passed, yet there is no overdue sign as
    // in the open case below.
    EXPECT_EQ(label_of(task(1, 2, "0", "2024-05-01"), MONDAY_DATE, false), "!!");
    EXPECT_EQ(label_of(task(0, 0, "0", "2024-05-01"), MONDAY_DATE, false), "<b><u>OD</u></b>");
    EXPECT_EQ(label_of(task(0, 1, "0", "2024-05-06"), MONDAY_DATE, false), "! <u>TD</u>");
    EXPECT_EQ(label_of(task(0, 0, "0", "9999"), MONDAY_DATE, false), "");
}

TEST(TaskTableLabels, DescriptionMarkup) {
    TaskTableSettings settings;
    // Priority marks and dates have columns of their own, so they are cut from the text together
    // with the blanks they leave. The label turns bold and the tag gets its colour.
    EXPECT_EQ(task_description_markup("TODO buy milk !! <2024-05-01 @shop", true, settings),
              "<b>TODO</b> buy milk <span color=\"#ce5c00\">@shop</span>");
    // A task that cannot be acted on gets one grey span around the whole text, and its tag has no
    // colour of its own. Escaping must still happen, or "<" and "&" would break the markup.
    EXPECT_EQ(task_description_markup("a < b & c @x", false, settings),
              "<span color=\"darkgrey\">a &lt; b &amp; c @x</span>");
    // A label only counts at the very start.
    EXPECT_EQ(task_description_markup("fix TODO", true, settings), "fix TODO");
}

TEST(TaskTableLabels, DueColoursAndThresholds) {
    const TaskTableColors colors;
    // due_color gives no value for a date beyond the thresholds, and "none" stands for that so all
    // cases compare as strings. The thresholds are worked out anew for each day and work week
    // setting.
    auto on = [&](const Date& today, bool workweek, const char* due) {
        return due_color(due, today, due_thresholds(today, workweek), colors).value_or("none");
    };
    // On a plain Monday, overdue and today are high, tomorrow is medium and the day after is
    // alert. From Thursday on there is no colour.
    EXPECT_EQ(on(MONDAY_DATE, false, "2024-05-01"), colors.high);
    EXPECT_EQ(on(MONDAY_DATE, false, "2024-05-06"), colors.high);
    EXPECT_EQ(on(MONDAY_DATE, false, "2024-05-07"), colors.medium);
    EXPECT_EQ(on(MONDAY_DATE, false, "2024-05-08"), colors.alert);
    EXPECT_EQ(on(MONDAY_DATE, false, "2024-05-09"), "none");
    EXPECT_EQ(on(MONDAY_DATE, false, "9999"), "none");
    // Thursday with the work week: Friday, then up to Sunday.
    EXPECT_EQ(on(THURSDAY_DATE, true, "2024-05-12"), colors.alert);
    // Without the work week Sunday is three days from Thursday, one past the last threshold.
    EXPECT_EQ(on(THURSDAY_DATE, false, "2024-05-12"), "none");
    // Friday with the work week: Monday is "tomorrow", Tuesday the day after.
    EXPECT_EQ(on(FRIDAY_DATE, true, "2024-05-13"), colors.medium);
    EXPECT_EQ(on(FRIDAY_DATE, true, "2024-05-14"), colors.alert);
    EXPECT_EQ(on(FRIDAY_DATE, false, "2024-05-13"), "none");
}

TEST(TaskTableLabels, Tooltip) {
    TaskTableRow r;
    // The description already holds markup and goes into the tooltip as it is, whereas the page
    // name is plain text and gets escaped. Escaping both would show the bold tags as text.
    r.description = "<b>TODO</b> x";
    r.start = "2024-05-08";
    r.due = "2024-05-09";
    r.page = "A & B";
    EXPECT_EQ(task_tooltip_markup(r, MONDAY_DATE),
              "<b>TODO</b> x\n<b>Start:</b> 2024-05-08\n<b>Due:</b> 2024-05-09\n<b>Page:</b> A &amp; B");
    // A start that has passed, and no due date, say nothing.
    r.start = "2024-05-01";
    r.due = "9999";
    EXPECT_EQ(task_tooltip_markup(r, MONDAY_DATE), "<b>TODO</b> x\n<b>Page:</b> A &amp; B");
}

TEST(TaskTableExport, CsvAndHtml) {
    // The first value is the depth and the fourth the due date, ahead of the start. The HTML below
    // bears this out: 2024-05-07 is coloured as tomorrow, while 2024-05-01, long past, stays plain
    // because it is a start.
    const std::vector<VisibleTaskRow> rows{{0, 0, "say \"hi\"", "", "", "A:B"},
                                           {1, 3, "<b>TODO</b> x &amp; y", "2024-05-07", "2024-05-01", "C"}};
    // CSV carries plain text, so tags are removed and "&amp;" becomes "&" again. Quotes inside the
    // description are doubled, and the depth is left out.
    EXPECT_EQ(visible_rows_as_csv(rows), "0,\"say \"\"hi\"\"\",,,A:B\n3,\"TODO x & y\",2024-05-07,2024-05-01,C\n");
    const std::string html = visible_rows_as_html(rows, MONDAY_DATE, TaskTableColors());
    EXPECT_NE(html.find("<tr><td>0</td><td>say \"hi\"</td><td></td><td></td><td>A:B</td></tr>\n"), std::string::npos)
        << html;
    // One level of depth becomes four hard blanks in front of the description. The markup in it is
    // kept, not escaped a second time.
    EXPECT_NE(html.find("<tr><td class=\"high\">3</td><td>&nbsp;&nbsp;&nbsp;&nbsp;<b>TODO</b> x &amp; y</td>"
                        "<td class=\"medium\">2024-05-07</td><td>2024-05-01</td><td>C</td></tr>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<meta name=\"Generator\" content=\"Quenzo [% quenzo.version %]\">"), std::string::npos);
    EXPECT_NE(html.find(".high {background-color: #ef2929}"), std::string::npos);
}

// ---------------------------------------------------------------- filter

TaskTableRow row(const std::string& description, const std::string& tags = "", const std::string& page = "P",
                 const std::string& start = "0", const std::string& due = "9999", int parent = -1) {
    TaskTableRow r;
    TaskTableSettings settings;
    // The description takes the same path as in the real table, so the filter has to find labels
    // and words in marked-up text. Passing true keeps the row from being greyed.
    r.description = task_description_markup(description, true, settings);
    r.tags = tags;
    r.page = page;
    r.start = start;
    r.due = due;
    // The parent is an index into the row list, with -1 for a top-level row.
    r.parent = parent;
    return r;
}

// Gives each test the same eleven rows, on which a filter sets the visible flags. Tests name rows
// by their index, so a new row belongs at the end; one put in between would shift the expected
// numbers and the parent indexes.
class TaskFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Real dates are needed here: apply takes no day, so the filter works out words such as
        // "today" from the clock.
        const std::string today = Date::today().isoformat();
        const std::string yesterday = Date::today().add_days(-1).isoformat();
        const std::string tomorrow = Date::today().add_days(1).isoformat();
        rows = {
            row("TODO home chores @home", "home", "Home"),                        // 0
            row("homework @homework", "homework", "School:Home"),                  // 1
            row("work thing @work", "work", "Projects:Work"),                      // 2
            row("FIXME both @home @work", "home,work", "Projects:Home"),           // 3
            row("due today", "", "Dates", "0", today),                             // 4
            row("due yesterday", "", "Dates", "0", yesterday),                     // 5
            row("starts tomorrow", "", "Dates", tomorrow, "9999"),                 // 6
            row("parent", "", "Tree"),                                             // 7
            row("child match", "", "Tree", "0", "9999", 7),                        // 8
            row("child other", "", "Tree", "0", "9999", 7),                        // 9
            row("Home and Work tag case @Home", "Home", "Other"),                  // 10
        };
    }

    // Each query gets a new filter, so no selection or earlier query carries over.
    Strings shown(const std::string& query) {
        TaskFilter filter;
        filter.set_query(query);
        return shown_by(filter);
    }
    Strings shown_by(const TaskFilter& filter) {
        // The rows are used again from call to call, so apply has to set each visible flag both
        // ways; a flag left from the last query would show up in the result. The labels are passed
        // in because the rows do not list them.
        last_count = filter.apply(rows, {"TODO", "FIXME"});
        Strings out;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].visible) out.push_back(std::to_string(i));
        return out;
    }

    std::vector<TaskTableRow> rows;
    int last_count = 0;
};

// "@home" matches from the @ on, so it also finds @homework, and a closing @ demands the whole
// tag. "tag:work" looks anywhere in the name and finds homework, while "-@work" keeps that row
// because its tag does not begin with "work". Case is ignored throughout. An unknown word after
// "no:" matches no row instead of being skipped.
TEST_F(TaskFilterTest, QueryKeywords) {
    struct Case {
        const char* query;
        Strings rows;
    };
    for (const Case& c : std::vector<Case>{
             {"", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
             {"@home", {"0", "1", "3", "10"}},
             {"@home@", {"0", "3", "10"}},
             {"-@work", {"0", "1", "4", "5", "6", "7", "8", "9", "10"}},
             {"page:Projects", {"2", "3"}},
             {"label:todo", {"0"}},
             {"label:fixme OR label:TODO", {"0", "3"}},
             {"no:label", {"1", "2", "4", "5", "6", "7", "8", "9", "10"}},
             {"no:tags", {"4", "5", "6", "7", "8", "9"}},
             {"no:due", {"0", "1", "2", "3", "6", "7", "8", "9", "10"}},
             {"no:start", {"0", "1", "2", "3", "4", "5", "7", "8", "9", "10"}},
             {"no:foo", {}},
             {"chores", {"0"}},
             {"text:thing", {"2"}},
             {"tag:work", {"1", "2", "3"}},
             {"*", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
         }) {
        EXPECT_EQ(shown(c.query), c.rows) << c.query;
    }
}

TEST_F(TaskFilterTest, DateWords) {
    // A bare "<" asks for the due date, as it does in task text, and includes the day named: row 4
    // is due today and is shown.
    EXPECT_EQ(shown("<today"), (Strings{"4", "5"}));
    // A bare ">" asks for the start date and includes the day too, so the row starting tomorrow is
    // found.
    EXPECT_EQ(shown(">tomorrow"), (Strings{"6"}));
    // Rows without due date sort after every date.
    EXPECT_EQ(shown("due>today"), (Strings{"0", "1", "2", "3", "6", "7", "8", "9", "10"}));
    // Rows without a start hold "0", which sorts before every date, so only the row starting
    // tomorrow is left out. Spelled with its field name, the comparison is strict.
    EXPECT_EQ(shown("start<today"), (Strings{"0", "1", "2", "3", "4", "5", "7", "8", "9", "10"}));
    EXPECT_EQ(shown("due:yesterday"), (Strings{"5"}));
    // Even with 52 added to this week, "9999" lies beyond the limit, so rows without a due date
    // stay out.
    EXPECT_EQ(shown("due<=thisweek+52"), (Strings{"4", "5"}));
    // A word that is no date matches nothing, rather than dropping the condition and showing all
    // rows.
    EXPECT_EQ(shown("due:notadate"), Strings{});
}

TEST_F(TaskFilterTest, ChildrenAndParents) {
    // Only row 8 matches. Its parent 7 is shown so the match has its place in the tree, but the
    // sibling 9 stays hidden.
    EXPECT_EQ(shown("child match"), (Strings{"7", "8"}));
    EXPECT_EQ(last_count, 1);
    // A matching parent does not bring its children along.
    EXPECT_EQ(shown("parent"), (Strings{"7"}));
    EXPECT_EQ(shown("page:Tree"), (Strings{"7", "8", "9"}));
    EXPECT_EQ(last_count, 1) << "top-level rows only";
}

TEST_F(TaskFilterTest, SelectionPaneFilter) {
    TaskFilter filter;
    // The arguments are labels, tags and pages, and each call replaces the whole earlier
    // selection.
    filter.set_label_tag_filter({}, {"Home"}, {});
    EXPECT_EQ(shown_by(filter), (Strings{"0", "1", "3", "10"})) << "tags match as text parts, any case";
    // Several tags must all be met. Row 1 passes with its single tag because "homework" contains
    // both words.
    filter.set_label_tag_filter({}, {"home", "work"}, {});
    EXPECT_EQ(shown_by(filter), (Strings{"1", "3"}));
    // NO_TAGS overrides the other tags chosen; requiring both would leave no rows.
    filter.set_label_tag_filter({}, {"home", NO_TAGS}, {});
    EXPECT_EQ(shown_by(filter), (Strings{"4", "5", "6", "7", "8", "9"}));
    filter.set_label_tag_filter({"TODO", "FIXME"}, {}, {});
    EXPECT_EQ(shown_by(filter), (Strings{"0", "3"}));
    filter.set_label_tag_filter({}, {}, {"Home"});
    EXPECT_EQ(shown_by(filter), (Strings{"0", "1", "3"})) << "whole name parts";
    // Every chosen part must occur in the page name, which leaves Projects:Home alone.
    filter.set_label_tag_filter({}, {}, {"Projects", "Home"});
    EXPECT_EQ(shown_by(filter), (Strings{"3"}));
    // With a query, both must hold.
    filter.set_query("@work");
    EXPECT_EQ(shown_by(filter), (Strings{"3"}));
    // Pane selection and query are held separately, so both have to be cleared before the filter
    // counts as empty.
    filter.set_label_tag_filter({}, {}, {});
    filter.set_query("");
    EXPECT_TRUE(filter.empty());
}

// ---------------------------------------------------------------- rows of a view

TEST(TaskTableRows, FilledFromAViewDepthFirst) {
    testing::PluginNotebook nb({"tasklist"});
    // Children are written in rising priority so that the sorting shows. The list also has a
    // waiting task and one starting far ahead, both inactive for different reasons.
    nb.write_page("Home", "[ ] TODO parent !! @a\n\t[ ] first child !\n\t[ ] second child !!!\n[ ] Waiting for x\n"
                          "[ ] later >2999-01-01\n");
    nb.write_page("B", "[*] closed one\n");
    // This reference leads into the index of the open notebook, so nb has to outlive the view
    // built on it.
    sqlite::Database& db = nb.open()->index()->db();
    AllTasks view(db);
    TaskTableSettings settings;
    const Date today(2024, 5, 6);
    // The view and the row builder each need the day; giving both the same fixed one keeps ">975y"
    // stable.
    view.set_today(today);
    std::vector<TaskTableRow> rows = build_task_table_rows(view, settings, today);
    Strings got;
    for (const TaskTableRow& r : rows)
        got.push_back(std::to_string(r.depth) + "|" + std::to_string(r.prio_sort) + "|" + r.description + "|" +
                      (r.actionable ? "a" : "-") + "|" + r.prio_sort_label + "|" + r.page);
    // prio_sort is the place among siblings and not the priority: the child with "!!!" gets 0 and
    // comes before the one with "!". Numbering starts again under each parent. The closed task on
    // page B gives no row.
    EXPECT_EQ(got, (Strings{"0|0|<b>TODO</b> parent <span color=\"#ce5c00\">@a</span>|a|!!|Home",
                            "1|0|second child |a|!!!|Home", "1|1|first child |a|!|Home",
                            "0|1|<span color=\"darkgrey\">Waiting for x</span>|-||Home",
                            "0|2|<span color=\"darkgrey\">later </span>|-|>975y|Home"}))
        << ::testing::PrintToString(got);
    // The second child comes first after its parent, and its parent index points to row 0 of this
    // same list.
    EXPECT_EQ(rows[1].parent, 0);
    settings.waiting_actionable = true;
    // The setting is applied while rows are built, so a rebuild from the same view is enough. The
    // waiting task becomes actionable and loses its grey span.
    rows = build_task_table_rows(view, settings, today);
    EXPECT_TRUE(rows[3].actionable);
    EXPECT_EQ(rows[3].description, "Waiting for x");
}

}  // namespace
}  // namespace quenzo
