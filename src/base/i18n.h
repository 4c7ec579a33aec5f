#pragma once
// Translation of user-visible texts through the message catalogs of the
// text domain "quenzo" (installed by the launcher). Without a catalog the
// text comes back as written.

#include <string>

namespace quenzo {

inline constexpr const char* QUENZO_TEXT_DOMAIN = "quenzo";

std::string tr(const char* text);
// Plural form: `singular` for n == 1 in untranslated English.
std::string ntr(const char* singular, const char* plural, unsigned long n);

}  // namespace quenzo
