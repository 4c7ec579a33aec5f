/*
 * Checks the text encodings in pairs, with tables for single results and round trips for the
 * promise that decoding undoes encoding. Backslash escapes, XML entities and URL percent escapes
 * are covered, then a charset conversion that falls back on percent escapes. The URL functions
 * take a mode that decides which characters are left alone, and not every mode can be undone.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "parse/encode.h"

namespace quenzo {
namespace {

// A backslash is itself escaped, so a literal backslash followed by n comes back as two characters
// and not as a newline. The second argument names further characters to escape, here the
// separator.
TEST(EscapeString, RoundTripsControlCharactersAndBackslashes) {
    for (std::string text : {"a\nb", "a\r\nb\tc", "back\\slash\\", "\\n is not a newline", ""}) {
        EXPECT_EQ(unescape_string(escape_string(text)), text) << text;
    }
    EXPECT_EQ(escape_string("a|b\n", "|"), "a\\|b\\n");
    EXPECT_EQ(escape_string("C:\\x"), "C:\\\\x");
}

// A backslash before an ordinary character is dropped, and a doubled one becomes a single
// backslash, after which the n is plain text. Before a real newline, or with nothing after it, the
// backslash stays.
TEST(EscapeString, UnescapeKeepsBackslashBeforeNewlineAndAtEnd) {
    EXPECT_EQ(unescape_string("a\\\nb"), "a\\\nb");
    EXPECT_EQ(unescape_string("end\\"), "end\\");
    EXPECT_EQ(unescape_string("\\|\\x\\\\n"), "|x\\n");
}

// The pieces are still escaped, so a caller has to unescape each one after splitting. A separator
// after a doubled backslash does split, since that backslash escapes the other backslash. An empty
// text gives one empty piece, and a separator at the end gives a last empty piece.
TEST(SplitEscapedString, KeepsEscapedSeparatorsAndSplitsAfterEscapedBackslash) {
    using V = std::vector<std::string>;
    EXPECT_EQ(split_escaped_string("a|b\\|c|d", '|'), (V{"a", "b\\|c", "d"}));
    EXPECT_EQ(split_escaped_string("a\\\\|b", '|'), (V{"a\\\\", "b"}));
    EXPECT_EQ(split_escaped_string("a\\|\\|b|", '|'), (V{"a\\|\\|b", ""}));
    EXPECT_EQ(split_escaped_string("", '|'), (V{""}));
}

// Quotes are encoded only for attributes, where they could end the value; in text they stay as
// they are.
TEST(XmlEntities, EncodeAndDecode) {
    EXPECT_EQ(encode_xml_text("a & <b> \"c\""), "a &amp; &lt;b&gt; \"c\"");
    EXPECT_EQ(encode_xml_attrib("'a' & \"b\""), "&apos;a&apos; &amp; &quot;b&quot;");
    EXPECT_EQ(encode_xml_text(""), "");
    EXPECT_EQ(decode_xml("&lt;&amp;&gt;&quot;&apos;"), "<&>\"'");
    // One pass: an encoded ampersand followed by an entity name is not decoded twice.
    EXPECT_EQ(decode_xml("&amp;lt;"), "&lt;");
    // Unknown entities and stray ampersands stay as written.
    EXPECT_EQ(decode_xml("&nbsp; & x;"), "&nbsp; & x;");
    EXPECT_EQ(decode_xml(encode_xml_attrib("<\"it's\" & more>")), "<\"it's\" & more>");
}

struct UrlEncodeCase {
    const char* text;
    int mode;
    const char* encoded;
};

// DATA also encodes the slash, PATH keeps it, and READABLE keeps the percent sign and reserved
// characters too. Bytes outside ASCII are encoded one by one in each mode, so the two UTF-8 bytes
// of one letter give two escapes.
TEST(UrlEncode, Modes) {
    const UrlEncodeCase cases[] = {
        {"a b", URL_ENCODE_DATA, "a%20b"},
        {"a b", URL_ENCODE_PATH, "a%20b"},
        {"a b", URL_ENCODE_READABLE, "a%20b"},
        {"a/b", URL_ENCODE_DATA, "a%2Fb"},
        {"a/b", URL_ENCODE_PATH, "a/b"},
        {"a/b", URL_ENCODE_READABLE, "a/b"},
        {"100%", URL_ENCODE_DATA, "100%25"},
        {"100%", URL_ENCODE_PATH, "100%25"},
        {"100%", URL_ENCODE_READABLE, "100%"},
        {"\xC3\xBC", URL_ENCODE_PATH, "%C3%BC"},
        {"\xC3\xBC", URL_ENCODE_READABLE, "%C3%BC"},
        {"-_.~AZaz09", URL_ENCODE_DATA, "-_.~AZaz09"},
        {"?#&=", URL_ENCODE_PATH, "%3F%23%26%3D"},
        {"?#&=\t", URL_ENCODE_READABLE, "?#&=\t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_encode(c.text, c.mode), c.encoded) << c.text << " mode " << c.mode;
    EXPECT_THROW(url_encode("x", 7), std::invalid_argument);
}

// The table is read backwards here: encoded is the input and text the expected result. READABLE
// leaves %2F alone, as a decoded slash would change the structure of the address. Incomplete or
// non-hex escapes stay as written.
TEST(UrlDecode, Modes) {
    const UrlEncodeCase cases[] = {
        {"a b", URL_ENCODE_READABLE, "a%20b"},
        {"a%2Fb", URL_ENCODE_READABLE, "a%2Fb"},
        {"a/b", URL_ENCODE_PATH, "a%2Fb"},
        {"a/b", URL_ENCODE_DATA, "a%2fb"},
        {"\xC3\xBC", URL_ENCODE_PATH, "%C3%BC"},
        {"\xC3\xBC", URL_ENCODE_PATH, "%c3%bc"},
        {"\xC3\xBC x", URL_ENCODE_READABLE, "%C3%BC%20x"},
        // Latin-1 escape: not UTF-8, stays encoded, ASCII escapes still decode.
        {"%FC /", URL_ENCODE_PATH, "%FC%20%2F"},
        {"%", URL_ENCODE_PATH, "%"},
        {"%4", URL_ENCODE_PATH, "%4"},
        {"%zz", URL_ENCODE_PATH, "%zz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url_decode(c.encoded, c.mode), c.text) << c.encoded << " mode " << c.mode;
}

TEST(UrlEncode, RoundTripsInEveryMode) {
    const std::string text = "Some page/with \xC3\xBC and 100% & more?";
    for (int mode : {URL_ENCODE_DATA, URL_ENCODE_PATH})
        EXPECT_EQ(url_decode(url_encode(text, mode), mode), text);
    // READABLE does not encode a percent sign, so it cannot be undone in general; what it keeps is
    // that encoding a second time changes nothing.
    EXPECT_EQ(url_encode(url_encode(text, URL_ENCODE_READABLE), URL_ENCODE_READABLE),
              url_encode(text, URL_ENCODE_READABLE));
}

// ISO-8859-1 has the u with umlaut as the single byte FC but lacks the euro sign, whose three
// UTF-8 bytes become %E2%82%AC.
TEST(EncodeWithUrlFallback, EscapesCharactersTheCharsetLacks) {
    EXPECT_EQ(encode_with_url_fallback("a\xC3\xBC\xE2\x82\xAC", "ISO-8859-1"), "a\xFC%E2%82%AC");
    EXPECT_EQ(encode_with_url_fallback("plain", "ASCII"), "plain");
    EXPECT_THROW(encode_with_url_fallback("x", "no-such-charset"), std::invalid_argument);
}

}  // namespace
}  // namespace quenzo
