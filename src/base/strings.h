#pragma once
// Small text helpers on UTF-8 std::string.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quenzo {

inline constexpr std::string_view kWhitespace = " \t\n\r\f\v";

// Empty or whitespace only.
inline bool is_blank(std::string_view s) { return s.find_first_not_of(kWhitespace) == std::string_view::npos; }

std::string strip(std::string_view s, std::string_view chars = kWhitespace);
// As strip(), without a copy: a part of `s`.
std::string_view strip_view(std::string_view s, std::string_view chars = kWhitespace);
std::string lstrip(std::string_view s, std::string_view chars = kWhitespace);
std::string rstrip(std::string_view s, std::string_view chars = kWhitespace);

// Splits at every occurrence of sep; maxsplit < 0 means no limit.
std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit = -1);
// Splits at runs of white space, dropping empty parts.
std::vector<std::string> split_whitespace(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// Unicode-aware case mapping (GLib).
std::string utf8_lower(std::string_view s);
std::string utf8_upper(std::string_view s);
// Number of characters (code points) of valid UTF-8 text.
std::size_t utf8_length(std::string_view s);

// Columns the text takes in a monospaced font, as docutils counts them:
// two for an East Asian wide or fullwidth character, one for every other
// character (zero-width spaces and joiners too: docutils does not tell
// them apart), less one for each combining mark. Text that is not valid
// UTF-8 counts a column per byte from the first invalid one on.
std::size_t display_width(std::string_view s);
bool utf8_valid(std::string_view s);

namespace detail {
std::string format_arg(const std::string& v);
std::string format_arg(std::string_view v);
std::string format_arg(const char* v);
std::string format_arg(char v);
std::string format_arg(bool v);
std::string format_arg(long long v);
std::string format_arg(unsigned long long v);
std::string format_arg(double v);
template <typename T>
    requires std::is_integral_v<T>
std::string format_arg(T v) {
    if constexpr (std::is_signed_v<T>)
        return format_arg(static_cast<long long>(v));
    else
        return format_arg(static_cast<unsigned long long>(v));
}
std::string format_impl(std::string_view fmt, const std::vector<std::string>& args);
}  // namespace detail

// Printf-like formatting of the system's message texts: each "%s", "%i",
// "%d", "%r" or "%f" takes the next argument in its text form; "%%" is a "%".
template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
    return detail::format_impl(fmt, {detail::format_arg(args)...});
}

}  // namespace quenzo
