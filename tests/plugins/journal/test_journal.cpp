// Journal date pages: which names are date pages and the days they cover,
// the page for a date by granularity, link suggestions for typed dates and
// the template of new date pages, the days of a month that have pages.

#include <gtest/gtest.h>

#include "datetimetz/calendar.h"
#include "plugins/journal/calendarmodel.h"
#include "plugins/journal/journal.h"
#include "plugins/notebook_fixture.h"
#include "newfs/local.h"
#include "support/tempdir.h"
#include "templates/datevalue.h"
#include "templates/lookup.h"

namespace quenzo {
namespace {

// Each test here starts with Monday as the first day of the week. The setting is global, so it is
// made anew before each test and does not depend on the locale or on what ran earlier. The
// expected week ranges rest on it: Week 01 of 2026 runs from Monday 29 December 2025 to Sunday 4
// January 2026.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override { set_first_day_of_week(MONDAY); }
};

TEST_F(JournalTest, DateRangeFromPath) {
    struct Case {
        const char* name;
        std::optional<JournalDateRange> expected;
    };
    // The date is read from the end of the name, so the section before it may be anything or
    // absent. Week and day numbers need two digits, while a one-digit month is accepted when a day
    // follows. Impossible dates such as 30 February, month 13 or year 0000 give no range. Month
    // ends follow the calendar: 2024 is a leap year, so its February ends on the 29th.
    const Case cases[] = {
        {"Journal:2026:1:05", JournalDateRange{"day", Date(2026, 1, 5), Date(2026, 1, 5)}},
        {"Journal:2026:01:5", std::nullopt},
        {"Journal:2026:02:30", std::nullopt},
        {"Journal:2026:13", std::nullopt},
        {"Journal:2026:00", std::nullopt},
        {"Journal:2024:02", JournalDateRange{"month", Date(2024, 2, 1), Date(2024, 2, 29)}},
        {"Journal:2026:12", JournalDateRange{"month", Date(2026, 12, 1), Date(2026, 12, 31)}},
        {"Journal:2026:Week 01", JournalDateRange{"week", Date(2025, 12, 29), Date(2026, 1, 4)}},
        {"Journal:2026:Week 1", std::nullopt},
        {"Projects:2026", JournalDateRange{"year", Date(2026, 1, 1), Date(2026, 12, 31)}},
        {"2026", JournalDateRange{"year", Date(2026, 1, 1), Date(2026, 12, 31)}},
        {"Journal:0000", std::nullopt},
        {"Journal:0000:Week 01", std::nullopt},
        {"Journal:20266", std::nullopt},
        {"Journal", std::nullopt},
        {"Journal:2026:01:05:Notes", std::nullopt},
        // Any decimal digits count, read by their values.
        {"Journal:\u0662\u0660\u0662\u0666:\u0660\u0661", JournalDateRange{"month", Date(2026, 1, 1), Date(2026, 1, 31)}},
    };
    // The whole optional is compared, so a row fails on a wrong kind, on either wrong end, or on a
    // range where none is expected.
    for (const Case& c : cases) EXPECT_EQ(daterange_from_path(Path(c.name)), c.expected) << c.name;
    // A page that covers several days stands for its first one: Week 02 starts seven days after 29
    // December, on 5 January.
    EXPECT_EQ(JournalPlugin::date_from_path(Path("Journal:2026:Week 02")), Date(2026, 1, 5));
    EXPECT_EQ(JournalPlugin::date_from_path(Path("Home")), std::nullopt);
}

TEST_F(JournalTest, DaysOfTheTemplate) {
    const ValueMap values = journal_template_values(JournalDateRange{"week", Date(2026, 1, 5), Date(2026, 1, 11)});
    // Calls the function stored under "days" as a template would, with its arguments as values,
    // and turns each returned date into ISO text so that the checks can compare plain strings.
    auto days = [&](ValueList args) {
        std::vector<std::string> out;
        // The result is kept in a variable so that the list looped over below outlives the call
        // that made it.
        const Value dates = values.get("days").as_function()->call(args);
        for (const Value& day : dates.as_list())
            out.push_back(TemplateDateValue::from_value(day)->date()->isoformat());
        return out;
    };
    // Without arguments the whole range comes back with both ends included: 5 to 11 January is
    // seven days.
    EXPECT_EQ(days({}).size(), 7u);
    EXPECT_EQ(days({}).front(), "2026-01-05");
    EXPECT_EQ(days({}).back(), "2026-01-11");
    // The arguments are offsets from the first day, counted from 0, and the second is included: 0
    // and 2 give three days, not two.
    EXPECT_EQ(days({Value(0), Value(2)}), (std::vector<std::string>{"2026-01-05", "2026-01-06", "2026-01-07"}));
    // A single argument is the offset to start from, and the days run on to the end of the range:
    // offset 2 is 7 January, which leaves 7 - 2 = 5 days.
    const auto from_third = days({Value(2)});
    EXPECT_EQ(from_third.size(), 5u);
    EXPECT_EQ(from_third.front(), "2026-01-07");
    EXPECT_EQ(values.get("page_type").as_string(), "week");
    EXPECT_EQ(TemplateDateValue::from_value(values.get("end_date"))->date()->isoformat(), "2026-01-11");
}

TEST_F(JournalTest, PagesForDatesAndSuggestions) {
    testing::PluginNotebook nb({"journal"});
    const NotebookPtr& notebook = nb.open();
    auto& plugin = dynamic_cast<JournalPlugin&>(PluginManager()["journal"]);
    // Held by reference for the whole test: each set() below counts from the next call on, with no
    // reload of the plugin and no reopening of the notebook.
    ConfigDict& properties = plugin.properties(*notebook);
    // This date is also the first day of Week 02, and it gives a different page name for each of
    // the four granularities.
    const Date monday(2026, 1, 5);

    struct Case {
        const char* granularity;
        const char* page;
    };
    for (const Case& c : {Case{"Day", "Journal:2026:01:05"}, Case{"Week", "Journal:2026:Week 02"},
                          Case{"Month", "Journal:2026:01"}, Case{"Year", "Journal:2026"}}) {
        properties.set("granularity", Value(c.granularity));
        EXPECT_EQ(plugin.path_from_date(*notebook, monday).name(), c.page) << c.granularity;
        // The typed date goes through the notebook instead of the plugin, so this also shows that
        // the plugin takes part in link suggestions and follows the same granularity there.
        EXPECT_EQ(notebook->suggest_link(Path("Home"), "2026-01-05"), Path(c.page)) << c.granularity;
        // The month page does not depend on the granularity: it stays the same on every turn of
        // the loop, even when date pages are whole years.
        EXPECT_EQ(plugin.path_for_month_from_date(*notebook, monday).name(), "Journal:2026:01");
    }
    // Typed dates are read more strictly than page names: a one-digit month is refused here,
    // though "Journal:2026:1:05" counts as a day page. A date that does not exist, another order
    // of the parts and trailing characters give no suggestion either.
    for (const char* text : {"2026-1-05", "2026-02-30", "05-01-2026", "2026-01-05x"})
        EXPECT_EQ(notebook->suggest_link(Path("Home"), text), std::nullopt) << text;

    // The section may have several levels; the date parts are added below the last one.
    properties.set("namespace", Value("Diary:Days"));
    properties.set("granularity", Value("Day"));
    EXPECT_EQ(plugin.path_from_date(*notebook, monday).name(), "Diary:Days:2026:01:05");
}

TEST_F(JournalTest, TemplateOfNewDatePages) {
    // The templates that ship with the program.
    set_template_data_dirs(
        [] { return TemplateDataDirs{std::make_shared<LocalFolder>((testing::source_dir() / "data").string())}; });
    testing::PluginNotebook nb({"journal"});
    const NotebookPtr& notebook = nb.open();
    EXPECT_EQ(notebook->get_new_page_template_name(Path("Journal:2026:01:05")), "Journal");
    EXPECT_EQ(notebook->get_new_page_template_name(Path("Journal:2026:Week 02")), "Journal");
    // A date page outside the section, and a plain page in it, get the default.
    EXPECT_EQ(notebook->get_new_page_template_name(Path("Projects:2026")), "Default");
    EXPECT_EQ(notebook->get_new_page_template_name(Path("Journal:Ideas")), "Default");

    // Date pages anywhere get the values; each run sees its own page.
    auto page_template = Template::from_text(
        "[% IF journal_plugin %][% journal_plugin.page_type %] [% journal_plugin.start_date %] "
        "[% FOR d IN journal_plugin.days(2) %][% d %] [% END %][% ELSE %]none[% END %]\n");
    auto text_of = [&](const char* name) {
        return notebook->eval_new_page_template(Path(name), *page_template).tostring();
    };
    // The start date is printed on its own, then days(2) leaves out 5 and 6 January, so the text
    // goes from 2026-01-05 straight to 2026-01-07.
    const std::string week = text_of("Projects:2026:Week 02");
    EXPECT_NE(week.find("week 2026-01-05 2026-01-07 2026-01-08 2026-01-09 2026-01-10 2026-01-11"), std::string::npos)
        << week;
    EXPECT_NE(text_of("Journal:2026:01:05").find("day 2026-01-05 "), std::string::npos);
    // "Home" covers no dates, so journal_plugin counts as false in the template and the ELSE
    // branch is taken. The same parsed template has just run for two date pages, so values left
    // over from them would show here.
    EXPECT_NE(text_of("Home").find("none"), std::string::npos);

    // The installed "Journal" template makes a heading for a day page.
    const std::string day = notebook->get_new_page_template(Path("Journal:2026:01:05")).tostring();
    // Only the written-out date is looked for, so the rest of the shipped template can change
    // without breaking this test.
    EXPECT_NE(day.find("Monday 05 Jan 2026"), std::string::npos) << day;
    // The template directories are global state, so they are cleared again to keep the shipped
    // templates out of later tests. A failed EXPECT above does not end the test, so this line
    // still runs after one.
    set_template_data_dirs({});
}

TEST_F(JournalTest, DaysOfAMonthWithPages) {
    testing::PluginNotebook nb({"journal"});
    // Only day pages directly in their month page count; the one-digit
    // month page is another page than the two-digit one the journal uses.
    for (const char* name : {"Journal:2026:01:03", "Journal:2026:01:17", "Journal:2026:01:17:Notes",
                             "Journal:2026:01:Ideas", "Journal:2026:01:32", "Journal:2026:Week 02",
                             "Journal:2026:1:20", "Journal:2026:03", "Other:2026:01:05", "Journal:2025:12:31"})
        nb.write_page(name, "text\n");
    const NotebookPtr& notebook = nb.open();
    auto& plugin = dynamic_cast<JournalPlugin&>(PluginManager()["journal"]);
    const CalendarWidgetModel model(plugin, *notebook);

    // Only the year and month of the argument count, so the 28th asks for all of January.
    // "17:Notes" lies too deep, and "Ideas" and "32" are no days of the month. The vectors are
    // compared element by element, so the dates must also come in ascending order, without
    // duplicates.
    EXPECT_EQ(model.list_dates_for_month(Date(2026, 1, 28)), (std::vector<Date>{Date(2026, 1, 3), Date(2026, 1, 17)}));
    EXPECT_TRUE(model.list_dates_for_month(Date(2026, 2, 1)).empty()) << "no month page in the index";
    EXPECT_TRUE(model.list_dates_for_month(Date(2026, 3, 1)).empty()) << "a month page without day pages";
    // The year counts as well as the month, and the last day of the month is included.
    EXPECT_EQ(model.list_dates_for_month(Date(2025, 12, 1)), std::vector<Date>{Date(2025, 12, 31)});

    // Another section.
    plugin.properties(*notebook).set("namespace", Value("Other"));
    // The model was made before the section changed, yet it answers for the new one, so it must
    // not keep the section or earlier results. The January pages under "Journal" no longer count.
    EXPECT_EQ(model.list_dates_for_month(Date(2026, 1, 1)), std::vector<Date>{Date(2026, 1, 5)});
}

}  // namespace
}  // namespace quenzo
