#pragma once
// Pages too large for the editor. The toolkit's time to format a page
// grows with the square of its links and tags (each is a text tag of its
// own, and every new text tag is looked up among all before it), and it
// lays out a line whole, however long. Past the limits below a page is
// shown read-only as plain text, with a notice that says why, instead of
// holding the window for minutes.
//
//   if (auto notice = oversize_notice(*page)) show_plain(plain_page_text(*page), *notice);

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "notebook/page.h"

namespace quenzo::gui {

inline constexpr std::int64_t MAX_EDITED_PAGE_BYTES = 4'000'000;
inline constexpr std::size_t MAX_EDITED_PAGE_LINKS = 25'000;
// Lines of the plain view are broken after this many bytes.
inline constexpr std::size_t PLAIN_VIEW_LINE_BYTES = 4'000;

// The notice for a page past the limits, or nullopt for one the editor
// takes. Reads the file's size first and parses the page only when that
// is within its limit.
std::optional<std::string> oversize_notice(Page& page);

// The text of the page file with long lines broken (at character
// boundaries) for the plain view.
std::string plain_page_text(const Page& page);
std::string break_long_lines(std::string_view text, std::size_t max_bytes = PLAIN_VIEW_LINE_BYTES);

}  // namespace quenzo::gui
