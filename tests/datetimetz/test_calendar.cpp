/*
 * Checks the conversion from dates to week numbers and back, the week codes of strfcal, and how
 * the first day of the week is chosen. That day is one setting for the whole process, so tests
 * that depend on it hold a FirstDayOfWeekScope, which puts the earlier value back even when a test
 * stops early. Tables of known dates cover the year boundaries, and a day-by-day loop checks that
 * the two conversions undo each other.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "datetimetz/calendar.h"
#include "datetimetz/first_day_of_week.h"

namespace quenzo {
namespace {

using testing::FirstDayOfWeekScope;

// One date with its year, week and weekday under both settings. The weekday counts from 1 at the
// first day of the week: Sunday 30 December 2012 is day 7 of week 52 of 2012, or day 1 of week 1
// of 2013. The year is that of the week and may differ from the date's.
struct WeekCase {
    Date date;
    WeekCalendar monday_first;
    WeekCalendar sunday_first;
};

// Days around year boundaries, including week-53 years (2015, 2020) and
// Sundays, where the two ways of counting part.
const WeekCase kWeekCases[] = {
    {Date(2012, 12, 30), {2012, 52, 7}, {2013, 1, 1}},   // Sunday
    {Date(2012, 12, 31), {2013, 1, 1}, {2013, 1, 2}},    // Monday
    {Date(2013, 1, 5), {2013, 1, 6}, {2013, 1, 7}},      // Saturday
    {Date(2013, 1, 6), {2013, 1, 7}, {2013, 2, 1}},      // Sunday
    {Date(2015, 12, 27), {2015, 52, 7}, {2015, 53, 1}},  // Sunday
    {Date(2016, 1, 1), {2015, 53, 5}, {2015, 53, 6}},    // Friday
    {Date(2016, 1, 3), {2015, 53, 7}, {2016, 1, 1}},     // Sunday
    {Date(2016, 1, 4), {2016, 1, 1}, {2016, 1, 2}},      // Monday
    {Date(2021, 1, 3), {2020, 53, 7}, {2021, 1, 1}},     // Sunday
    {Date(2017, 2, 16), {2017, 7, 4}, {2017, 7, 5}},     // Thursday
};

TEST(WeekCalendar, MondayFirstIsTheIsoCalendar) {
    FirstDayOfWeekScope scope(MONDAY);
    for (const auto& c : kWeekCases) {
        EXPECT_EQ(weekcalendar(c.date), c.monday_first) << c.date.isoformat();
        // Compares with the ISO calendar of Date as well, so the table is not the sole measure.
        EXPECT_EQ(weekcalendar(c.date), c.date.isocalendar()) << c.date.isoformat();
    }
}

TEST(WeekCalendar, SundayFirstMovesSundaysToTheNextWeek) {
    FirstDayOfWeekScope scope(SUNDAY);
    for (const auto& c : kWeekCases)
        EXPECT_EQ(weekcalendar(c.date), c.sunday_first) << c.date.isoformat();
    // The time of day plays no part: a minute before midnight still counts as Sunday.
    EXPECT_EQ(weekcalendar(DateTime(Date(2013, 1, 6), 23, 59)), (WeekCalendar{2013, 2, 1}));
}

// A week and the dates it spans. The week may lie outside the year and is then counted on from
// week 1: with Monday first, week 0 of 2013 is the one before, 24 to 30 December 2012, and week 53
// of 2016 runs into January 2017.
struct WeekDatesCase {
    int first_day;
    int year;
    int week;
    Date first;
    Date last;
};

TEST(DatesForWeek, FirstAndLastDayOfWeeks) {
    const WeekDatesCase cases[] = {
        {MONDAY, 2013, 1, Date(2012, 12, 31), Date(2013, 1, 6)},
        {SUNDAY, 2013, 1, Date(2012, 12, 30), Date(2013, 1, 5)},
        {MONDAY, 2012, 1, Date(2012, 1, 2), Date(2012, 1, 8)},  // 1 January 2012 is a Sunday
        {SUNDAY, 2012, 1, Date(2012, 1, 1), Date(2012, 1, 7)},
        {MONDAY, 2013, 0, Date(2012, 12, 24), Date(2012, 12, 30)},
        {MONDAY, 2015, 53, Date(2015, 12, 28), Date(2016, 1, 3)},
        {SUNDAY, 2015, 53, Date(2015, 12, 27), Date(2016, 1, 2)},
        {MONDAY, 2016, 53, Date(2017, 1, 2), Date(2017, 1, 8)},  // 2016 has 52 weeks
        {MONDAY, 2016, 1, Date(2016, 1, 4), Date(2016, 1, 10)},
        {SUNDAY, 2016, 1, Date(2016, 1, 3), Date(2016, 1, 9)},
    };
    for (const auto& c : cases) {
        // Made anew in each round, so every case runs under its own first day.
        FirstDayOfWeekScope scope(c.first_day);
        const auto [first, last] = dates_for_week(c.year, c.week);
        EXPECT_EQ(first, c.first) << c.year << "-W" << c.week << " first day " << c.first_day;
        EXPECT_EQ(last, c.last) << c.year << "-W" << c.week << " first day " << c.first_day;
    }
}

TEST(DatesForWeek, AgreesWithWeekCalendarOnEveryDay) {
    for (int first_day : {MONDAY, SUNDAY}) {
        FirstDayOfWeekScope scope(first_day);
        // Spans thirteen full years, with leap years and years of 53 weeks among them. Going to
        // week and weekday and back must give the same day; ASSERT stops at the first mismatch
        // instead of reporting thousands.
        for (Date d(2008, 12, 20); d < Date(2022, 1, 10); d = d.add_days(1)) {
            const WeekCalendar cal = weekcalendar(d);
            const auto [first, last] = dates_for_week(cal.year, cal.week);
            ASSERT_EQ(first.add_days(cal.weekday - 1), d) << d.isoformat() << " " << first_day;
            ASSERT_EQ(last, first.add_days(6));
            ASSERT_EQ(first.weekday(), first_day);
        }
    }
}

TEST(DatesForWeek, FailsOutsideSupportedYears) {
    FirstDayOfWeekScope scope(MONDAY);
    EXPECT_THROW(dates_for_week(0, 1), DateValueError);
    // Week 60 of 9999 would fall in the year 10000, and week 0 of year 1 would start before year
    // 1.
    EXPECT_THROW(dates_for_week(9999, 60), DateValueError);
    EXPECT_THROW(dates_for_week(1, 0), DateValueError);
}

TEST(Strfcal, ReplacesWeekCodesOnly) {
    FirstDayOfWeekScope scope(MONDAY);
    // A Monday in week 1 of 2013, so %Y must give 2013 and not the date's own year. %W is padded
    // to two digits, codes such as %d stay as they are, and %% gives one percent sign that starts
    // no new code: "%%w" becomes "%w", but "%%%w" becomes "%1".
    const Date d(2012, 12, 31);
    struct Case {
        const char* format;
        const char* result;
    };
    const Case cases[] = {
        {"%Y-W%W-%w", "2013-W01-1"},
        {"%d %Y", "%d 2013"},
        {"end %", "end %"},
        {"%%w", "%w"},
        {"%%%w", "%1"},
        {"%\n%W", "%\n01"},
        {"Wöche %W €", "Wöche 01 €"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(strfcal(c.format, d), c.result) << c.format;
    EXPECT_EQ(strfcal("%Y-W%W-%w", DateTime(Date(2016, 1, 1), 12)), "2015-W53-5");
}

TEST(Strfcal, FollowsTheFirstDayOfWeek) {
    FirstDayOfWeekScope scope(SUNDAY);
    // With Sunday first this Monday is day 2 of its week, and Sunday 6 January already opens week
    // 2.
    EXPECT_EQ(strfcal("%Y-W%W-%w", Date(2012, 12, 31)), "2013-W01-2");
    EXPECT_EQ(strfcal("%Y-W%W-%w", Date(2013, 1, 6)), "2013-W02-1");
}

TEST(FirstDayOfWeek, FromTranslation) {
    LogCapture capture;
    EXPECT_EQ(first_day_of_week_from_translation("calendar:week_start:0"), SUNDAY);
    EXPECT_EQ(first_day_of_week_from_translation("calendar:week_start:1"), MONDAY);
    // Checked before the malformed text below, which falls back to Sunday and does log a warning.
    EXPECT_TRUE(capture.messages().empty());
    EXPECT_EQ(first_day_of_week_from_translation("calendar:week_start:x"), SUNDAY);
    EXPECT_TRUE(capture.contains("Whoever translated 'calendar:week_start:0' did so wrongly.",
                                 LogLevel::Warning));
}

TEST(FirstDayOfWeek, SetterAcceptsOnlyMondayOrSunday) {
    // Also undoes the direct call to the setter below, since the scope restores the value from
    // before the test.
    FirstDayOfWeekScope scope(SUNDAY);
    EXPECT_EQ(first_day_of_week(), SUNDAY);
    set_first_day_of_week(MONDAY);
    EXPECT_EQ(first_day_of_week(), MONDAY);
    EXPECT_THROW(set_first_day_of_week(3), std::invalid_argument);
}

TEST(FirstDayOfWeek, PortableLocaleLeavesTheChoiceToTheTranslation) {
    // The tests run under C.UTF-8, which tells nothing about weeks; with no
    // catalog installed the untranslated text means Sunday.
    if (!first_day_of_week_from_locale()) {
        // Starts from Monday, so that finding Sunday afterwards proves that
        // init_first_day_of_week() set it.
        FirstDayOfWeekScope scope(MONDAY);
        init_first_day_of_week();
        EXPECT_EQ(first_day_of_week(), SUNDAY);
    }
}

}  // namespace
}  // namespace quenzo
