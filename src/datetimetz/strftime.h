#pragma once
// Formatting dates with the platform's strftime codes under the current
// locale (day and month names in the user's language).

#include <string>
#include <string_view>

#include "base/error.h"
#include "datetimetz/datetime.h"

namespace quenzo {

// A format the formatter is not given: a code with a field width beyond
// STRFTIME_MAX_WIDTH, which would make the formatter fill that many
// characters (a width of two thousand million takes all the memory).
QUENZO_DECLARE_ERROR(DateFormatError, Error, "");
inline constexpr long STRFTIME_MAX_WIDTH = 1000;

// Text outside ASCII in the format comes through unchanged whatever the
// locale's encoding. A date formats as midnight without a zone; a naive
// date-time gives empty "%z" and "%Z". DateFormatError for a width over
// STRFTIME_MAX_WIDTH.
std::string strftime(std::string_view format, const Date& date);
std::string strftime(std::string_view format, const DateTime& dt);

}  // namespace quenzo
