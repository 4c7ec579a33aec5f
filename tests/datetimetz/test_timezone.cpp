/*
 * Checks the current time, zone rules and date formatting. A LocalTimezone takes a wall time
 * without an offset and finds the offset, daylight saving part and name valid then, or turns a
 * timestamp into local time. The strftime tests cover literal text, padding, the width limit and
 * the zone fields of a DateTime.
 */
#include <gtest/gtest.h>

#include "base/regex.h"
#include "datetimetz/strftime.h"
#include "datetimetz/timezone.h"

namespace quenzo {
namespace {

TEST(Now, IsLocalAwareAndInWholeSeconds) {
    const DateTime t = now();
    EXPECT_TRUE(t.is_aware());
    EXPECT_EQ(t.microsecond(), 0);
    EXPECT_EQ(*t.utcoffset(), LocalTimezone().utcoffset(t));
    // The full match requires an offset and leaves no room for a fraction of a second.
    const Regex page_header_form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    EXPECT_TRUE(page_header_form.full_match(t.isoformat())) << t.isoformat();
    EXPECT_EQ(t.date(), Date::today());
}

TEST(LocalTimezone, OffsetFollowsDaylightSavingTime) {
    const LocalTimezone zone("Europe/Amsterdam");
    const DateTime winter(Date(2024, 1, 15), 12);
    const DateTime summer(Date(2024, 7, 15), 12);
    EXPECT_EQ(zone.utcoffset(winter), Duration::hours(1));
    EXPECT_EQ(zone.utcoffset(summer), Duration::hours(2));
    EXPECT_EQ(zone.dst(winter), Duration());
    EXPECT_EQ(zone.dst(summer), Duration::hours(1));
    EXPECT_EQ(zone.tzname(winter), "CET");
    EXPECT_EQ(zone.tzname(summer), "CEST");
    // Across the change of 31 March 2024, 02:00 to 03:00.
    EXPECT_EQ(zone.localize(DateTime(Date(2024, 3, 31), 1, 59, 59)).isoformat(),
              "2024-03-31T01:59:59+01:00");
    EXPECT_EQ(zone.localize(DateTime(Date(2024, 3, 31), 3, 0, 0)).isoformat(),
              "2024-03-31T03:00:00+02:00");
    // 1711846800 is 01:00 UTC, the moment of the change: one second later, the local clock reads
    // an hour and a second more.
    EXPECT_EQ(zone.from_timestamp(1711846799).isoformat(), "2024-03-31T01:59:59+01:00");
    EXPECT_EQ(zone.from_timestamp(1711846800).isoformat(), "2024-03-31T03:00:00+02:00");
    EXPECT_EQ(zone.from_timestamp(1711846800).tzname(), "CEST");
}

TEST(LocalTimezone, ZoneWithoutDaylightSavingTime) {
    const LocalTimezone zone("Asia/Kolkata");
    const DateTime t(Date(2024, 7, 1), 8);
    EXPECT_EQ(zone.utcoffset(t), Duration::minutes(330));
    EXPECT_EQ(zone.dst(t), Duration());
    EXPECT_EQ(zone.localize(t).isoformat(), "2024-07-01T08:00:00+05:30");
    // An unknown name must throw, not pass for UTC.
    EXPECT_THROW(LocalTimezone("No/Such_Zone"), DateValueError);
}

TEST(Strftime, KeepsNonAsciiTextAndBackslashes) {
    const Date d(2024, 3, 5);
    EXPECT_EQ(strftime("%d. März %Y", d), "05. März 2024");
    EXPECT_EQ(strftime("週 %d 日 – ✓", d), "週 05 日 – ✓");
    // The backslash sequences here are plain characters of the format, so \U00000041 must not turn
    // into "A".
    EXPECT_EQ(strftime("a\\b %m\\U00000041", d), "a\\b 03\\U00000041");
    // Day of the year: 31 + 29 + 5 = 65, as 2024 is a leap year.
    EXPECT_EQ(strftime("%A %B %j", d), "Tuesday March 065");
    EXPECT_EQ(strftime("%é%", d), "%é%");
    EXPECT_EQ(strftime("", d), "");
    // A date without a time formats as midnight, hence AM.
    EXPECT_EQ(strftime("%p", d), "AM");
}

TEST(Strftime, FieldWidthsAreBounded) {
    // Widths come from settings and templates anyone may write: a width of
    // two thousand million made the formatter fill that many characters.
    const Date d(2024, 3, 5);
    // 1000 is the widest field allowed: 996 zeros and the four digits of the year.
    EXPECT_EQ(strftime("%1000Y", d), std::string(996, '0') + "2024");
    EXPECT_EQ(strftime("%_10d|%-5m|%010j", d), "         5|    3|0000000065");
    EXPECT_EQ(strftime("%%2147483647Y", d), "%2147483647Y");  // "%%" is a percent sign
    // These cover one past the limit, flags and a zero ahead of the width, a number too big for 64
    // bits, and a real field right after "%%".
    for (const char* format : {"img%2147483647Y", "%1001d", "%_-02000d", "%99999999999999999999H", "%%%5000m"}) {
        SCOPED_TRACE(format);
        try {
            strftime(format, d);
            FAIL() << "formatted";
        } catch (const DateFormatError& e) {
            // The message quotes the whole format, not just the field at fault.
            EXPECT_EQ(e.msg(), std::string("Date format width too large: ") + format);
            EXPECT_EQ(e.description(), "A field of a date format may be at most 1000 characters wide.");
        }
    }
}

TEST(Strftime, TimeAndZone) {
    const DateTime aware(Date(2024, 7, 15), 14, 3, 7, 0, Duration::hours(2), "CEST");
    EXPECT_EQ(strftime("%H:%M:%S %z %Z", aware), "14:03:07 +0200 CEST");
    const DateTime naive(Date(2024, 7, 15), 14, 3, 7);
    // Without an offset %z yields nothing, rather than +0000.
    EXPECT_EQ(strftime("%H:%M%z", naive), "14:03");
}

}  // namespace
}  // namespace quenzo
