/*
 * Compiles the pattern from the stored string and flags, which are initialised first.
 */
#include "search/findquery.h"

namespace quenzo {

FindQuery::FindQuery(std::string text, SearchFlag search_flags)
    : string(std::move(text)), flags(search_flags), regex(find_string_to_regex(string, flags)) {}

}  // namespace quenzo
