/*
 * Escapes text for table cells, XML, URLs and legacy character sets, and decodes the first three
 * again. The functions share no state, and each builds a new string. The encoders go through the
 * text one character at a time and the XML and URL decoders never reread their own output, so a
 * decoded "%" or "&" cannot start another escape. URL functions take a mode that decides which
 * characters are touched, and encoding and decoding should use the same one.
 */
#include "parse/encode.h"

#include <glib.h>

#include <memory>
#include <stdexcept>

#include "base/strings.h"

namespace quenzo {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The ranges are written out for ASCII, so the result does not depend on the C locale and bytes of
// multi-byte characters are never kept.
bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes an unsigned byte because a negative char would give a negative index after the shift. 0xE9
// becomes "%E9".
void append_escape(std::string& out, unsigned char byte) {
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

// Replaces every escape whose byte value lies in [low, high] by that byte.
std::string decode_escapes(std::string_view text, int low, int high) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape cut short by the end of the text, one with a wrong digit and one outside the
        // range all fall through, and their "%" is copied as it is. In the full range "%2541"
        // becomes "%41" and not "A", since the scan goes on behind the decoded byte.
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                int byte = hi * 16 + lo;
                if (byte >= low && byte <= high) {
                    out += static_cast<char>(byte);
                    i += 2;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::string escape_string(std::string_view text, std::string_view extra) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            // The four characters handled above never reach this test, so naming one of them in
            // extra does not escape it twice.
            if (extra.find(c) != std::string_view::npos) out += '\\';
            out += c;
        }
    }
    return out;
}

std::string unescape_string(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A backslash at the very end or before a newline has nothing to escape and is kept.
        if (c != '\\' || i + 1 == text.size() || text[i + 1] == '\n') {
            out += c;
            continue;
        }
        // Both characters are consumed together, so the second of two backslashes cannot begin
        // another escape.
        char next = text[++i];
        switch (next) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: out += next;
        }
    }
    return out;
}

std::vector<std::string> split_escaped_string(std::string_view text, char sep) {
    // Splits at every separator first and then rejoins the pieces that were cut at an escaped one.
    std::vector<std::string> parts = split(text, std::string_view(&sep, 1));
    auto escaped = [](const std::string& piece) {
        std::size_t count = 0;
        for (auto it = piece.rbegin(); it != piece.rend() && *it == '\\'; ++it) ++count;
        // Backslashes pair up, so only an odd number leaves one over to escape the separator. With
        // "|" as separator, "a\|b" stays whole, while "a\\|b" is split after the second backslash.
        return count % 2 == 1;
    };
    for (std::size_t i = 0; i + 1 < parts.size();) {
        if (escaped(parts[i])) {
            // The index stays where it is after a join, because the longer piece may again end in
            // an escaped separator.
            parts[i] += sep;
            parts[i] += parts[i + 1];
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        } else {
            ++i;
        }
    }
    return parts;
}

std::string encode_xml_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '>': out += "&gt;"; break;
        case '<': out += "&lt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string encode_xml_attrib(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Works on text that is already encoded. Only quotes are replaced here, so the "&" of the
    // entities made before is not encoded again.
    for (char c : encode_xml_text(text)) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string decode_xml(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"amp", '&'}, {"gt", '>'}, {"lt", '<'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            auto semicolon = text.find(';', i + 1);
            if (semicolon != std::string_view::npos) {
                std::string_view name = text.substr(i + 1, semicolon - i - 1);
                bool replaced = false;
                for (const auto& [entity, ch] : kEntities) {
                    if (name == entity) {
                        out += ch;
                        replaced = true;
                        break;
                    }
                }
                if (replaced) {
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        // For an unknown entity only the "&" is copied and the scan goes on right behind it. In
        // "&x &lt;" the first name read is "x &lt", which is unknown, but the second "&" still
        // decodes to "<".
        out += text[i++];
    }
    return out;
}

std::string url_encode(std::string_view text, int mode) {
    if (mode != URL_ENCODE_DATA && mode != URL_ENCODE_PATH && mode != URL_ENCODE_READABLE)
        throw std::invalid_argument(format("Unknown URL encoding mode: %i", mode));
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        bool keep;
        if (mode == URL_ENCODE_READABLE)
            keep = c != ' ' && c < 0x80;
        else
            keep = is_unreserved(c) || (mode == URL_ENCODE_PATH && c == '/');
        if (keep)
            out += ch;
        else
            append_escape(out, c);
    }
    return out;
}

std::string url_decode(std::string_view text, int mode) {
    // Each escape is decoded in one pass over the text: decoding the ASCII
    // escapes first and then the others would read a "%" that came from
    // "%25" as the start of a new escape ("%25C3%25A9" would give "é").
    std::string ascii_decoded, decoded;
    if (mode == URL_ENCODE_READABLE) {
        // "%" stays as it is here, so only "%20" is read.
        ascii_decoded = replace_all(text, "%20", " ");
        decoded = decode_escapes(ascii_decoded, 0x80, 0xFF);
    } else {
        ascii_decoded = decode_escapes(text, 0x00, 0x7F);
        // The UTF-8 check below covers the whole text, so one bad byte keeps all escapes above
        // 0x7F: "%41%C3%A9%E9" becomes "A%C3%A9%E9".
        decoded = decode_escapes(text, 0x00, 0xFF);
    }
    // Escapes made from another character set do not form UTF-8; keep them
    // encoded rather than produce broken text.
    return utf8_valid(decoded) ? decoded : ascii_decoded;
}

std::string encode_with_url_fallback(std::string_view text, const char* charset) {
    GIConv converter = g_iconv_open(charset, "UTF-8");
    if (converter == reinterpret_cast<GIConv>(-1))
        throw std::invalid_argument(format("Unknown character set: %s", charset));
    // Closes the converter on each way out, including an exception while the output grows.
    std::unique_ptr<std::remove_pointer_t<GIConv>, int (*)(GIConv)> guard(converter, g_iconv_close);

    std::string out;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end) {
        // One character is converted per call, so that a failure costs only that character. The
        // search returns null when it reaches the end, which is the normal case for the last
        // character.
        const char* next = g_utf8_find_next_char(p, end);
        if (!next) next = end;
        auto length = static_cast<std::size_t>(next - p);
        char buffer[32];
        gchar* inbuf = const_cast<gchar*>(p);
        gsize inleft = length;
        gchar* outbuf = buffer;
        gsize outleft = sizeof buffer;
        if (g_iconv(converter, &inbuf, &inleft, &outbuf, &outleft) == static_cast<gsize>(-1)) {
            g_iconv(converter, nullptr, nullptr, nullptr, nullptr);  // reset shift state
            // Whatever the failed call left in the buffer is dropped, and the character's UTF-8
            // bytes are written instead: "é" becomes "%C3%A9" when the target is ASCII.
            for (std::size_t i = 0; i < length; ++i) append_escape(out, static_cast<unsigned char>(p[i]));
        } else {
            out.append(buffer, sizeof buffer - outleft);
        }
        p = next;
    }
    // Flush a final shift sequence of stateful encodings.
    char buffer[32];
    gchar* outbuf = buffer;
    gsize outleft = sizeof buffer;
    g_iconv(converter, nullptr, nullptr, &outbuf, &outleft);
    out.append(buffer, sizeof buffer - outleft);
    return out;
}

}  // namespace quenzo
