/*
 * Turns input into what a format's parser works on: a list of lines becomes one text for do_parse,
 * and an image location becomes attributes, split at its first "?". Faulty image options are
 * logged and dropped, so they never fail the parse.
 */
#include "formats/parser.h"

#include "base/log.h"
#include "base/strings.h"
#include "parse/encode.h"

namespace quenzo {

namespace {
const Logger parser_log("quenzo.formats");
}

ParseTree ParserClass::parse(const std::vector<std::string>& lines, bool file_input) {
    return do_parse(join(lines, ""), file_input);
}

Attributes ParserClass::parse_image_url(std::string_view url) {
    Attributes attrib;
    auto question = url.find('?');
    // A "?" at the very start would leave an empty "src", so such a location is kept whole.
    if (question == std::string_view::npos || question == 0) {
        attrib.set("src", Value(url));
        return attrib;
    }
    attrib.set("src", Value(url.substr(0, question)));
    for (const auto& option : split(url.substr(question + 1), "&")) {
        auto equals = option.find('=');
        if (equals == std::string::npos) {
            parser_log.warning("Mal-formed options in \"%s\"", url);
            // Ends the loop, not just this option: "a.png?width=10&x&id=b" keeps "src" and the
            // width but loses the id.
            break;
        }
        std::string name = option.substr(0, equals);
        std::string value = option.substr(equals + 1);
        if (name == "id" || name == "width" || name == "height" || name == "type" || name == "href") {
            if (!value.empty()) attrib.set(name, Value(url_decode(value, URL_ENCODE_DATA)));
        } else {
            parser_log.warning("Unknown attribute \"%s\" in \"%s\"", name, url);
        }
    }
    return attrib;
}

}  // namespace quenzo
