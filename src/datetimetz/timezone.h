#pragma once
// The platform's local time zone and the current local time.

#include <memory>
#include <string>
#include <string_view>

#include "datetimetz/datetime.h"

typedef struct _GTimeZone GTimeZone;

namespace quenzo {

// A time zone whose offset at a moment follows the zone's rules, daylight
// saving time included. The platform decides whether daylight saving time
// is in force at a wall-clock time; for a time skipped or repeated by a
// change of the clock it picks one of the two readings.
class LocalTimezone {
public:
    // The platform's local zone (the TZ environment variable, else the
    // system setting).
    LocalTimezone();
    // A zone by its identifier, such as "Europe/Amsterdam" or "+02:00".
    // Throws DateValueError for an identifier the platform does not know.
    explicit LocalTimezone(std::string_view identifier);

    // The offset east of UTC at a wall-clock time of this zone (the offset
    // of the date-time itself is ignored).
    Duration utcoffset(const DateTime& moment) const;
    // How far daylight saving time moves the clock at that time; zero when
    // it is not in force.
    Duration dst(const DateTime& moment) const;
    // The zone's abbreviation at that time, such as "CET" or "CEST".
    std::string tzname(const DateTime& moment) const;

    // The wall-clock time of `naive` in this zone, with its offset and name.
    DateTime localize(const DateTime& naive) const;
    // The local time of a moment given in seconds since the epoch.
    DateTime from_timestamp(std::int64_t seconds) const;
    // The current time in this zone, with the fraction of a second dropped.
    DateTime now() const;

private:
    std::shared_ptr<GTimeZone> zone_;
};

// The current local date and time in whole seconds, with its offset; its
// isoformat() is the form stored in page headers (2024-05-01T14:03:07+02:00).
DateTime now();

}  // namespace quenzo
