#include "base/natural_sort.h"

#include <glib.h>

#include <cstdint>
#include <cwchar>

#include "base/glib_ptr.h"

namespace quenzo {

namespace {

// The white space that Python-style strip() removes: the ASCII controls
// \t..\r and \x1c..\x1f, plus the Unicode space and line separators.
bool is_strip_space(gunichar c) {
    if ((c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20) || c == 0x85) return true;
    switch (g_unichar_type(c)) {
    case G_UNICODE_SPACE_SEPARATOR:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
        return true;
    default:
        return false;
    }
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (*p == '\0') {  // the validator below rejects NUL bytes
            out.push_back(0);
            ++p;
            continue;
        }
        gunichar c = g_utf8_get_char_validated(p, end - p);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            // Invalid bytes cannot come from a decoded text; keep them as
            // the replacement character rather than losing the rest.
            out.push_back(0xfffd);
            ++p;
            continue;
        }
        out.push_back(c);
        p = g_utf8_next_char(p);
    }
    return out;
}

std::u32string stripped(const std::u32string& s) {
    std::size_t begin = 0, end = s.size();
    while (begin < end && is_strip_space(s[begin])) ++begin;
    while (end > begin && is_strip_space(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

// The C interfaces below stop at a NUL, so each NUL-separated piece is
// transformed on its own and the NULs are kept between them.
template <typename Out, typename Transform>
Out transform_pieces(const std::u32string& s, Transform transform) {
    Out out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = s.find(U'\0', start);
        std::u32string piece = s.substr(start, end == std::u32string::npos ? end : end - start);
        out += transform(piece);
        if (end == std::u32string::npos) break;
        out.push_back(0);
        start = end + 1;
    }
    return out;
}

std::u32string nfc_piece(const std::u32string& piece) {
    GCharPtr utf8(g_ucs4_to_utf8(reinterpret_cast<const gunichar*>(piece.data()),
                                 static_cast<glong>(piece.size()), nullptr, nullptr, nullptr));
    if (!utf8) return piece;
    GCharPtr normal(g_utf8_normalize(utf8.get(), -1, G_NORMALIZE_NFC));
    return normal ? decode(normal.get()) : piece;
}

std::u32string nfc(const std::u32string& s) { return transform_pieces<std::u32string>(s, nfc_piece); }

bool is_decimal_digit(char32_t c) { return g_unichar_type(c) == G_UNICODE_DECIMAL_NUMBER; }

std::u32string pad_numbers(const std::u32string& s, int numeric_padding) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (!is_decimal_digit(s[i])) {
            out.push_back(s[i++]);
            continue;
        }
        std::string digits;  // the value in ASCII, without leading zeros
        for (; i < s.size() && is_decimal_digit(s[i]); ++i) {
            int value = g_unichar_digit_value(s[i]);
            if (digits.empty() && value == 0) continue;
            digits.push_back(static_cast<char>('0' + value));
        }
        if (digits.empty()) digits.push_back('0');
        for (int n = static_cast<int>(digits.size()); n < numeric_padding; ++n) out.push_back(U'0');
        out.append(digits.begin(), digits.end());
    }
    return out;
}

bool is_cased(char32_t c) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
        return true;
    default:
        return false;
    }
}

bool is_case_ignorable(char32_t c) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
        return true;
    default:
        break;
    }
    switch (c) {  // word-internal punctuation (MidLetter, MidNumLet, Single_Quote)
    case 0x27: case 0x2e: case 0x3a: case 0xb7: case 0x387: case 0x55f: case 0x5f4:
    case 0x2018: case 0x2019: case 0x2024: case 0x2027: case 0xfe13: case 0xfe52:
    case 0xfe55: case 0xff07: case 0xff0e: case 0xff1a:
        return true;
    default:
        return false;
    }
}

// Capital sigma lower-cases to final sigma at the end of a word.
char32_t lower_sigma(const std::u32string& s, std::size_t i) {
    std::size_t j = i;
    while (j > 0 && is_case_ignorable(s[j - 1])) --j;
    if (j == 0 || !is_cased(s[j - 1])) return 0x3c3;
    j = i + 1;
    while (j < s.size() && is_case_ignorable(s[j])) ++j;
    return (j == s.size() || !is_cased(s[j])) ? 0x3c2 : 0x3c3;
}

// Full lower-case mapping, independent of the locale (g_utf8_strdown follows
// Turkish and Lithuanian rules under those locales, which would make keys
// depend on LC_CTYPE as well).
std::u32string full_lower(const std::u32string& s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c == 0x130) {  // capital I with dot above
            out.push_back(U'i');
            out.push_back(0x307);
        } else if (c == 0x3a3) {
            out.push_back(lower_sigma(s, i));
        } else {
            out.push_back(g_unichar_tolower(c));
        }
    }
    return out;
}

std::wstring collation_transform_piece(const std::u32string& piece) {
    static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide characters must hold code points");
    std::wstring text(piece.begin(), piece.end());
    std::size_t needed = std::wcsxfrm(nullptr, text.c_str(), 0);
    std::wstring buffer(needed + 1, L'\0');
    std::size_t written = std::wcsxfrm(buffer.data(), text.c_str(), buffer.size());
    if (written >= buffer.size()) return text;  // transform failed: keep the text as it is
    buffer.resize(written);
    return buffer;
}

std::wstring collation_transform(const std::u32string& s) {
    return transform_pieces<std::wstring>(s, collation_transform_piece);
}

}  // namespace

std::string natural_sort_key(std::string_view text, int numeric_padding) {
    std::u32string s = full_lower(pad_numbers(nfc(stripped(decode(text))), numeric_padding));
    std::wstring transformed = collation_transform(s);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    key.reserve(transformed.size() * 2);
    for (wchar_t wc : transformed) {
        auto code = static_cast<std::uint32_t>(wc);
        std::string digits;
        do {
            digits.insert(digits.begin(), kHex[code & 0xf]);
            code >>= 4;
        } while (code);
        if (digits.size() < 2) digits.insert(digits.begin(), '0');
        key += digits;
    }
    return key;
}

}  // namespace quenzo
