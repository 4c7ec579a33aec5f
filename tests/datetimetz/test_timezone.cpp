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
    EXPECT_THROW(LocalTimezone("No/Such_Zone"), DateValueError);
}

TEST(Strftime, KeepsNonAsciiTextAndBackslashes) {
    const Date d(2024, 3, 5);
    EXPECT_EQ(strftime("%d. März %Y", d), "05. März 2024");
    EXPECT_EQ(strftime("週 %d 日 – ✓", d), "週 05 日 – ✓");
    EXPECT_EQ(strftime("a\\b %m\\U00000041", d), "a\\b 03\\U00000041");
    EXPECT_EQ(strftime("%A %B %j", d), "Tuesday March 065");
    EXPECT_EQ(strftime("%é%", d), "%é%");
    EXPECT_EQ(strftime("", d), "");
    EXPECT_EQ(strftime("%p", d), "AM");
}

TEST(Strftime, TimeAndZone) {
    const DateTime aware(Date(2024, 7, 15), 14, 3, 7, 0, Duration::hours(2), "CEST");
    EXPECT_EQ(strftime("%H:%M:%S %z %Z", aware), "14:03:07 +0200 CEST");
    const DateTime naive(Date(2024, 7, 15), 14, 3, 7);
    EXPECT_EQ(strftime("%H:%M%z", naive), "14:03");
}

}  // namespace
}  // namespace quenzo
