/*
 * Reads dates from text and turns them into Day, Week or Month objects, and computes such spans
 * from week numbers or from today plus an offset. The pattern functions give regexes for finding
 * dates inside longer text, while the parsers expect a text that holds nothing but the date.
 * parse_date_incl_today_tomorrow handles the relative words itself and hands other text to
 * parse_date, which removes the marks and picks the form by the number of digits left.
 * old_parse_date stands apart: it returns plain numbers and builds no date from them. Patterns and
 * regexes are function-local statics, built on first use.
 */
#include "parse/dates.h"

#include <charconv>

#include "base/strings.h"

namespace quenzo {

namespace {

// Each form may be followed by anything but a word character or "-", so
// that a date glued to more text or to a longer number is not read.
constexpr std::string_view kDateForms =
    "[0-9]{4}-[0-9]{2}-[0-9]{2}"                              // day
    "|[0-9]{4}-[0-9]{2}"                                      // month
    "|(?:[0-9]{2}|[0-9]{4})-?[Ww][Kk]?[0-9]{2}(?:-[0-9])?"    // week, weekday
    "|[Ww][Kk]?(?:[0-9]{2}|[0-9]{4})[0-9]{2}(?:[.-][0-9])?";  // "wk" notation
// The leading ")" closes the group that build_pattern opens, so the lookahead applies to each
// alternative and not just to the last. "2017-02-1" gives no match: the day form lacks a digit,
// and the month form "2017-02" is refused because "-" follows it.
constexpr std::string_view kNotFollowed = ")(?![\\w-])";
constexpr std::string_view kRelativeWords =
    "(?:today|tomorrow|yesterday|thisweek|thismonth)(?:[+-][0-9]+)?";

std::string build_pattern(bool with_relative_words) {
    std::string pattern = "(?:";
    if (with_relative_words) pattern += std::string(kRelativeWords) + "|";
    return pattern + std::string(kDateForms) + std::string(kNotFollowed);
}

const std::string& plain_pattern() {
    static const std::string pattern = build_pattern(false);
    return pattern;
}

const std::string& relative_pattern() {
    static const std::string pattern = build_pattern(true);
    return pattern;
}

// Digits of a fixed-length slice; the caller has checked they are digits.
int number(std::string_view digits) {
    // The callers here pass at most four digits, so the value fits an int and the result of
    // from_chars needs no check.
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           text.find_first_not_of("0123456789") == std::string_view::npos;
}

[[noreturn]] void could_not_parse(std::string_view text) {
    throw DateValueError(format("Could not parse: %s", text));
}

// Rounds towards minus infinity, where plain division rounds towards zero; b must be positive.
// With b = 12, -1 gives -((1 + 11) / 12) = -1 and -13 gives -((13 + 11) / 12) = -2.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

std::string DateRange::debug_text() const {
    return format("<%s: %s>", kind(), to_string());
}

// ---- Day --------------------------------------------------------------------

Day Day::new_from_weeknumber(int year, int week, int weekday) {
    if (weekday < 0 || weekday > 7)
        throw DateValueError(format("Not a weekday: %i (must be between 0 and 7)", weekday));
    // In a week that starts on Monday, weekday 7 adds six days and weekday 0 goes back one. In a
    // week that starts on Sunday, weekday 0 is the first day itself and 7 is the day after the
    // week ends.
    const Date first = dates_for_week(year, week).first;
    // Weekday numbers name the same calendar day in either locale: 1 is
    // always a Monday.
    return Day(first.weekday() == MONDAY ? first.add_days(weekday - 1) : first.add_days(weekday));
}

Day Day::today(int offset) { return Day(Date::today().add_days(offset)); }
// The offset counts from tomorrow, so tomorrow(-1) is today; yesterday works the same way.
Day Day::tomorrow(int offset) { return today(offset + 1); }
Day Day::yesterday(int offset) { return today(offset - 1); }

WeekCalendar Day::weekcalendar() const {
    // The namespace is spelled out because the plain name would find this member function instead
    // of the free one.
    WeekCalendar cal = quenzo::weekcalendar(static_cast<const Date&>(*this));
    // Year and week stay as the locale counts them, and only the weekday is replaced. A Sunday
    // that opens its week becomes 0 and one that closes it stays 7, which are the numbers
    // new_from_weeknumber needs to get back to the same day.
    if (cal.weekday == 1 && weekday() == SUNDAY)
        cal.weekday = 0;
    else
        cal.weekday = isoweekday();
    return cal;
}

std::string Day::weekformat() const {
    const WeekCalendar cal = weekcalendar();
    return format("%i-W%i-%i", cal.year, cal.week, cal.weekday);
}

// ---- Week and Month ---------------------------------------------------------

Week::Week(int year, int week) : year_(year), week_(week) {
    (void)first_day();  // fails for weeks beyond the supported years
}

Date Week::first_day() const { return dates_for_week(year_, week_).first; }

Week Week::thisweek(int offset) {
    // 7LL makes the product 64 bits wide, so a large offset cannot overflow an int. Year and week
    // are both taken from cal, since around New Year the year a week is counted in can differ from
    // the calendar year.
    const WeekCalendar cal = quenzo::weekcalendar(Date::today().add_days(7LL * offset));
    return Week(cal.year, cal.week);
}

std::string Week::to_string() const { return format("%i-W%i", year_, week_); }

Month::Month(int year, int month) : year_(year), month_(month) {
    (void)Date(year, month, 1);  // validates both
}

Month Month::thismonth(int offset) {
    const Date today = Date::today();
    // Months are counted from 0 here so that division by 12 splits off the years. January with
    // offset -1 gives index -1: floor_div yields -1, the year before, and the remainder -1 + 12 =
    // 11 becomes month 12.
    const std::int64_t index = today.month() - 1 + static_cast<std::int64_t>(offset);
    return Month(static_cast<int>(today.year() + floor_div(index, 12)),
                 static_cast<int>(index - floor_div(index, 12) * 12) + 1);
}

Date Month::last_day() const { return Date(year_, month_, Date::days_in_month(year_, month_)); }

std::string Month::to_string() const { return format("%i-%i", year_, month_); }

// ---- Patterns ---------------------------------------------------------------

std::string_view date_re_pattern() { return plain_pattern(); }

const Regex& date_re() {
    static const Regex re(plain_pattern());
    return re;
}

std::string_view date_re_incl_today_tomorrow_pattern() { return relative_pattern(); }

const Regex& date_re_incl_today_tomorrow() {
    static const Regex re(relative_pattern());
    return re;
}

// ---- Parsing ----------------------------------------------------------------

std::unique_ptr<DateRange> parse_date(std::string_view text) {
    // Upper case lets one search find both "w" and "W". Without hyphens "2017-02-16" and
    // "20170216" are the same text.
    std::string norm = strip(replace_all(utf8_upper(text), "-", ""));
    if (const auto w = norm.find('W'); w != std::string::npos) {
        // Where the year stands before the "W" it must have two or four
        // digits and the week two, so that "2017-W7" cannot pass for week 17
        // of 2020 once the marks are gone.
        const std::size_t year_digits = w;
        // "WK" has to go before "W", or its "K" would stay behind and fail the digit check.
        // "wk1707.2" becomes "17072".
        for (const char* mark : {"WK", "W", "."}) norm = replace_all(norm, mark, "");
        if (!all_digits(norm)) could_not_parse(text);
        const std::size_t rest = norm.size() - year_digits;
        if (year_digits != 0 &&
            ((year_digits != 2 && year_digits != 4) || (rest != 2 && rest != 3)))
            could_not_parse(text);
        const std::string_view d(norm);
        // No year has more than 53 weeks; a larger number is a misreading
        // such as the weekday of "2017-W7-4" taken for a second week digit.
        if (d.size() >= 4 && number(d.substr(d.size() % 2 ? d.size() - 3 : d.size() - 2, 2)) > 53)
            could_not_parse(text);
        // An odd count means a weekday digit at the end, and four or five digits mean a two-digit
        // year, taken as 20xx. "17072" is thus year 2017, week 7, weekday 2.
        switch (d.size()) {
            case 4: return std::make_unique<Week>(2000 + number(d.substr(0, 2)), number(d.substr(2, 2)));
            case 5:
                return std::make_unique<Day>(Day::new_from_weeknumber(
                    2000 + number(d.substr(0, 2)), number(d.substr(2, 2)), number(d.substr(4, 1))));
            case 6: return std::make_unique<Week>(number(d.substr(0, 4)), number(d.substr(4, 2)));
            case 7:
                return std::make_unique<Day>(Day::new_from_weeknumber(
                    number(d.substr(0, 4)), number(d.substr(4, 2)), number(d.substr(6, 1))));
            default: could_not_parse(text);
        }
    }
    // Only text without a "W" gets here, so six digits are a year and month; with a "W" they would
    // have been a year and week.
    if (!all_digits(norm)) could_not_parse(text);
    const std::string_view d(norm);
    if (d.size() == 6) return std::make_unique<Month>(number(d.substr(0, 4)), number(d.substr(4, 2)));
    if (d.size() == 8)
        return std::make_unique<Day>(number(d.substr(0, 4)), number(d.substr(4, 2)),
                                     number(d.substr(6, 2)));
    could_not_parse(text);
}

std::unique_ptr<DateRange> parse_date_incl_today_tomorrow(std::string_view text) {
    static const Regex word_and_rest(R"((\w+)(.*))", Regex::DotAll);
    static const Regex signed_number(R"([+-]?[0-9]+)");
    const std::string stripped = strip(text);
    const auto m = word_and_rest.full_match(stripped);
    // The view is empty when nothing matched, which sends the text to parse_date. Past the test
    // below, m is therefore known to hold a match.
    const std::string_view word = m ? m->str(1) : std::string_view();
    if (word != "today" && word != "tomorrow" && word != "yesterday" && word != "thisweek" &&
        word != "thismonth")
        return parse_date(stripped);

    const std::string rest = strip(m->str(2));
    int offset = 0;
    if (!rest.empty()) {
        // from_chars accepts a minus sign but no plus sign, so the plus is cut off first. The
        // regex still checks the uncut text, which refuses "+-3", and an offset too large for an
        // int ends in the same exception.
        const std::string digits = rest.front() == '+' ? rest.substr(1) : rest;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
        if (!signed_number.full_match(rest) || error != std::errc() ||
            end != digits.data() + digits.size())
            throw DateValueError(format("Invalid offset in date formate: %s", text));
    }
    if (word == "today") return std::make_unique<Day>(Day::today(offset));
    if (word == "tomorrow") return std::make_unique<Day>(Day::tomorrow(offset));
    if (word == "yesterday") return std::make_unique<Day>(Day::yesterday(offset));
    if (word == "thisweek") return std::make_unique<Week>(Week::thisweek(offset));
    return std::make_unique<Month>(Month::thismonth(offset));
}

std::optional<std::tuple<int, int, int>> old_parse_date(std::string_view text) {
    return old_parse_date(text, Date::today());
}

std::optional<std::tuple<int, int, int>> old_parse_date(std::string_view text, const Date& today) {
    static const Regex loose_date("([0-9]{1,4})[^0-9]([0-9]{1,2})(?:[^0-9]([0-9]{1,4}))?");
    const auto m = loose_date.search(text);
    if (!m) return std::nullopt;
    const bool year_first = m->str(1).size() == 4;
    // Four leading digits can only be a year, and a year and month without a day are not accepted:
    // "2017-02" gives nullopt.
    if (year_first && !m->matched(3)) return std::nullopt;
    const int month = number(m->str(2));
    const int day = number(m->str(year_first ? 3 : 1));
    int year = 0;
    if (year_first || m->matched(3)) {
        year = number(m->str(year_first ? 1 : 3));
        // Short years are split at 50: 17 becomes 2017 and 85 becomes 1985.
        if (year < 50)
            year += 2000;
        else if (year < 1000)
            year += 1900;
    } else {
        // A date without year that lies half a year or more back is meant
        // for next year.
        year = today.year() + (today.month() - month >= 6 ? 1 : 0);
    }
    return std::make_tuple(year, month, day);
}

}  // namespace quenzo
