/*
 * Reads the code and single headers back out of an answer.
 */
#include "www/http.h"

#include <glib.h>

namespace quenzo {

int WWWResponse::status_code() const {
    // Parsing stops at the blank: "404 Not Found" gives 404, an empty status 0.
    return static_cast<int>(g_ascii_strtoll(status.c_str(), nullptr, 10));
}

std::optional<std::string> WWWResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && g_ascii_strncasecmp(key.c_str(), name.data(), name.size()) == 0)
            return value;
    return std::nullopt;
}

}  // namespace quenzo
