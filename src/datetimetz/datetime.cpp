/*
 * Implements calendar arithmetic by turning values into plain counts and back. A Date becomes a
 * day ordinal and a DateTime a number of wall-clock microseconds since year 1; sums are done on
 * those counts, and the results go through the checking constructors, so a result outside years 1
 * to 9999 throws instead of wrapping. Differences, comparisons and timestamps first subtract the
 * UTC offset, with a missing offset counted as zero.
 */
#include "datetimetz/datetime.h"

#include <cstdio>
#include <stdexcept>

#include "base/regex.h"
#include "base/strings.h"
#include "datetimetz/glib_time.h"

namespace quenzo {

namespace {

// 1970-01-01 as an ordinal (day 1 is 0001-01-01).
constexpr std::int64_t kEpochOrdinal = 719163;
constexpr std::int64_t kMaxOrdinal = 3652059;  // 9999-12-31

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so that a leap day falls at the end of a year and month
    // lengths follow one formula. January and February therefore belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // For March onwards the -3 wraps in unsigned arithmetic, yet the sum is right because m is at
    // least 3. January gives 10, and (153 * 10 + 2) / 5 = 306 days since 1 March.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, with the same 400-year eras of 146097 days and years that begin
// in March.
void civil_from_days(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out leap days before dividing by 365. Day 1460, the leap day that
    // closes the fourth year, gives 1459 / 365 = 3; a plain division would give 4, one year too
    // far.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

// Rounds down where "/" rounds towards zero: -1 over 1000000 gives -1, not 0. b must be positive.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

void check_range(int value, int low, int high, const char* what) {
    if (value < low || value > high)
        throw DateValueError(format("%s must be in %i..%i", what, low, high));
}

}  // namespace

// ---- Date -------------------------------------------------------------------

Date::Date(int year, int month, int day) : year_(year), month_(month), day_(day) {
    check_range(year, MIN_YEAR, MAX_YEAR, "year");
    check_range(month, 1, 12, "month");
    // The month must have been checked by now, as the length of the month depends on it.
    if (day < 1 || day > days_in_month(year, month))
        throw DateValueError("day is out of range for month");
}

Date Date::from_ordinal(std::int64_t ordinal) {
    // Checked before the conversion, which narrows the year to int. Date arithmetic passes through
    // here, so this is its range check.
    if (ordinal < 1 || ordinal > kMaxOrdinal) throw DateValueError("date value out of range");
    int y = 0, m = 0, d = 0;
    civil_from_days(ordinal - kEpochOrdinal, y, m, d);
    return Date(y, m, d);
}

Date Date::today() {
    datetimetz::GDateTimePtr now(g_date_time_new_now_local());
    int y = 0, m = 0, d = 0;
    g_date_time_get_ymd(now.get(), &y, &m, &d);
    return Date(y, m, d);
}

bool Date::is_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int Date::days_in_month(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    check_range(month, 1, 12, "month");
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::int64_t Date::toordinal() const {
    return days_from_civil(year_, static_cast<unsigned>(month_), static_cast<unsigned>(day_)) +
           kEpochOrdinal;
}

int Date::weekday() const {
    // Ordinal 1 (0001-01-01) was a Monday.
    return static_cast<int>((toordinal() + 6) % 7);
}

int Date::isoweekday() const { return weekday() + 1; }

WeekCalendar Date::isocalendar() const {
    // The ISO year is the year of this week's Thursday; week 1 is the week
    // holding that year's first Thursday (so also its 4 January).
    const Date thursday = add_days(3 - weekday());
    const int iso_year = thursday.year_;
    const std::int64_t jan1 = Date(iso_year, 1, 1).toordinal();
    const int week = static_cast<int>((thursday.toordinal() - jan1) / 7 + 1);
    return {iso_year, week, isoweekday()};
}

Date Date::replace(std::optional<int> year, std::optional<int> month,
                   std::optional<int> day) const {
    // The parts are checked together, so 29 February moved to a common year throws and is not
    // shifted to the 28th.
    return Date(year.value_or(year_), month.value_or(month_), day.value_or(day_));
}

Date Date::add_days(std::int64_t days) const { return from_ordinal(toordinal() + days); }

Duration Date::operator-(const Date& other) const {
    return Duration::days(toordinal() - other.toordinal());
}

std::string Date::isoformat() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year_, month_, day_);
    return buf;
}

// ---- DateTime ---------------------------------------------------------------

DateTime::DateTime(const Date& date, int hour, int minute, int second, int microsecond,
                   std::optional<Duration> utc_offset, std::string tzname)
    : date_(date),
      hour_(hour),
      minute_(minute),
      second_(second),
      microsecond_(microsecond),
      utc_offset_(utc_offset),
      tzname_(std::move(tzname)) {
    check_range(hour, 0, 23, "hour");
    check_range(minute, 0, 59, "minute");
    check_range(second, 0, 59, "second");
    check_range(microsecond, 0, 999999, "microsecond");
    // Both limits are excluded, so 24:00 is refused in either direction.
    if (utc_offset && (*utc_offset <= -Duration::days(1) || *utc_offset >= Duration::days(1)))
        throw DateValueError("offset must be less than one day");
}

DateTime DateTime::fromisoformat(std::string_view text) {
    static const Regex iso_re(
        R"(([0-9]{4})-([0-9]{2})-([0-9]{2}))"
        R"((?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\.([0-9]{1,6}))?)?)"
        R"((Z|[+-]([0-9]{2}):?([0-9]{2}))?)?)");
    auto m = iso_re.full_match(text);
    if (!m) throw DateValueError(format("Invalid isoformat string: '%s'", text));
    auto number = [&](std::size_t group) {
        // Groups left out of the text count as 0: a missing time means midnight, and "Z", which
        // has no digits, gives an offset of zero and so an aware value.
        return m->matched(group) ? std::stoi(std::string(m->str(group))) : 0;
    };
    int microsecond = 0;
    if (m->matched(7)) {
        std::string fraction(m->str(7));
        // Digits are padded on the right to make microseconds: ".5" becomes "500000", not 5.
        fraction.resize(6, '0');
        microsecond = std::stoi(fraction);
    }
    std::optional<Duration> offset;
    if (m->matched(8)) {
        offset = Duration::hours(number(9)) + Duration::minutes(number(10));
        // The sign applies to hours and minutes together: "-05:30" is minus 330 minutes.
        if (m->str(8).front() == '-') offset = -*offset;
    }
    return DateTime(Date(number(1), number(2), number(3)), number(4), number(5), number(6),
                    microsecond, offset);
}

DateTime DateTime::without_microseconds() const {
    return DateTime(date_, hour_, minute_, second_, 0, utc_offset_, tzname_);
}

DateTime DateTime::with_offset(std::optional<Duration> utc_offset, std::string tzname) const {
    return DateTime(date_, hour_, minute_, second_, microsecond_, utc_offset, std::move(tzname));
}

std::int64_t DateTime::wall_microseconds() const {
    // Ordinals start at 1, so one is taken off to make 0001-01-01T00:00 zero. Year 9999 stays near
    // 3.2e17, well within 64 bits.
    const std::int64_t seconds = ((date_.toordinal() - 1) * 24 + hour_) * 3600 + minute_ * 60 +
                                 second_;
    return seconds * Duration::kSecond + microsecond_;
}

DateTime DateTime::from_wall_microseconds(std::int64_t us, std::optional<Duration> utc_offset,
                                          std::string tzname) {
    // Rounding down keeps the rest of the day from 0 up even for a negative count, which then
    // fails in from_ordinal with DateValueError.
    const std::int64_t days = floor_div(us, Duration::kDay);
    std::int64_t rest = us - days * Duration::kDay;
    const int microsecond = static_cast<int>(rest % Duration::kSecond);
    rest /= Duration::kSecond;
    return DateTime(Date::from_ordinal(days + 1), static_cast<int>(rest / 3600),
                    static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), microsecond,
                    utc_offset, std::move(tzname));
}

std::int64_t DateTime::timestamp() const {
    const std::int64_t utc_us = wall_microseconds() - utc_offset_.value_or(Duration()).count();
    // The division comes before the shift to 1970, so half a second before the epoch gives -1.
    // 1970-01-01T01:00+01:00 gives 0.
    return floor_div(utc_us, Duration::kSecond) - (kEpochOrdinal - 1) * 86400;
}

DateTime DateTime::operator+(Duration d) const {
    return from_wall_microseconds(wall_microseconds() + d.count(), utc_offset_, tzname_);
}

Duration DateTime::operator-(const DateTime& other) const {
    if (is_aware() != other.is_aware())
        throw std::logic_error("cannot subtract naive and aware date-times");
    // 12:00+02:00 and 10:00Z on one day both reduce to 10:00 UTC, so their difference is zero.
    const std::int64_t a = wall_microseconds() - utc_offset_.value_or(Duration()).count();
    const std::int64_t b = other.wall_microseconds() - other.utc_offset_.value_or(Duration()).count();
    return Duration::microseconds(a - b);
}

bool DateTime::operator==(const DateTime& other) const {
    // Must come before the subtraction, which throws for a mixed pair; here such a pair is just
    // unequal. Offset and zone name do not count, so equal moments in different zones compare
    // equal.
    if (is_aware() != other.is_aware()) return false;
    return (*this - other).count() == 0;
}

std::strong_ordering DateTime::operator<=>(const DateTime& other) const {
    if (is_aware() != other.is_aware())
        throw std::logic_error("cannot compare naive and aware date-times");
    return (*this - other).count() <=> 0;
}

std::string DateTime::isoformat(char sep) const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d:%02d", sep, hour_, minute_, second_);
    std::string out = date_.isoformat() + buf;
    if (microsecond_) {
        std::snprintf(buf, sizeof buf, ".%06d", microsecond_);
        out += buf;
    }
    // A zero offset is written as "+00:00", not "Z"; fromisoformat reads both.
    if (utc_offset_) out += format_utc_offset(*utc_offset_);
    return out;
}

std::string format_utc_offset(Duration offset) {
    const char sign = offset.count() < 0 ? '-' : '+';
    // The sign is split off first, so that hours and minutes are cut from a positive number:
    // -19800 seconds gives "-05:30".
    const std::int64_t seconds = (offset.count() < 0 ? -offset : offset).total_seconds();
    char buf[16];
    if (seconds % 60)
        std::snprintf(buf, sizeof buf, "%c%02d:%02d:%02d", sign, static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    else
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60));
    return buf;
}

}  // namespace quenzo
