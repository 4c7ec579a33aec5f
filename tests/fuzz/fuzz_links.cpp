// Link texts and escapes: every link text gets a kind, the URL matcher
// gives a prefix of its input, and each escape reverses exactly.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "parse/encode.h"
#include "parse/links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    // Link texts come from page text and the editor, which are UTF-8.
    auto input = utf8_text(data, size);
    if (!input) return 0;
    std::string_view text = *input;

    (void)link_type(text);
    (void)is_wiki_link(text);
    (void)uri_scheme(text);
    if (auto url = match_url_link(text); url && text.substr(0, url->size()) != *url)
        property_failed("URL match is a prefix of the text", text, *url);

    for (int mode : {URL_ENCODE_DATA, URL_ENCODE_PATH})
        check_equal("URL escapes reversed", text, url_decode(url_encode(text, mode), mode));
    (void)url_decode(text, URL_ENCODE_READABLE);
    check_equal("backslash escapes reversed", text, unescape_string(escape_string(text, "|")));
    for (const auto& piece : split_escaped_string(escape_string(text, "|"), '|'))
        check_equal("escaped text is one piece", escape_string(text, "|"), piece);
    check_equal("XML entities reversed", text, decode_xml(encode_xml_attrib(text)));
    return 0;
}
