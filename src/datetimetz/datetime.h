#pragma once
// Plain calendar values: a duration, a date in the proleptic Gregorian
// calendar (years 1 to 9999) and a date with time of day and an optional
// offset from UTC. Dates and times of pages, journals and templates use these
// so that no caller needs another date facility.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quenzo {

// Out-of-range fields, dates beyond year 9999 and texts that are no date.
QUENZO_DECLARE_ERROR(DateValueError, Error, "");

// A signed span of time with microsecond resolution.
class Duration {
public:
    constexpr Duration() = default;

    static constexpr Duration microseconds(std::int64_t n) { return Duration(n); }
    static constexpr Duration seconds(std::int64_t n) { return Duration(n * kSecond); }
    static constexpr Duration minutes(std::int64_t n) { return Duration(n * 60 * kSecond); }
    static constexpr Duration hours(std::int64_t n) { return Duration(n * 3600 * kSecond); }
    static constexpr Duration days(std::int64_t n) { return Duration(n * kDay); }
    static constexpr Duration weeks(std::int64_t n) { return Duration(n * 7 * kDay); }

    constexpr std::int64_t count() const { return us_; }  // in microseconds
    // Whole days, rounded towards negative infinity (so -1 second is day -1).
    constexpr std::int64_t total_days() const {
        return us_ >= 0 ? us_ / kDay : -((-us_ + kDay - 1) / kDay);
    }
    // Whole seconds, rounded towards negative infinity.
    constexpr std::int64_t total_seconds() const {
        return us_ >= 0 ? us_ / kSecond : -((-us_ + kSecond - 1) / kSecond);
    }

    constexpr Duration operator-() const { return Duration(-us_); }
    constexpr Duration operator+(Duration o) const { return Duration(us_ + o.us_); }
    constexpr Duration operator-(Duration o) const { return Duration(us_ - o.us_); }
    constexpr Duration operator*(std::int64_t n) const { return Duration(us_ * n); }
    constexpr auto operator<=>(const Duration&) const = default;

    static constexpr std::int64_t kSecond = 1'000'000;
    static constexpr std::int64_t kDay = 86'400 * kSecond;

private:
    constexpr explicit Duration(std::int64_t us) : us_(us) {}
    std::int64_t us_ = 0;
};

// (year, week, weekday) of a week calendar.
struct WeekCalendar {
    int year;
    int week;
    int weekday;
    auto operator<=>(const WeekCalendar&) const = default;
};

class Date {
public:
    static constexpr int MIN_YEAR = 1;
    static constexpr int MAX_YEAR = 9999;

    // Throws DateValueError for a field outside its range.
    Date(int year, int month, int day);
    // Day 1 is 1 January of year 1.
    static Date from_ordinal(std::int64_t ordinal);
    // The current date on the local calendar.
    static Date today();

    static bool is_leap_year(int year);
    // Throws DateValueError for a month outside 1 to 12.
    static int days_in_month(int year, int month);

    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    std::int64_t toordinal() const;
    int weekday() const;     // 0 Monday to 6 Sunday
    int isoweekday() const;  // 1 Monday to 7 Sunday
    // ISO 8601 year, week (week 1 holds the year's first Thursday) and weekday.
    WeekCalendar isocalendar() const;
    // The same date in another year or month; throws when it does not exist.
    Date replace(std::optional<int> year, std::optional<int> month = {},
                 std::optional<int> day = {}) const;

    // Adding whole days; the time part of a duration is ignored as a date has
    // no time. Throws DateValueError beyond the supported years.
    Date add_days(std::int64_t days) const;
    Date operator+(Duration d) const { return add_days(d.total_days()); }
    Date operator-(Duration d) const { return add_days(-d.total_days()); }
    Duration operator-(const Date& other) const;

    // "YYYY-MM-DD"
    std::string isoformat() const;

    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;

private:
    int year_;
    int month_;
    int day_;
};

// A date and a time of day, naive (no offset) or aware (with its offset from
// UTC and, when known, the zone's name for that moment).
class DateTime {
public:
    // Throws DateValueError for a field outside its range.
    DateTime(const Date& date, int hour = 0, int minute = 0, int second = 0, int microsecond = 0,
             std::optional<Duration> utc_offset = std::nullopt, std::string tzname = {});

    // "YYYY-MM-DD", optionally followed by "T" or a blank and "HH:MM",
    // ":SS", ".ffffff" and "Z" or an offset "+HH:MM" (or "+HHMM").
    static DateTime fromisoformat(std::string_view text);

    const Date& date() const { return date_; }
    int year() const { return date_.year(); }
    int month() const { return date_.month(); }
    int day() const { return date_.day(); }
    int hour() const { return hour_; }
    int minute() const { return minute_; }
    int second() const { return second_; }
    int microsecond() const { return microsecond_; }
    const std::optional<Duration>& utcoffset() const { return utc_offset_; }
    const std::string& tzname() const { return tzname_; }
    bool is_aware() const { return utc_offset_.has_value(); }

    // The same moment with the fraction of a second set to zero.
    DateTime without_microseconds() const;
    // The same wall-clock time with another offset (or none).
    DateTime with_offset(std::optional<Duration> utc_offset, std::string tzname = {}) const;

    // Seconds since 1970-01-01T00:00:00Z; a naive value counts as UTC.
    std::int64_t timestamp() const;

    // Wall-clock arithmetic: the offset stays as it is.
    DateTime operator+(Duration d) const;
    DateTime operator-(Duration d) const { return *this + (-d); }
    // Aware values are compared as moments; mixing naive and aware values
    // is a programming fault (std::logic_error).
    Duration operator-(const DateTime& other) const;
    bool operator==(const DateTime& other) const;
    std::strong_ordering operator<=>(const DateTime& other) const;

    // "YYYY-MM-DDTHH:MM:SS", then ".ffffff" when there is a fraction of a
    // second, then the offset as "+HH:MM" for an aware value.
    std::string isoformat(char sep = 'T') const;

private:
    // Microseconds since 0001-01-01T00:00 of the wall clock.
    std::int64_t wall_microseconds() const;
    static DateTime from_wall_microseconds(std::int64_t us, std::optional<Duration> utc_offset,
                                           std::string tzname);

    Date date_;
    int hour_;
    int minute_;
    int second_;
    int microsecond_;
    std::optional<Duration> utc_offset_;
    std::string tzname_;
};

// "+HH:MM" (with ":SS" when the offset has seconds).
std::string format_utc_offset(Duration offset);

}  // namespace quenzo
