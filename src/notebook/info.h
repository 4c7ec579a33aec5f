#pragma once
// Known notebooks and interwiki keys.

#include <string>
#include <string_view>

namespace quenzo {

// A name made usable as interwiki key: every character that is not a word
// character, "+", "-" or "." becomes "_", and so does a leading "-" or ".".
// «my notes» gives «my_notes»; an empty name gives an empty key.
std::string create_valid_interwiki_key(std::string_view name);

}  // namespace quenzo
