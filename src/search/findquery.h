#pragma once
// The find request of the page editor's find bar: a find text with its
// search flags, compiled once. Page search builds one from a query so that
// a page opened from the results shows its matches highlighted.

#include <string>

#include "base/regex.h"
#include "parse/searchquery.h"

namespace quenzo {

class FindQuery {
public:
    // A bad pattern in regular-expression mode throws RegexError here, so
    // the find bar can show it before searching.
    explicit FindQuery(std::string string, SearchFlag flags = {});

    std::string string;
    SearchFlag flags;
    Regex regex;

    // A request without text finds nothing.
    bool empty() const { return string.empty(); }
    bool operator==(const FindQuery& other) const { return string == other.string && flags == other.flags; }
};

}  // namespace quenzo
