#pragma once
// A broken internal invariant (malformed token list, unmatched end tag, a
// grammar fault): a programming fault, never a message for the user. The
// rule parser turns it into a ParserError with the position in the text.

#include <stdexcept>

namespace quenzo {

class AssertionError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace quenzo
