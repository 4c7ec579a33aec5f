/*
 * Cuts, joins and replaces text by byte searches, and leaves work that depends on whole characters
 * to GLib. The strip functions take their set of characters byte by byte, so it should hold ASCII
 * only, while separators and replaced texts are matched whole. For format(), the format_arg()
 * overloads first turn each argument into text, and format_impl() then puts these texts into the
 * message.
 */
#include "base/strings.h"

#include "base/glib_ptr.h"

#include <charconv>
#include <cstdio>

namespace quenzo {

std::string strip(std::string_view s, std::string_view chars) { return std::string(strip_view(s, chars)); }

std::string_view strip_view(std::string_view s, std::string_view chars) {
    const auto end = s.find_last_not_of(chars);
    if (end == std::string_view::npos) return {};
    // Needs no test for npos: the search from the end has already found a character to keep.
    const auto start = s.find_first_not_of(chars);
    return s.substr(start, end + 1 - start);
}

std::string lstrip(std::string_view s, std::string_view chars) {
    auto pos = s.find_first_not_of(chars);
    return pos == std::string_view::npos ? std::string() : std::string(s.substr(pos));
}

std::string rstrip(std::string_view s, std::string_view chars) {
    auto pos = s.find_last_not_of(chars);
    return pos == std::string_view::npos ? std::string() : std::string(s.substr(0, pos + 1));
}

std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit) {
    std::vector<std::string> out;
    // An empty separator is found at start itself and would never move it on, so the text comes
    // back whole.
    if (sep.empty()) {
        out.emplace_back(s);
        return out;
    }
    std::size_t start = 0;
    // out.size() equals the splits made so far, since the rest is added after the loop: "a,b,c"
    // with maxsplit 1 gives "a" and "b,c".
    while (maxsplit < 0 || static_cast<int>(out.size()) < maxsplit) {
        auto pos = s.find(sep, start);
        if (pos == std::string_view::npos) break;
        out.emplace_back(s.substr(start, pos - start));
        start = pos + sep.size();
    }
    out.emplace_back(s.substr(start));
    return out;
}

std::vector<std::string> split_whitespace(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        i = s.find_first_not_of(kWhitespace, i);
        if (i == std::string_view::npos) break;
        auto end = s.find_first_of(kWhitespace, i);
        if (end == std::string_view::npos) end = s.size();
        out.emplace_back(s.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        auto pos = s.find(from, start);
        if (pos == std::string_view::npos) break;
        out.append(s.substr(start, pos - start));
        out.append(to);
        // Goes on behind the match in s, so inserted text is not searched again: "aaa" with "aa"
        // replaced by "a" gives "aa".
        start = pos + from.size();
    }
    out.append(s.substr(start));
    return out;
}

std::string utf8_lower(std::string_view s) {
    return take_gchar(g_utf8_strdown(s.data(), static_cast<gssize>(s.size())));
}

// The number of characters can change: "ß" becomes "SS".
std::string utf8_upper(std::string_view s) {
    return take_gchar(g_utf8_strup(s.data(), static_cast<gssize>(s.size())));
}

std::size_t utf8_length(std::string_view s) {
    return static_cast<std::size_t>(g_utf8_strlen(s.data(), static_cast<gssize>(s.size())));
}

std::size_t display_width(std::string_view s) {
    std::size_t width = 0;
    const char* p = s.data();
    const char* end = s.data() + s.size();
    while (p < end) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        // GLib returns -1 for an invalid sequence and -2 for one cut short. Stopping here matters
        // because g_utf8_next_char() relies on the lead byte alone and could step past the end.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return width + static_cast<std::size_t>(end - p);
        p = g_utf8_next_char(p);
        // Added before a mark takes its column off, so the unsigned width cannot wrap: "e" with a
        // combining acute accent gives 1 + 1 - 1 = 1.
        width += g_unichar_iswide(c) ? 2 : 1;
        // docutils takes a column off for each mark, also for the few wide ones.
        if (g_unichar_combining_class(c) != 0) --width;
    }
    return width;
}

bool utf8_valid(std::string_view s) {
    return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

namespace detail {

std::string format_arg(const std::string& v) { return v; }
std::string format_arg(std::string_view v) { return std::string(v); }
// std::string cannot be built from a null pointer, so null gets a text of its own.
std::string format_arg(const char* v) { return v ? v : "None"; }
std::string format_arg(char v) { return std::string(1, v); }
std::string format_arg(bool v) { return v ? "True" : "False"; }
std::string format_arg(long long v) { return std::to_string(v); }
std::string format_arg(unsigned long long v) { return std::to_string(v); }
std::string format_arg(double v) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same value, so
    // 0.5 gives "0.5" even for "%f". The buffer has ample room for that form.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string format_impl(std::string_view fmt, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(fmt.size() + 16);
    std::size_t next = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%' || i + 1 >= fmt.size()) {
            out += c;
            continue;
        }
        char spec = fmt[i + 1];
        if (spec == '%') {
            out += '%';
            ++i;
        } else if (spec == 's' || spec == 'i' || spec == 'd' || spec == 'r' || spec == 'f') {
            // The letter plays no part, as the arguments are already text. A placeholder with no
            // argument left vanishes: "%s of %i" with only 3 gives "3 of ".
            if (next < args.size()) out += args[next++];
            ++i;
        } else {
            // Writes just the "%"; the next round copies the character after it, so "%x" stays as
            // it is.
            out += c;
        }
    }
    return out;
}

}  // namespace detail
}  // namespace quenzo
