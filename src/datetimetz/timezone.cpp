/*
 * Answers questions about a wall-clock time by handing its fields to GLib with the zone held in
 * zone_. Queries go in through to_gdatetime; from_timestamp and now come back out through
 * from_gdatetime. Copies of a LocalTimezone share one GTimeZone, released with the last of them.
 */
#include "datetimetz/timezone.h"

#include "base/strings.h"
#include "datetimetz/glib_time.h"

namespace quenzo {

namespace {

using datetimetz::GDateTimePtr;
using datetimetz::GTimeZoneDeleter;

std::shared_ptr<GTimeZone> share_zone(GTimeZone* zone) {
    return std::shared_ptr<GTimeZone>(zone, GTimeZoneDeleter{});
}

// Microseconds and any offset carried by `wall` are left out. GLib returns null for fields it
// cannot represent; that becomes the exception, so callers get a non-null pointer.
GDateTimePtr to_gdatetime(GTimeZone* zone, const DateTime& wall) {
    GDateTimePtr dt(g_date_time_new(zone, wall.year(), wall.month(), wall.day(), wall.hour(),
                                    wall.minute(), wall.second()));
    if (!dt) throw DateValueError("date value out of range");
    return dt;
}

DateTime from_gdatetime(GDateTime* dt) {
    int y = 0, m = 0, d = 0;
    g_date_time_get_ymd(dt, &y, &m, &d);
    return DateTime(Date(y, m, d), g_date_time_get_hour(dt), g_date_time_get_minute(dt),
                    g_date_time_get_second(dt), 0,
                    Duration::microseconds(g_date_time_get_utc_offset(dt)),
                    g_date_time_get_timezone_abbreviation(dt));
}

}  // namespace

LocalTimezone::LocalTimezone() : zone_(share_zone(g_time_zone_new_local())) {}

LocalTimezone::LocalTimezone(std::string_view identifier) {
    const std::string id(identifier);
    // Unlike g_time_zone_new, which falls back to UTC, this returns null for an unknown
    // identifier, so a misspelt name is reported.
    GTimeZone* zone = g_time_zone_new_identifier(id.c_str());
    if (!zone) throw DateValueError(format("Unknown time zone: %s", identifier));
    zone_ = share_zone(zone);
}

Duration LocalTimezone::utcoffset(const DateTime& moment) const {
    return Duration::microseconds(g_date_time_get_utc_offset(to_gdatetime(zone_.get(), moment).get()));
}

Duration LocalTimezone::dst(const DateTime& moment) const {
    GDateTimePtr dt = to_gdatetime(zone_.get(), moment);
    if (!g_date_time_is_daylight_savings(dt.get())) return Duration();
    // The standard offset is the one of a time in the same year without
    // daylight saving time: on one side of the year or the other.
    for (int month : {1, 7}) {
        // Amsterdam in August is at +02:00 and the January probe at +01:00, giving one hour; in
        // Sydney January is itself daylight saving time, so the July probe serves.
        GDateTimePtr probe(g_date_time_new(zone_.get(), moment.year(), month, 1, 12, 0, 0));
        if (probe && !g_date_time_is_daylight_savings(probe.get()))
            return Duration::microseconds(g_date_time_get_utc_offset(dt.get()) -
                                          g_date_time_get_utc_offset(probe.get()));
    }
    // Reached when neither probe gives a standard offset; one hour is then assumed.
    return Duration::hours(1);
}

std::string LocalTimezone::tzname(const DateTime& moment) const {
    return g_date_time_get_timezone_abbreviation(to_gdatetime(zone_.get(), moment).get());
}

DateTime LocalTimezone::localize(const DateTime& naive) const {
    GDateTimePtr dt = to_gdatetime(zone_.get(), naive);
    // The clock fields come from `naive`, not from GLib's value, so the microseconds survive and
    // the wall-clock time stays unchanged.
    return DateTime(naive.date(), naive.hour(), naive.minute(), naive.second(), naive.microsecond(),
                    Duration::microseconds(g_date_time_get_utc_offset(dt.get())),
                    g_date_time_get_timezone_abbreviation(dt.get()));
}

DateTime LocalTimezone::from_timestamp(std::int64_t seconds) const {
    GDateTimePtr utc(g_date_time_new_from_unix_utc(seconds));
    if (!utc) throw DateValueError("timestamp out of range");
    GDateTimePtr local(g_date_time_to_timezone(utc.get(), zone_.get()));
    // A moment near the ends of the range can exist in UTC yet fall outside once shifted to the
    // zone.
    if (!local) throw DateValueError("timestamp out of range");
    return from_gdatetime(local.get());
}

DateTime LocalTimezone::now() const {
    GDateTimePtr dt(g_date_time_new_now(zone_.get()));
    return from_gdatetime(dt.get());
}

DateTime now() { return LocalTimezone().now(); }

}  // namespace quenzo
