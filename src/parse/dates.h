#pragma once
// Dates written in page text: a day ("2017-02-16"), a month ("2017-02"), an
// ISO week with an optional weekday ("2017-W07", "17W07", "wk1707.2") and
// the relative words "today", "tomorrow", "yesterday", "thisweek" and
// "thismonth" with an offset. Weeks are counted as the locale counts them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/regex.h"
#include "datetimetz/calendar.h"
#include "datetimetz/datetime.h"

namespace quenzo {

// A span of whole days read from text. All failures of this module are
// DateValueError.
class DateRange {
public:
    virtual ~DateRange() = default;
    virtual Date first_day() const = 0;
    virtual Date last_day() const = 0;
    // The written form, as parse_date reads it back.
    virtual std::string to_string() const = 0;
    virtual const char* kind() const = 0;
    // "<Day: 2017-02-16>"
    std::string debug_text() const;
    bool contains(const Date& date) const { return first_day() <= date && date <= last_day(); }
};

class Day : public DateRange, public Date {
public:
    using Date::Date;
    explicit Day(const Date& date) : Date(date) {}

    // Weekday 1 to 6 is Monday to Saturday of the week, 0 the Sunday before
    // that Monday and 7 the Sunday after that Saturday, whichever day the
    // locale starts its weeks with.
    static Day new_from_weeknumber(int year, int week, int weekday);
    static Day today(int offset = 0);
    static Day tomorrow(int offset = 0);
    static Day yesterday(int offset = 0);

    // (year, week, weekday) with weekday 1 Monday to 7 Sunday, except that
    // where weeks start on Sunday a Sunday is weekday 0 of the next week.
    WeekCalendar weekcalendar() const;
    // "2017-W7-4"
    std::string weekformat() const;

    Date first_day() const override { return *this; }
    Date last_day() const override { return *this; }
    std::string to_string() const override { return isoformat(); }
    const char* kind() const override { return "Day"; }
};

class Week : public DateRange {
public:
    Week(int year, int week);
    // The week of today plus `offset` weeks.
    static Week thisweek(int offset = 0);

    int year() const { return year_; }
    int week() const { return week_; }
    // Follows the locale's first day of the week.
    Date first_day() const override;
    Date last_day() const override { return first_day().add_days(6); }
    std::string to_string() const override;  // "2017-W7"
    const char* kind() const override { return "Week"; }

private:
    int year_;
    int week_;
};

class Month : public DateRange {
public:
    // Throws DateValueError for a month outside 1 to 12.
    Month(int year, int month);
    // The current month plus `offset` months.
    static Month thismonth(int offset = 0);

    int year() const { return year_; }
    int month() const { return month_; }
    Date first_day() const override { return Date(year_, month_, 1); }
    Date last_day() const override;
    std::string to_string() const override;  // "2017-2"
    const char* kind() const override { return "Month"; }

private:
    int year_;
    int month_;
};

// Pattern text and compiled form of the date forms, anywhere in a text and
// not followed by a word character or "-". The texts are for callers that
// embed them in larger patterns.
std::string_view date_re_pattern();
const Regex& date_re();
// The same, also matching a relative word with an optional signed offset.
std::string_view date_re_incl_today_tomorrow_pattern();
const Regex& date_re_incl_today_tomorrow();

// Reads a day, week or month. Throws DateValueError ("Could not parse: %s")
// when no form fits, or when the date does not exist.
std::unique_ptr<DateRange> parse_date(std::string_view text);
// As parse_date, also reading the relative words (lower case only) with an
// optional offset in days, weeks or months: "today", "tomorrow+1",
// "thismonth -2".
std::unique_ptr<DateRange> parse_date_incl_today_tomorrow(std::string_view text);

// The older free form of task dates: day, month and optional year (or year,
// month, day) with any single separators. Returns (year, month, day) without
// checking the calendar, or nullopt when the text holds no such date.
std::optional<std::tuple<int, int, int>> old_parse_date(std::string_view text);
// As old_parse_date with a given today, for a stable year choice.
std::optional<std::tuple<int, int, int>> old_parse_date(std::string_view text, const Date& today);

}  // namespace quenzo
