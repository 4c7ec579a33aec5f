#pragma once
// The header lines at the top of a native page file: "Name: value" lines,
// continuation lines starting with white space, then one empty line.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regex.h"
#include "parse/parsetree.h"

namespace quenzo {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// (the text without its header block, the header fields). A field whose
// line has nothing after the ":" has an empty value. Text that does not
// start with a header line comes back whole with no fields. With
// Regex::Utf8::Valid the caller has found the text valid UTF-8 already.
std::pair<std::string, HeaderFields> parse_header_lines(std::string_view text);
std::pair<std::string, HeaderFields> parse_header_lines(std::string_view text, Regex::Utf8 utf8);

// The header block. Values are trimmed; their inner lines follow a tab.
// Fields with an empty value and empty inner lines are left out, since
// they could not be read back.
std::string dump_header_lines(const HeaderFields& headers);
std::string dump_header_lines(const HeaderPairs& headers);
template <typename First, typename Second, typename... More>
std::string dump_header_lines(const First& first, const Second& second, const More&... more) {
    return dump_header_lines(first) + dump_header_lines(second, more...);
}

}  // namespace quenzo
