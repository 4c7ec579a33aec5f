#pragma once
// Formatting dates with the platform's strftime codes under the current
// locale (day and month names in the user's language).

#include <string>
#include <string_view>

#include "datetimetz/datetime.h"

namespace quenzo {

// Text outside ASCII in the format comes through unchanged whatever the
// locale's encoding. A date formats as midnight without a zone; a naive
// date-time gives empty "%z" and "%Z".
std::string strftime(std::string_view format, const Date& date);
std::string strftime(std::string_view format, const DateTime& dt);

}  // namespace quenzo
