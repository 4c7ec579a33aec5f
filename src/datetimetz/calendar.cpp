/*
 * Works out whether the user's week starts on Monday or Sunday and derives week numbers, week
 * spans and formatted week texts from that answer. The answer sits in one atomic integer shared by
 * the process: the first reader fills it from the LC_TIME locale named in the environment or,
 * failing that, from the translation, unless a day was set before. Week numbers start from the ISO
 * calendar of Date and are shifted for Sunday weeks, so setting another day changes later results.
 */
#include "datetimetz/calendar.h"

#include <glib.h>
#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "base/log.h"
#include "base/strings.h"

namespace quenzo {

namespace {

const Logger calendar_log("quenzo.datetimetz");

// Lies outside the two valid values, 0 and 6, so it cannot be mistaken for a decided day.
constexpr int kUndecided = -1;
std::atomic<int> g_first_day_of_week{kUndecided};

// The locale name the C library would pick for LC_TIME from the environment.
std::string time_locale_from_environment() {
    // The order is that of the C library: LC_ALL overrides LC_TIME, which overrides LANG. A
    // variable set to an empty text counts as unset.
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(var);
        if (value && *value) return value;
    }
    return {};
}

bool is_portable_locale(std::string_view name) {
    return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

struct LocaleDeleter {
    void operator()(locale_t l) const noexcept { freelocale(l); }
};
using LocalePtr = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

}  // namespace

std::optional<int> first_day_of_week_from_locale() {
    const std::string name = time_locale_from_environment();
    // The portable locale carries no territory, so it says nothing about
    // the user's week.
    if (is_portable_locale(name)) return std::nullopt;
    LocalePtr locale(newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr)));
    if (!locale) {
        calendar_log.info("Locale not available: %s", name);
        return std::nullopt;
    }
#ifdef _NL_TIME_FIRST_WEEKDAY
    // FIRST_WEEKDAY counts from 1 at the locale's week origin, a known Sunday
    // (1997-11-30) or Monday (1997-12-01).
    const int first_weekday = nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, locale.get())[0];
    // For this item glibc returns the number itself in place of a pointer, so the pointer is
    // converted and must not be dereferenced.
    const auto origin = static_cast<std::uint32_t>(
        reinterpret_cast<std::uintptr_t>(nl_langinfo_l(_NL_TIME_WEEK_1STDAY, locale.get())));
    const int origin_day = origin == 19971201 ? 1 : 0;  // 0 Sunday, 1 Monday
    // Origin Sunday with first weekday 2 gives (0 + 2 - 1 + 7) % 7 = 1, Monday; origin Monday with
    // first weekday 1 gives 1 too. A start on another day, such as Saturday, ends up as SUNDAY.
    const int start = (origin_day + first_weekday - 1 + 7) % 7;
    const int result = start == 1 ? MONDAY : SUNDAY;
    calendar_log.debug("According to the locale %s the first day of the week is %s", name,
              result == MONDAY ? "Monday" : "Sunday");
    return result;
#else
    return std::nullopt;
#endif
}

int first_day_of_week_from_translation(std::string_view translated) {
    if (translated.ends_with('1')) return MONDAY;
    if (!translated.ends_with('0'))
        calendar_log.warning("Whoever translated 'calendar:week_start:0' did so wrongly.");
    return SUNDAY;
}

void init_first_day_of_week() {
    int day = kUndecided;
    // A failure here leaves the day undecided, so the translation below still supplies one.
    // Without a translation gettext returns the message itself, whose final "0" means Sunday.
    try {
        if (auto from_locale = first_day_of_week_from_locale()) day = *from_locale;
    } catch (const std::exception& e) {
        calendar_log.error("Could not read the first day of the week from the locale: %s", e.what());
    }
    if (day == kUndecided)
        day = first_day_of_week_from_translation(g_dgettext("quenzo", "calendar:week_start:0"));
    g_first_day_of_week.store(day);
}

int first_day_of_week() {
    int day = g_first_day_of_week.load();
    if (day == kUndecided) {
        init_first_day_of_week();
        day = g_first_day_of_week.load();
    }
    return day;
}

void set_first_day_of_week(int day) {
    if (day != MONDAY && day != SUNDAY)
        throw std::invalid_argument("first day of the week must be MONDAY or SUNDAY");
    g_first_day_of_week.store(day);
}

WeekCalendar weekcalendar(const Date& date) {
    const WeekCalendar iso = date.isocalendar();
    if (first_day_of_week() == MONDAY) return iso;
    // 2023-01-01 is a Sunday in ISO week 52 of 2022; the Monday after it yields week 1 of 2023.
    // The next day exists even at the end of the range, as 9999-12-31 is a Friday.
    if (iso.weekday == 7) {
        const WeekCalendar next = date.add_days(1).isocalendar();
        return {next.year, next.week, 1};
    }
    return {iso.year, iso.week, iso.weekday + 1};
}

std::pair<Date, Date> dates_for_week(int year, int week) {
    const Date jan1(year, 1, 1);
    const WeekCalendar jan1_iso = jan1.isocalendar();
    // Back to the first day of the week that holds 1 January; a Sunday
    // 1 January goes back a whole week when weeks start on Sunday, as that
    // Sunday belongs to the week after.
    const int days_back =
        first_day_of_week() == MONDAY ? jan1_iso.weekday - 1 : jan1_iso.weekday;
    // When 1 January lies in the last week of the previous year, that week
    // counts as week 0 here.
    const int weeks_forward = jan1_iso.week == 1 ? week - 1 : week;
    // With Sunday weeks, 1 January 2023 (ISO weekday 7, week 52) goes back 7 days and week 1
    // forward 7, giving 2023-01-01 to 2023-01-07.
    const Date first = jan1.add_days(-days_back + 7LL * weeks_forward);
    return {first, first.add_days(6)};
}

std::string strfcal(std::string_view format, const Date& date) {
    const WeekCalendar cal = weekcalendar(date);
    std::string out;
    out.reserve(format.size());
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A "%" at the end of the text or of a line has no code to read and is copied as it is.
        if (c != '%' || i + 1 >= format.size() || format[i + 1] == '\n') {
            out += c;
            continue;
        }
        const char code = format[++i];
        switch (code) {
            case 'w': out += std::to_string(cal.weekday); break;
            case 'W': {
                char week[16];
                std::snprintf(week, sizeof week, "%02d", cal.week);
                out += week;
                break;
            }
            case 'Y': out += std::to_string(cal.year); break;
            case '%': out += '%'; break;
            default:
                out += '%';
                out += code;
        }
    }
    return out;
}

}  // namespace quenzo
