#pragma once
// Weeks as the user's locale counts them: the first day of the week, week
// numbers, the dates of a week and the week codes of format texts.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "datetimetz/datetime.h"

namespace quenzo {

inline constexpr int MONDAY = 0;
inline constexpr int SUNDAY = 6;

// MONDAY or SUNDAY. Decided once, on first use, by init_first_day_of_week.
int first_day_of_week();
// Decides the first day of the week from the locale database when it knows
// the user's locale, else from the translation of "calendar:week_start:0".
// The result holds for the life of the process.
void init_first_day_of_week();
// Fixes the first day of the week (MONDAY or SUNDAY) without asking the
// locale; for a user's preference and for tests. Other values throw
// std::invalid_argument.
void set_first_day_of_week(int day);

// The locale database's first day of the week of the user's locale (from
// the environment), or nullopt when the database does not know the locale.
std::optional<int> first_day_of_week_from_locale();
// The first day of the week that a translation of "calendar:week_start:0"
// stands for: a final "1" is Monday, a final "0" Sunday; anything else is a
// mistranslation that is logged and taken as Sunday.
int first_day_of_week_from_translation(std::string_view translated);

// The ISO calendar of a date, except that where weeks start on Sunday a
// Sunday belongs to the week of the following Monday, and weekdays count
// 1 (Sunday) to 7 (Saturday).
WeekCalendar weekcalendar(const Date& date);
inline WeekCalendar weekcalendar(const DateTime& dt) { return weekcalendar(dt.date()); }

// First and last day of a week as weekcalendar counts them. Week 0 is the
// week before week 1; numbers past the year's last week run into the next
// year. Throws DateValueError beyond years 1 to 9999.
std::pair<Date, Date> dates_for_week(int year, int week);

// Replaces "%w" (weekday 1 to 7), "%W" (week number, two digits), "%Y" (the
// year the week belongs to) and "%%"; other codes stay as written.
std::string strfcal(std::string_view format, const Date& date);
inline std::string strfcal(std::string_view format, const DateTime& dt) {
    return strfcal(format, dt.date());
}

}  // namespace quenzo
