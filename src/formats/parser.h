#pragma once
// Base of every page format's parser.

#include <string>
#include <string_view>
#include <vector>

#include "parse/builder.h"
#include "parse/parsetree.h"

namespace quenzo {

class ParserClass {
public:
    virtual ~ParserClass() = default;

    // `file_input`: the text is a whole page file (the wiki and Markdown
    // parsers then read its header lines); other parsers ignore it.
    ParseTree parse(std::string_view input, bool file_input = false) { return do_parse(input, file_input); }
    // Lines are joined without separator first.
    ParseTree parse(const std::vector<std::string>& lines, bool file_input = false);

    // Splits image options off an image location: "src" plus "id",
    // "width", "height", "type" and "href" when given with a value.
    static Attributes parse_image_url(std::string_view url);

protected:
    virtual ParseTree do_parse(std::string_view input, bool file_input) = 0;
};

}  // namespace quenzo
