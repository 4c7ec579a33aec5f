#pragma once
// Escaping text into safe forms and back: backslash escapes (table cells,
// quoted search terms), XML entities and percent-encoding of URLs.
// Every function is stateless and may be called from any thread.

#include <string>
#include <string_view>
#include <vector>

namespace quenzo {

// Everything except the unreserved characters A-Z a-z 0-9 - _ . ~ is encoded.
inline constexpr int URL_ENCODE_DATA = 0;
// As URL_ENCODE_DATA, but "/" stays.
inline constexpr int URL_ENCODE_PATH = 1;
// Only the space and non-ASCII characters are encoded; safe on text that is
// already encoded.
inline constexpr int URL_ENCODE_READABLE = 2;

// Newline, carriage return, tab and backslash become backslash escapes; each
// character of `extra` gets a backslash in front.
std::string escape_string(std::string_view text, std::string_view extra = {});
// Reverses escape_string: "\n", "\r", "\t" are decoded and a backslash before
// any other character except a newline is dropped.
std::string unescape_string(std::string_view text);
// Splits at every `sep` that is not backslash-escaped; the escapes stay in
// the pieces. An empty text gives one empty piece.
std::vector<std::string> split_escaped_string(std::string_view text, char sep);

std::string encode_xml_text(std::string_view text);
// As encode_xml_text, plus both quote characters.
std::string encode_xml_attrib(std::string_view text);
// Decodes the entities amp, gt, lt, quot and apos in one pass; any other
// entity is left as written.
std::string decode_xml(std::string_view text);

// Throws std::invalid_argument for a mode other than the three constants.
std::string url_encode(std::string_view text, int mode = URL_ENCODE_PATH);
// Never fails: escapes of bytes that do not form UTF-8 stay encoded.
std::string url_decode(std::string_view text, int mode = URL_ENCODE_PATH);

// Converts UTF-8 text to `charset`; a character the charset cannot hold is
// written as the percent escapes of its UTF-8 bytes instead. Used to make
// file names from page names on file systems with a legacy encoding.
// Throws std::invalid_argument when the charset is unknown.
std::string encode_with_url_fallback(std::string_view text, const char* charset);

}  // namespace quenzo
