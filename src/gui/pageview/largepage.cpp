/*
 * Decides whether a page is beyond what the editor takes and prepares the plain text shown in its
 * place. oversize_notice tests the byte size, then the combined count of links and tags, and words
 * its notice around whichever limit was passed. plain_page_text reads the file afresh, apart from
 * the parse tree, and passes it through break_long_lines.
 */
#include "gui/pageview/largepage.h"

#include <glib.h>

#include <utility>

#include "base/i18n.h"
#include "base/strings.h"
#include "parse/parsetree.h"

namespace quenzo::gui {

namespace {

// One decimal: "11.2".
std::string megabytes(std::int64_t bytes) {
    // Adding half a tenth rounds to the nearest one: 11'249'999 bytes give 112 and "11.2",
    // 11'250'000 give 113 and "11.3".
    const std::int64_t tenths = (bytes + 50'000) / 100'000;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::optional<std::string> oversize_notice(Page& page) {
    const FilePtr file = page.source_file();
    if (!file || !file->exists()) return std::nullopt;
    const std::int64_t bytes = file->size();
    std::size_t links = 0;
    // Past the byte limit the count stays 0 and is not used, since the notice then names the size.
    if (bytes <= MAX_EDITED_PAGE_BYTES) {
        ParseTreePtr tree = page.get_parsetree();
        if (!tree || !tree->root()) return std::nullopt;
        std::as_const(*tree->root()).iter(LINK, [&](const Element&) { ++links; });
        std::as_const(*tree->root()).iter(TAG, [&](const Element&) { ++links; });
        if (links <= MAX_EDITED_PAGE_LINKS) return std::nullopt;
    }
    const std::string size = bytes > MAX_EDITED_PAGE_BYTES
                                 ? format(tr("%s MB"), megabytes(bytes))
                                 : format(tr("%i links and tags"), static_cast<int>(links));
    return format(tr("This page is too large for the editor (%s; it edits pages of up to %s MB with up to %i "
                     "links and tags). It is shown read-only as plain text, long lines broken, and nothing is "
                     "written to it. Edit it in another program, or split it into smaller pages."),
                  size, megabytes(MAX_EDITED_PAGE_BYTES), static_cast<int>(MAX_EDITED_PAGE_LINKS));
}

std::string break_long_lines(std::string_view text, std::size_t max_bytes) {
    std::string out;
    // The division means max_bytes must not be 0.
    out.reserve(text.size() + text.size() / max_bytes + 1);
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only before the first byte of a character.
        if (column >= max_bytes && c != '\n' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            // With a limit of 4, "abcdef" becomes "abcd\nef". A character that straddles the limit
            // is finished first, so a line can run a few bytes over. A newline right at the limit
            // gets no second one before it.
            out += '\n';
            column = 0;
        }
        out += c;
        column = c == '\n' ? 0 : column + 1;
    }
    return out;
}

std::string plain_page_text(const Page& page) {
    return break_long_lines(page.source_file()->read_replacing_invalid());
}

}  // namespace quenzo::gui
