/*
 * Recognises page names that end in a date and turns them into a span of days. daterange_from_path
 * first rejects names by their last character, then range_of tries the day, week, month and year
 * patterns. Numbers that fit a pattern but form no date raise DateValueError, which becomes the
 * same nullopt as a name that fits none.
 */
#include "plugins/journal/daterange.h"

#include <glib.h>

#include "base/regex.h"
#include "datetimetz/calendar.h"

namespace quenzo {

namespace {

// Digits are any Unicode decimal digits, read by their values.
int digits_value(std::string_view digits) {
    int value = 0;
    const char* p = digits.data();
    const char* end = p + digits.size();
    while (p < end) {
        // The patterns pass in at most four digits, so the value fits an int; "05" gives 5.
        value = value * 10 + g_unichar_digit_value(g_utf8_get_char(p));
        p = g_utf8_next_char(p);
    }
    return value;
}

// Tested in this order; the section in front may be anything.
const Regex& day_re() {
    // The month may have one digit but the day needs two: "2026:1:05" is a day page, "2026:1:5" is
    // not.
    static const Regex re(R"(^(?:.*:)?(\d{4}):(\d{1,2}):(\d{2})$)");
    return re;
}
const Regex& week_re() {
    static const Regex re(R"(^(?:.*:)?(\d{4}):Week (\d{2})$)");
    return re;
}
const Regex& month_re() {
    static const Regex re(R"(^(?:.*:)?(\d{4}):(\d{1,2})$)");
    return re;
}
const Regex& year_re() {
    static const Regex re(R"(^(?:.*:)?(\d{4})$)");
    return re;
}

std::optional<JournalDateRange> range_of(const std::string& name) {
    if (auto m = day_re().full_match(name)) {
        Date day(digits_value(m->str(1)), digits_value(m->str(2)), digits_value(m->str(3)));
        return JournalDateRange{"day", day, day};
    }
    if (auto m = week_re().full_match(name)) {
        auto [first, last] = dates_for_week(digits_value(m->str(1)), digits_value(m->str(2)));
        return JournalDateRange{"week", first, last};
    }
    if (auto m = month_re().full_match(name)) {
        const int year = digits_value(m->str(1));
        const int month = digits_value(m->str(2));
        // Braced initialisers are evaluated left to right, so a month such as 13 fails in the
        // first Date before days_in_month is called. "2026:02" covers 1 to 28 February.
        return JournalDateRange{"month", Date(year, month, 1), Date(year, month, Date::days_in_month(year, month))};
    }
    if (auto m = year_re().full_match(name)) {
        const int year = digits_value(m->str(1));
        return JournalDateRange{"year", Date(year, 1, 1), Date(year, 12, 31)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<JournalDateRange> daterange_from_path(const Path& path) {
    // Most pages are no date pages: a name must end in a digit.
    const std::string& name = path.name();
    // A digit may take several bytes in UTF-8, so the last character is found by stepping back to
    // its first byte.
    if (name.empty() || !g_unichar_isdigit(g_utf8_get_char(g_utf8_find_prev_char(name.data(), name.data() + name.size()))))
        return std::nullopt;
    try {
        return range_of(name);
    } catch (const DateValueError&) {
        return std::nullopt;
    }
}

}  // namespace quenzo
