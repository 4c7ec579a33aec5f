#pragma once
// Translation of user-visible texts through the message catalogs of the
// text domain "quenzo" (installed by the launcher). Without a catalog the
// text comes back as written.

#include <string>

namespace quenzo {

inline constexpr const char* QUENZO_TEXT_DOMAIN = "quenzo";

// The empty text stays empty.
std::string tr(const char* text);
inline std::string tr(const std::string& text) { return tr(text.c_str()); }
// Plural form: `singular` for n == 1 in untranslated English.
std::string ntr(const char* singular, const char* plural, unsigned long n);

// Marks a text for the message template without translating it here: for
// tables of texts that are translated where they are shown.
constexpr const char* tr_noop(const char* text) { return text; }

}  // namespace quenzo
