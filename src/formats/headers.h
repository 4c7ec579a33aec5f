#pragma once
// The header lines at the top of a native page file: "Name: value" lines,
// continuation lines starting with white space, then one empty line.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regex.h"
#include "parse/parsetree.h"

namespace quenzo {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// The header block read a field at a time, without copies: most readers
// want one field or two and the text after the block. With
// Regex::Utf8::Check, text that is no valid UTF-8 gives RegexError, as it
// does in the engine; with Regex::Utf8::Valid the caller has found the text
// valid UTF-8 already.
class HeaderLineReader {
public:
    HeaderLineReader(std::string_view text, Regex::Utf8 utf8);
    // The name of the next field; nullopt after the last. A name may come
    // again: its last value holds.
    std::optional<std::string_view> next();
    // The value of the field next() named last: trimmed, and its inner
    // lines (trimmed too) after "\n".
    std::string value() const;
    // The text after the header block and the empty line that ends it,
    // once next() has given nullopt.
    std::string_view rest() const;

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    bool any_ = false;
    bool done_ = false;
    std::string_view first_;        // the value on the line of the name
    std::size_t inner_start_ = 0;   // where the field's continuation lines start
};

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
