#pragma once
// Short token constructors for test tables.

#include "parse/tokens.h"

namespace quenzo::testing {

inline Token S(std::string tag, std::optional<Attributes> attrib = std::nullopt) {
    return Token::start(std::move(tag), std::move(attrib));
}
inline Token T(std::string text) { return Token::text(std::move(text)); }
inline Token E(std::string tag) { return Token::end(std::move(tag)); }

}  // namespace quenzo::testing
