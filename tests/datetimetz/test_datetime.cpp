/*
 * Checks dates and datetimes against fixed values rather than the current time. The Date tests
 * begin with day numbers, then cover weekdays, ISO weeks, both ends of the supported range and
 * arithmetic in whole days. The DateTime tests cover text written and read back, then arithmetic
 * and comparison across UTC offsets. Values that fit no calendar or clock are expected to throw,
 * not to be adjusted.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "datetimetz/datetime.h"

namespace quenzo {
namespace {

TEST(Date, OrdinalsRoundTripAndMatchWeekdays) {
    EXPECT_EQ(Date(1, 1, 1).toordinal(), 1);
    EXPECT_EQ(Date(1970, 1, 1).toordinal(), 719163);
    EXPECT_EQ(Date(9999, 12, 31).toordinal(), 3652059);
    // Ordinals 59 and 60 are 28 February and 1 March of year 1, which is no leap year; 730119 and
    // 734868 are the last days of 1999 and 2012.
    for (std::int64_t ordinal : {1LL, 59LL, 60LL, 719163LL, 730119LL, 734868LL, 3652059LL})
        EXPECT_EQ(Date::from_ordinal(ordinal).toordinal(), ordinal) << ordinal;
    EXPECT_EQ(Date(2000, 2, 29), Date::from_ordinal(Date(2000, 2, 28).toordinal() + 1));
    EXPECT_EQ(Date(2012, 12, 31).weekday(), 0);  // Monday
    EXPECT_EQ(Date(2013, 1, 6).weekday(), 6);    // Sunday
    EXPECT_EQ(Date(2013, 1, 6).isoweekday(), 7);
}

TEST(Date, IsoCalendarAcrossYearBoundaries) {
    struct Case {
        Date date;
        WeekCalendar iso;
    };
    // An ISO week belongs to the year that holds its Thursday. 1 January 2016 is a Friday whose
    // Thursday is 31 December 2015, so it falls in week 53 of 2015.
    const Case cases[] = {
        {Date(2012, 12, 31), {2013, 1, 1}},
        {Date(2013, 1, 6), {2013, 1, 7}},
        {Date(2016, 1, 1), {2015, 53, 5}},
        {Date(2016, 1, 3), {2015, 53, 7}},
        {Date(2016, 1, 4), {2016, 1, 1}},
        {Date(2020, 12, 31), {2020, 53, 4}},
        {Date(2021, 1, 3), {2020, 53, 7}},
        {Date(2008, 12, 29), {2009, 1, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.date.isocalendar(), c.iso) << c.date.isoformat();
}

TEST(Date, InvalidFieldsAndOverflowFail) {
    EXPECT_THROW(Date(2017, 13, 1), DateValueError);
    EXPECT_THROW(Date(2017, 0, 1), DateValueError);
    EXPECT_THROW(Date(2017, 2, 29), DateValueError);
    // A century year is a leap year only if 400 divides it: 1900 is not, 2000 is.
    EXPECT_THROW(Date(1900, 2, 29), DateValueError);
    EXPECT_NO_THROW(Date(2000, 2, 29));
    EXPECT_THROW(Date(0, 1, 1), DateValueError);
    EXPECT_THROW(Date(10000, 1, 1), DateValueError);
    EXPECT_THROW(Date(9999, 12, 31).add_days(1), DateValueError);
    EXPECT_THROW(Date(1, 1, 1) - Duration::days(1), DateValueError);
    // EXPECT_THROW checks the type alone; comparing the message takes a catch.
    try {
        Date(2017, 2, 30);
        FAIL();
    } catch (const DateValueError& e) {
        EXPECT_EQ(e.msg(), "day is out of range for month");
    }
}

TEST(Date, ArithmeticWithDurations) {
    EXPECT_EQ(Date(2012, 12, 31) + Duration::days(1), Date(2013, 1, 1));
    EXPECT_EQ(Date(2013, 3, 1) - Duration::days(1), Date(2013, 2, 28));
    EXPECT_EQ(Date(2013, 1, 1) + Duration::weeks(-1), Date(2012, 12, 25));
    // A date has no time: only whole days count, rounded down.
    EXPECT_EQ(Date(2013, 1, 1) + Duration::hours(23), Date(2013, 1, 1));
    // One second back rounds down to -1 day; cutting towards zero would leave the date at 1
    // January.
    EXPECT_EQ(Date(2013, 1, 1) + Duration::seconds(-1), Date(2012, 12, 31));
    EXPECT_EQ(Date(2013, 1, 1) - Date(2012, 1, 1), Duration::days(366));
    EXPECT_LT(Date(2012, 12, 31), Date(2013, 1, 1));
    // The empty month keeps February. Without a new day the 29th is kept too, which throws in 2025
    // instead of moving to the 28th.
    EXPECT_EQ(Date(2024, 2, 29).replace(2025, {}, 28), Date(2025, 2, 28));
    EXPECT_THROW(Date(2024, 2, 29).replace(2025), DateValueError);
    EXPECT_EQ(Date(5, 3, 9).isoformat(), "0005-03-09");
}

TEST(DateTime, IsoFormatWithFractionAndOffsets) {
    const Date d(2024, 5, 1);
    EXPECT_EQ(DateTime(d, 14, 3, 7).isoformat(), "2024-05-01T14:03:07");
    EXPECT_EQ(DateTime(d, 14, 3, 7, 0, Duration::hours(2)).isoformat(),
              "2024-05-01T14:03:07+02:00");
    // The sign covers hours and minutes together: -210 minutes is -(3 h 30 min), so -03:30. The
    // fraction is padded to six digits.
    EXPECT_EQ(DateTime(d, 14, 3, 7, 120, -Duration::minutes(210)).isoformat(' '),
              "2024-05-01 14:03:07.000120-03:30");
    // A zero offset still counts as an offset and is written out; a datetime without one gets no
    // suffix.
    EXPECT_EQ(DateTime(d, 0, 0, 0, 0, Duration()).isoformat(), "2024-05-01T00:00:00+00:00");
    EXPECT_THROW(DateTime(d, 24), DateValueError);
    EXPECT_THROW(DateTime(d, 1, 60), DateValueError);
    EXPECT_THROW(DateTime(d, 1, 1, 1, 0, Duration::hours(24)), DateValueError);
}

TEST(DateTime, FromIsoFormatReadsWhatIsoFormatWrites) {
    for (const char* text : {"2024-05-01T14:03:07+02:00", "2024-05-01T14:03:07",
                             "2024-05-01T14:03:07.250000-05:30", "2024-05-01T00:00:00"}) {
        EXPECT_EQ(DateTime::fromisoformat(text).isoformat(), text);
    }
    EXPECT_EQ(DateTime::fromisoformat("2024-01-02T03:04:05Z").isoformat(),
              "2024-01-02T03:04:05+00:00");
    EXPECT_EQ(DateTime::fromisoformat("2024-01-02").isoformat(), "2024-01-02T00:00:00");
    EXPECT_EQ(DateTime::fromisoformat("2024-01-02 03:04").isoformat(), "2024-01-02T03:04:00");
    // The digits are a decimal fraction, so .5 is 500000 microseconds, not 5.
    EXPECT_EQ(DateTime::fromisoformat("2024-01-02T03:04:05.5").microsecond(), 500000);
    for (const char* bad : {"", "2024-1-02", "2024-01-02T3:04", "2024-02-30", "yesterday",
                            "2024-01-02T03:04:05+2"}) {
        EXPECT_THROW(DateTime::fromisoformat(bad), DateValueError) << bad;
    }
}

TEST(DateTime, ArithmeticAndComparisonAcrossOffsets) {
    const DateTime a(Date(2024, 3, 31), 1, 30, 0, 0, Duration::hours(1));
    const DateTime b(Date(2024, 3, 31), 2, 30, 0, 0, Duration::hours(2));
    // Both are 00:30 UTC.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.timestamp(), b.timestamp());
    EXPECT_EQ(b - a, Duration());
    EXPECT_EQ((a + Duration::hours(23)).isoformat(), "2024-04-01T00:30:00+01:00");
    // 5401 seconds are 1:30:01, one second more than the time since midnight.
    EXPECT_EQ((a - Duration::seconds(5401)).isoformat(), "2024-03-30T23:59:59+01:00");
    EXPECT_LT(a, a + Duration::microseconds(1));
    EXPECT_EQ(DateTime(Date(1970, 1, 1)).timestamp(), 0);
    EXPECT_EQ(DateTime(Date(1970, 1, 1), 1, 0, 0, 0, Duration::hours(1)).timestamp(), 0);
    // Half a second before the epoch is -0.5, which rounds down to -1.
    EXPECT_EQ(DateTime(Date(1969, 12, 31), 23, 59, 59, 500000).timestamp(), -1);

    const DateTime naive(Date(2024, 3, 31), 1, 30);
    // Equality has an answer when just one side has an offset; order and difference do not, and
    // throw.
    EXPECT_NE(naive, a);
    EXPECT_THROW((void)(naive < a), std::logic_error);
    EXPECT_THROW((void)(naive - a), std::logic_error);
}

}  // namespace
}  // namespace quenzo
