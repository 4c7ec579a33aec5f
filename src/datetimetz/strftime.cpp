#include "datetimetz/strftime.h"

#include <glib.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/strings.h"

namespace quenzo {

namespace {

// The platform formatter sees only ASCII: a backslash and every character
// outside ASCII become escapes that no strftime code produces or consumes,
// and are restored in the result.
std::string escape_non_ascii(std::string_view text) {
    std::string out;
    for (const char* p = text.data(); p < text.data() + text.size();) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte == '\\') {
            out += "\\\\";
            ++p;
        } else if (byte < 0x80) {
            out += *p++;
        } else {
            const char* end = text.data() + text.size();
            gunichar c = g_utf8_get_char_validated(p, end - p);
            if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
                c = 0xFFFD;  // a stray byte cannot be kept in UTF-8 text
                ++p;
            } else {
                p = g_utf8_next_char(p);
            }
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

std::string unescape_non_ascii(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            if (text[i + 1] == '\\') {
                out += '\\';
                ++i;
                continue;
            }
            if (text[i + 1] == 'U' && i + 10 <= text.size()) {
                const std::string hex(text.substr(i + 2, 8));
                char utf8[8];
                const auto c = static_cast<gunichar>(std::strtoul(hex.c_str(), nullptr, 16));
                out.append(utf8, g_unichar_to_utf8(c, utf8));
                i += 9;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Widths come from settings and templates that anyone may write: they are
// checked before the formatter sees them.
void check_widths(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        std::size_t p = i + 1;
        while (p < text.size() && std::string_view("_-0^#+").find(text[p]) != std::string_view::npos) ++p;
        long width = 0;
        for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p) {
            width = width * 10 + (text[p] - '0');
            if (width > STRFTIME_MAX_WIDTH)
                throw DateFormatError(format(tr("Date format width too large: %s"), text),
                                      format(tr("A field of a date format may be at most %i characters wide."),
                                             STRFTIME_MAX_WIDTH));
        }
        i = p;  // the code itself, "%" of "%%" included
    }
}

std::tm to_tm(const DateTime& dt) {
    std::tm tm{};
    tm.tm_year = dt.year() - 1900;
    tm.tm_mon = dt.month() - 1;
    tm.tm_mday = dt.day();
    tm.tm_hour = dt.hour();
    tm.tm_min = dt.minute();
    tm.tm_sec = dt.second();
    tm.tm_wday = (dt.date().weekday() + 1) % 7;
    tm.tm_yday = static_cast<int>(dt.date().toordinal() - Date(dt.year(), 1, 1).toordinal());
    // A negative daylight-saving flag tells the formatter the zone is
    // unknown, so a naive value gets no "%z".
    tm.tm_isdst = dt.is_aware() ? 0 : -1;
#ifdef __USE_MISC
    tm.tm_gmtoff = dt.is_aware() ? static_cast<long>(dt.utcoffset()->total_seconds()) : 0;
    tm.tm_zone = dt.tzname().c_str();
#endif
    return tm;
}

std::string locale_to_utf8(std::string text) {
    if (g_get_charset(nullptr)) return text;
    gsize written = 0;
    GCharPtr converted(g_locale_to_utf8(text.data(), static_cast<gssize>(text.size()), nullptr,
                                        &written, nullptr));
    return converted ? std::string(converted.get(), written) : text;
}

}  // namespace

std::string strftime(std::string_view format, const DateTime& dt) {
    check_widths(format);
    // The trailing blank makes an empty result tell apart from a buffer
    // that was too small.
    const std::string pattern = escape_non_ascii(format) + " ";
    const std::tm tm = to_tm(dt);
    std::vector<char> buf(pattern.size() * 4 + 64);
    std::size_t n = 0;
    while ((n = std::strftime(buf.data(), buf.size(), pattern.c_str(), &tm)) == 0)
        buf.resize(buf.size() * 2);
    return unescape_non_ascii(locale_to_utf8(std::string(buf.data(), n - 1)));
}

std::string strftime(std::string_view format, const Date& date) {
    return strftime(format, DateTime(date));
}

}  // namespace quenzo
