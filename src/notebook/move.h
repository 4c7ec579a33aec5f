#pragma once
// Pointing page links at new targets: shared by the moving of pages (which
// rewrites the links into and inside the moved part of the notebook) and
// by the moving of content between pages.

#include <optional>
#include <string>

#include "notebook/path.h"
#include "parse/parsetree.h"

namespace quenzo {

class PagesView;

// Strictly below: every page lies below the root, no page below itself.
inline bool lies_below(const Path& path, const Path& section) { return !path.isroot() && path.ischild(section); }
inline bool at_or_below(const Path& path, const Path& section) { return path == section || lies_below(path, section); }

// The page link of a link element; nullopt for links of other kinds and for
// names that cannot be valid page names.
std::optional<HRef> page_link_of(const TokenListElement& link);

// Sets the link text of a link element; visible text that showed the old
// link text shows the new one.
void set_link_text(TokenListElement& link, const std::string& text);

// Points a link element of page `source` at `target` in place of the link
// `oldhref` it held: an absolute link stays absolute, a link into its own
// page with an anchor becomes anchor-only, any other link becomes the
// shortest one; the anchor is kept. Visible text that showed the old link
// text, or its short name, follows.
void update_link(TokenListElement& link, const PagesView& pages, const Path& source, const Path& target,
                 const HRef& oldhref);

}  // namespace quenzo
