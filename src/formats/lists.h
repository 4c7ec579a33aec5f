#pragma once
// Labels of numbered lists: whole numbers or single letters.

#include <optional>
#include <string>
#include <string_view>

namespace quenzo {

// "9" gives "10", "a" gives "b", "Z" gives "a", "z" gives "A"; anything
// else nullopt.
std::optional<std::string> increase_list_iter(std::string_view label);

// A number stays; a letter gives its place in the alphabet ("c" and "C"
// give "3"); anything else nullopt.
std::optional<std::string> convert_list_iter_letter_to_number(std::string_view label);

}  // namespace quenzo
