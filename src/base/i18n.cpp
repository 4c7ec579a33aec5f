#include "base/i18n.h"

#include <libintl.h>

namespace quenzo {

std::string tr(const char* text) {
    // The empty text is the catalog's key of its own header.
    if (!text || !*text) return {};
    return dgettext(QUENZO_TEXT_DOMAIN, text);
}

std::string ntr(const char* singular, const char* plural, unsigned long n) {
    return dngettext(QUENZO_TEXT_DOMAIN, singular, plural, n);
}

}  // namespace quenzo
