#pragma once
// RAII owners of GLib's date-time and time-zone objects, for this module's
// sources only.

#include <glib.h>

#include <memory>

namespace quenzo::datetimetz {

struct GDateTimeDeleter {
    void operator()(GDateTime* p) const noexcept { g_date_time_unref(p); }
};
using GDateTimePtr = std::unique_ptr<GDateTime, GDateTimeDeleter>;

struct GTimeZoneDeleter {
    void operator()(GTimeZone* p) const noexcept { g_time_zone_unref(p); }
};
using GTimeZonePtr = std::unique_ptr<GTimeZone, GTimeZoneDeleter>;

}  // namespace quenzo::datetimetz
