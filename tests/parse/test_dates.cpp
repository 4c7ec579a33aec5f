/*
 * Checks the date parsers against tables of written forms, against days worked out by hand and
 * against the exact wording of errors. A parsed value is compared through its debug text or its
 * first and last day, and a refused one through the message of the DateValueError it throws. The
 * first day of the week is a setting outside the parsers, so tests on week ranges and week numbers
 * open a FirstDayOfWeekScope before they call them. Relative words are measured from the current
 * day, while the old loose parser is mostly given a fixed reference date. The regular expressions
 * that find dates in running text are tested apart from the parsers.
 */
#include <gtest/gtest.h>

#include "datetimetz/first_day_of_week.h"
#include "parse/dates.h"

namespace quenzo {
namespace {

using testing::FirstDayOfWeekScope;

std::string parsed_date(std::string_view text) { return parse_date(text)->debug_text(); }

// Turns a thrown DateValueError into its message, so that error texts can sit in a table. An
// exception of another type passes through and fails the test, and a call that does not throw
// yields "(no error)", which shows up as a plain text mismatch.
std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const DateValueError& e) {
        return e.msg();
    }
    return "(no error)";
}

// The week forms with a weekday come out as a Day, those without as a Week. Weekday 7 of week 7
// and weekday 0 of week 8 both name Sunday 2017-02-19, since 0 is the Sunday before the week's
// Monday. Two-digit years fall in this century: 99 gives 2099, not 1999.
TEST(ParseDate, TheWrittenForms) {
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"2017-02-16", "<Day: 2017-02-16>"},
        {"2017-02", "<Month: 2017-2>"},
        {"2017W07", "<Week: 2017-W7>"},
        {"17W07", "<Week: 2017-W7>"},
        {"17-W07", "<Week: 2017-W7>"},
        {"wk1707", "<Week: 2017-W7>"},
        {"2017-Wk07", "<Week: 2017-W7>"},
        {"17-W07-2", "<Day: 2017-02-14>"},
        {"2017-W07-2", "<Day: 2017-02-14>"},
        {"W1707.7", "<Day: 2017-02-19>"},
        {"W1708.0", "<Day: 2017-02-19>"},
        {"w201707.1", "<Day: 2017-02-13>"},
        {"W17071", "<Day: 2017-02-13>"},
        {"2015-W53", "<Week: 2015-W53>"},
        {"  2017-02-16 ", "<Day: 2017-02-16>"},
        {"99W01", "<Week: 2099-W1>"},
        {"00W01", "<Week: 2000-W1>"},
    };
    // The same results are expected under both settings: the first day of the week moves a week's
    // range, but not its printed number nor the day that a written weekday names.
    for (int first_day : {MONDAY, SUNDAY}) {
        FirstDayOfWeekScope scope(first_day);
        for (const auto& c : cases) EXPECT_EQ(parsed_date(c.text), c.result) << c.text << " " << first_day;
    }
}

// Both ends of a range belong to it: February of the leap year 2016 contains the 29th, and 1 March
// is already outside.
TEST(ParseDate, RangesOfTheForms) {
    FirstDayOfWeekScope scope(MONDAY);
    const auto week = parse_date("2017-W07");
    EXPECT_EQ(week->first_day(), Date(2017, 2, 13));
    EXPECT_EQ(week->last_day(), Date(2017, 2, 19));
    const auto month = parse_date("2016-02");
    EXPECT_EQ(month->first_day(), Date(2016, 2, 1));
    EXPECT_EQ(month->last_day(), Date(2016, 2, 29));
    EXPECT_TRUE(month->contains(Date(2016, 2, 29)));
    EXPECT_FALSE(month->contains(Date(2016, 3, 1)));
    const auto day = parse_date("2017-02-16");
    ASSERT_NE(dynamic_cast<const Day*>(day.get()), nullptr);
    EXPECT_EQ(day->first_day(), day->last_day());

    // Opened while the Monday scope is still alive, so it must take over from here on. The same
    // week text now starts a day earlier, on Sunday 12 February, and ends on Saturday the 18th.
    FirstDayOfWeekScope sunday(SUNDAY);
    EXPECT_EQ(parse_date("2017-W07")->first_day(), Date(2017, 2, 12));
    EXPECT_EQ(parse_date("2017-W07")->last_day(), Date(2017, 2, 18));
}

// Three kinds of refusal are told apart by their text: a form that is not recognised repeats the
// input, a weekday outside 0 to 7 is named, and a well-formed date with an impossible month or day
// gets the calendar's own message. Thus 2017-02-30 passes as a form and fails only on its day.
TEST(ParseDate, ErrorTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"2017-2-16", "Could not parse: 2017-2-16"},
        {"2017.02.16", "Could not parse: 2017.02.16"},
        {"today", "Could not parse: today"},
        {"", "Could not parse: "},
        // The written form of a week has no leading zero; it must not pass
        // for "20-W17-7" once the marks are removed.
        {"2017W7", "Could not parse: 2017W7"},
        {"2017-W7", "Could not parse: 2017-W7"},
        {"2017-W7-4", "Could not parse: 2017-W7-4"},
        {"17-W0712", "Could not parse: 17-W0712"},
        {"2017W54", "Could not parse: 2017W54"},
        {"W17x7", "Could not parse: W17x7"},
        {"W1707.8", "Not a weekday: 8 (must be between 0 and 7)"},
        {"2017-13", "month must be in 1..12"},
        {"2017-02-30", "day is out of range for month"},
        {"16-02-2017", "month must be in 1..12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { parse_date(c.text); }), c.error) << c.text;
    // The weekday range is checked in new_from_weeknumber too, so a direct caller gets the same
    // message as a parsed text.
    EXPECT_EQ(error_of([] { Day::new_from_weeknumber(2017, 7, -1); }),
              "Not a weekday: -1 (must be between 0 and 7)");
}

// Only holds where the printed form is itself a written form. A month prints without a leading
// zero, 2017-02 as "2017-2", so the month sample is one with two digits.
TEST(ParseDate, DayAndMonthWrittenFormsReadBack) {
    for (const char* text : {"2017-02-16", "2017-12"})
        EXPECT_EQ(parse_date(parse_date(text)->to_string())->to_string(),
                  parse_date(text)->to_string());
}

// With Sunday first, a Sunday is day 0 of the week that begins, not day 7 of the one that ends;
// other weekdays keep their number. The year is that of the week: Saturday 2 January 2016 still
// belongs to 2015-W53, and Sunday 30 December 2012 moves to 2013-W1 when weeks start on Sunday.
TEST(Day, WeekNumbersInBothLocales) {
    struct Case {
        Date date;
        const char* monday_first;
        const char* sunday_first;
    };
    const Case cases[] = {
        {Date(2017, 2, 19), "2017-W7-7", "2017-W8-0"},  // Sunday
        {Date(2017, 2, 13), "2017-W7-1", "2017-W7-1"},
        {Date(2012, 12, 31), "2013-W1-1", "2013-W1-1"},
        {Date(2012, 12, 30), "2012-W52-7", "2013-W1-0"},
        {Date(2016, 1, 2), "2015-W53-6", "2015-W53-6"},
    };
    for (const auto& c : cases) {
        {
            // The inner block ends the Monday scope before the Sunday scope is opened.
            FirstDayOfWeekScope scope(MONDAY);
            EXPECT_EQ(Day(c.date).weekformat(), c.monday_first);
        }
        FirstDayOfWeekScope scope(SUNDAY);
        EXPECT_EQ(Day(c.date).weekformat(), c.sunday_first);
    }
}

// Weekday 1 to 7 run from the week's Monday to its Sunday, and 0 is the day before that Monday,
// whatever the locale. That is why day 0 of week 8 equals day 7 of week 7.
TEST(Day, NewFromWeeknumberNamesTheSameDayInEitherLocale) {
    for (int first_day : {MONDAY, SUNDAY}) {
        FirstDayOfWeekScope scope(first_day);
        EXPECT_EQ(Day::new_from_weeknumber(2017, 7, 0), Date(2017, 2, 12));
        EXPECT_EQ(Day::new_from_weeknumber(2017, 7, 1), Date(2017, 2, 13));
        EXPECT_EQ(Day::new_from_weeknumber(2017, 7, 6), Date(2017, 2, 18));
        EXPECT_EQ(Day::new_from_weeknumber(2017, 7, 7), Date(2017, 2, 19));
        EXPECT_EQ(Day::new_from_weeknumber(2017, 8, 0), Day::new_from_weeknumber(2017, 7, 7));
        EXPECT_EQ(Day::new_from_weeknumber(2013, 1, 1), Date(2012, 12, 31));
        // Round trip through the day's own week notation.
        for (Date d(2015, 12, 20); d < Date(2016, 1, 20); d = d.add_days(1)) {
            // The days cross a year with a week 53, so the year must be taken from the week
            // calendar and not from the date: 2 January 2016 has week year 2015.
            const WeekCalendar cal = Day(d).weekcalendar();
            ASSERT_EQ(Day::new_from_weeknumber(cal.year, cal.week, cal.weekday), d)
                << d.isoformat() << " " << first_day;
        }
    }
}

// An offset counts in the unit of its word and is added to the word's own distance: "tomorrow+1"
// is 1 + 1 = 2 days ahead, "yesterday -2" is 1 + 2 = 3 days back, and "thisweek+1" is seven days
// on. Text without such a word falls through to the plain written forms.
TEST(ParseDateInclTodayTomorrow, RelativeWordsWithOffsets) {
    FirstDayOfWeekScope scope(MONDAY);
    const Date today = Date::today();
    EXPECT_EQ(parse_date_incl_today_tomorrow("today")->first_day(), today);
    EXPECT_EQ(parse_date_incl_today_tomorrow("tomorrow+1")->first_day(), today.add_days(2));
    EXPECT_EQ(parse_date_incl_today_tomorrow(" yesterday -2 ")->first_day(), today.add_days(-3));
    EXPECT_EQ(parse_date_incl_today_tomorrow("today-7")->first_day(), today.add_days(-7));
    EXPECT_EQ(parse_date_incl_today_tomorrow("thisweek")->debug_text(),
              Week::thisweek().debug_text());
    const auto next_week = parse_date_incl_today_tomorrow("thisweek+1");
    EXPECT_EQ(next_week->first_day(), Week::thisweek().first_day().add_days(7));
    EXPECT_STREQ(next_week->kind(), "Week");
    const auto month = parse_date_incl_today_tomorrow("thismonth");
    EXPECT_EQ(month->first_day(), Date(today.year(), today.month(), 1));
    EXPECT_EQ(parse_date_incl_today_tomorrow("2017-02")->to_string(), "2017-2");

    // Once a relative word is recognised, the rest must be an offset or the text is refused with
    // this message. A space may stand before the sign but not between sign and digits, and a
    // number too large for an int is refused rather than wrapped.
    EXPECT_EQ(error_of([] { parse_date_incl_today_tomorrow("today x"); }),
              "Invalid offset in date formate: today x");
    EXPECT_EQ(error_of([] { parse_date_incl_today_tomorrow("today+99999999999"); }),
              "Invalid offset in date formate: today+99999999999");
    EXPECT_EQ(error_of([] { parse_date_incl_today_tomorrow("today - 2"); }),
              "Invalid offset in date formate: today - 2");
    // Words are case-sensitive and must end where the word ends, so these count as unknown forms,
    // not as bad offsets.
    EXPECT_EQ(error_of([] { parse_date_incl_today_tomorrow("Today"); }), "Could not parse: Today");
    EXPECT_EQ(error_of([] { parse_date_incl_today_tomorrow("todays"); }), "Could not parse: todays");
}

// The expected month comes from counting months since year 0. From January 2017 with offset -1:
// 2017 * 12 + 1 - 1 - 1 = 24203, which divides into year 2016 and remainder 11, so December.
TEST(Month, ThisMonthWrapsYears) {
    const Date today = Date::today();
    for (int offset : {-25, -13, -12, -1, 0, 1, 11, 12, 24}) {
        const Month m = Month::thismonth(offset);
        const int months = today.year() * 12 + today.month() - 1 + offset;
        EXPECT_EQ(m.year(), months / 12) << offset;
        EXPECT_EQ(m.month(), months % 12 + 1) << offset;
    }
    EXPECT_EQ(Month(2017, 1).to_string(), "2017-1");
    EXPECT_THROW(Month(2017, 13), DateValueError);
    EXPECT_THROW(Month(2017, 0), DateValueError);
}

// A longer text must not be cut down to a shorter date: in "2017-02-161" the part "2017-02" is no
// match either, because a dash follows it.
TEST(DateRe, MatchesFormsNotFollowedByWordCharacterOrDash) {
    struct Case {
        const char* text;
        const char* match;  // nullptr: no match
    };
    const Case cases[] = {
        {"due 2017-02-16.", "2017-02-16"},
        {"(2017-02)", "2017-02"},
        {"2017W07", "2017W07"},
        {"17-W07-2 x", "17-W07-2"},
        {"wk1707.2", "wk1707.2"},
        {"W201707", "W201707"},
        {"2017-02-16x", nullptr},
        {"2017-02-161", nullptr},
        {"2017-02-16_", nullptr},
        {"2017-02-16-", nullptr},
        {"2017-0216a", nullptr},
        {"today", nullptr},
    };
    for (const auto& c : cases) {
        const auto m = date_re().search(c.text);
        if (c.match) {
            ASSERT_TRUE(m) << c.text;
            EXPECT_EQ(m->str(), c.match) << c.text;
        } else {
            // The message is built only when the expectation fails, so m is not read when there is
            // no match.
            EXPECT_FALSE(m) << c.text << " matched " << m->str();
        }
    }
}

TEST(DateRe, InclTodayTomorrowAlsoMatchesRelativeWords) {
    const Regex& re = date_re_incl_today_tomorrow();
    for (const char* text : {"today", "tomorrow+1", "thisweek-2", "thismonth", "2017-W07"})
        EXPECT_TRUE(re.full_match(text)) << text;
    for (const char* text : {"todayx", "today-", "Today", "thisweek-2a"})
        EXPECT_FALSE(re.full_match(text)) << text;
    // Embeddable, as the task list does with its "<" and ">" prefixes.
    const Regex filter("[<>] ?" + std::string(date_re_incl_today_tomorrow_pattern()));
    EXPECT_TRUE(filter.full_match("<today+3"));
    EXPECT_TRUE(filter.full_match("> 2017-02"));
}

// Results are year, month, day, while the text is day first unless it starts with a four-digit
// year. A missing year is filled in from the reference date, and fewer than two usable numbers
// give nullopt.
TEST(OldParseDate, LooseForms) {
    using T = std::tuple<int, int, int>;
    const Date june(2024, 6, 15);
    EXPECT_EQ(old_parse_date("3/4", june), T(2024, 4, 3));
    // Six months back or more: next year.
    EXPECT_EQ(old_parse_date("3/12", june), T(2024, 12, 3));
    // Seen from July, January is six months back and moves to 2025; February, five months back,
    // stays in 2024.
    EXPECT_EQ(old_parse_date("3/1", Date(2024, 7, 1)), T(2025, 1, 3));
    EXPECT_EQ(old_parse_date("3/2", Date(2024, 7, 1)), T(2024, 2, 3));
    EXPECT_EQ(old_parse_date("1-2-10", june), T(2010, 2, 1));
    EXPECT_EQ(old_parse_date("1-2-75", june), T(1975, 2, 1));
    // A year below 1000 gets a century added: 10 becomes 2010, 75 becomes 1975, and 999 becomes
    // 1900 + 999 = 2899.
    EXPECT_EQ(old_parse_date("1.2.999", june), T(2899, 2, 1));
    EXPECT_EQ(old_parse_date("1.2.2001", june), T(2001, 2, 1));
    EXPECT_EQ(old_parse_date("due 2010-3-4 or so", june), T(2010, 3, 4));
    EXPECT_EQ(old_parse_date("31/2", june), T(2024, 2, 31));  // not checked
    EXPECT_EQ(old_parse_date("2010-3", june), std::nullopt);
    EXPECT_EQ(old_parse_date("no date", june), std::nullopt);
    EXPECT_EQ(old_parse_date("42", june), std::nullopt);
    // Without a reference date the year depends on the day of the run, so only the presence of a
    // result is checked.
    EXPECT_TRUE(old_parse_date("3/4").has_value());
}

}  // namespace
}  // namespace quenzo
