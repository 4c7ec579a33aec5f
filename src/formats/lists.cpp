/*
 * Reads a list label first as a whole number, then as a single ASCII letter, to step it or turn it
 * into a number.
 */
#include "formats/lists.h"

#include <charconv>

namespace quenzo {

namespace {

std::optional<long long> whole_number(std::string_view label) {
    long long n = 0;
    auto [ptr, ec] = std::from_chars(label.data(), label.data() + label.size(), n);
    // Parsing must reach the label's end, so "3." fails, as does a number too large for long long;
    // "-3" passes.
    if (label.empty() || ec != std::errc() || ptr != label.data() + label.size()) return std::nullopt;
    return n;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<std::string> increase_list_iter(std::string_view label) {
    if (auto n = whole_number(label)) return std::to_string(*n + 1);
    if (label.size() != 1 || !is_ascii_letter(label[0])) return std::nullopt;
    char c = label[0];
    // The alphabets form one ring; plain c + 1 would give "[" after "Z" and "{" after "z".
    if (c == 'Z') return std::string("a");
    if (c == 'z') return std::string("A");
    return std::string(1, static_cast<char>(c + 1));
}

std::optional<std::string> convert_list_iter_letter_to_number(std::string_view label) {
    if (whole_number(label)) return std::string(label);
    if (label.size() != 1 || !is_ascii_letter(label[0])) return std::nullopt;
    char c = label[0];
    // Lower-case codes lie above upper-case ones: "C" gives 67 - 65 + 1 = 3.
    int place = c >= 'a' ? c - 'a' + 1 : c - 'A' + 1;
    return std::to_string(place);
}

}  // namespace quenzo
