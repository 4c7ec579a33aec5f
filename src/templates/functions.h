#pragma once
// The functions every template can call: "len", "sorted", "reversed",
// "range", "strftime", "strfcal", "html_encode", "url_encode" and
// "gettext".

#include "base/value.h"

namespace quenzo {

// A new mapping of the built-in template functions.
ValueMap build_template_functions();

// The one shared mapping, built on first use and never changed.
const ValueMap& template_functions();

}  // namespace quenzo
