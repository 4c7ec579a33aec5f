/*
 * Checks text with GLib, and reports a broken property on stderr before aborting.
 */
#include "fuzz_support.h"

#include <glib.h>

namespace quenzo::fuzz {

bool is_valid_utf8(std::string_view text) {
    // A NUL byte counts as invalid here, so text that passes holds none.
    return g_utf8_validate_len(text.data(), text.size(), nullptr);
}

void property_failed(const char* what, std::string_view expected, std::string_view actual) {
    // The views need not end in NUL, hence the explicit lengths.
    std::fprintf(stderr, "\n==== property broken: %s\n---- expected (%zu bytes):\n%.*s\n---- actual (%zu bytes):\n%.*s\n====\n",
                 what, expected.size(), static_cast<int>(expected.size()), expected.data(), actual.size(),
                 static_cast<int>(actual.size()), actual.data());
    std::abort();
}

}  // namespace quenzo::fuzz
