#pragma once
// A minimal XML form of token lists, used by the page editor to show and
// compare its internal content. Attributes are written sorted by name and
// read back typed ("indent" and "level" as numbers, "None" as null for
// "href", "name" and "id").

#include <string>
#include <string_view>
#include <vector>

#include "parse/tokens.h"

namespace quenzo {

// AssertionError when an end token does not close the innermost element.
std::string simple_token_to_xml_dumper(const TokenList& tokens,
                                       const std::vector<std::string>& tags_without_end_tag = {});

// AssertionError on unbalanced tags.
TokenList simple_xml_to_token_parser(std::string_view xml);

}  // namespace quenzo
