/*
 * Describes the wiki format in one static FormatInfo, built when info() is first called.
 */
#include "formats/wiki.h"

#include "formats/registry.h"

namespace quenzo::formats::wiki {

const FormatInfo& info() {
    static const FormatInfo table{"wiki", "Quenzo Wiki Format", "text/x-quenzo-wiki", "txt", {"txt"}, true, true, true, true};
    return table;
}

}  // namespace quenzo::formats::wiki
