#pragma once
// Page names (Path) and page links as written in page text (HRef).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace quenzo {

class ParseTree;

// A page name that cannot be made valid.
QUENZO_DECLARE_ERROR(InvalidPageNameError, Error, "");

// A hierarchical page name, parts joined by ":"; the empty name is the
// notebook's top level (the root). An immutable value compared and hashed
// by name. A Page is a Path with state; it adds no virtual destructor, so
// pages are never deleted through a Path pointer.
class Path {
public:
    Path() = default;  // the root
    // Strips ":" at both ends; no validity check (see makeValidPageName).
    explicit Path(std::string_view name);
    explicit Path(const std::vector<std::string>& parts);

    const std::string& name() const { return name_; }
    std::vector<std::string> parts() const;
    std::string basename() const;
    // The name of the parent; "" for top-level pages and the root.
    std::string namespace_() const;
    bool isroot() const { return name_.empty(); }
    // nullopt for the root.
    std::optional<Path> parent() const;

    // No valid name has more parts than this. A page can have no file so
    // deep (file paths end at 4096 bytes, two for each level at least),
    // and a limit keeps a link of ten thousand levels, written by anyone,
    // from becoming ten thousand pages.
    static constexpr std::size_t MAX_DEPTH = 1000;

    // AssertionError "Not a valid page name: %s" when the name breaks a
    // rule, "Page name has more than 1000 levels: %s" when it is too deep.
    static void assertValidPageName(std::string_view name);
    // Cleans user text into a valid name; InvalidPageNameError when nothing
    // valid is left, or when the name is too deep.
    static std::string makeValidPageName(std::string_view name);

    // Configuration values of this type.
    static Path new_from_quenzo_config(std::string_view text);
    std::string serialize_quenzo_config() const { return name_; }

    Path child(std::string_view basename) const;
    Path operator+(std::string_view basename) const { return child(basename); }
    // The part of the name below the ancestor; std::invalid_argument when
    // this path is not below it.
    std::string relname(const Path& ancestor) const;
    // From the parent up to and including the root; the root gives itself.
    std::vector<Path> parents() const;
    bool ischild(const Path& parent) const;
    bool match_namespace(const Path& section) const;
    Path commonparent(const Path& other) const;

    bool operator==(const Path& other) const { return name_ == other.name_; }

private:
    std::string name_;
};

inline constexpr int HREF_REL_ABSOLUTE = 0;  // ":Name"
inline constexpr int HREF_REL_FLOATING = 1;  // "Name"
inline constexpr int HREF_REL_RELATIVE = 2;  // "+Name"

// A link to a page as written: flavour, page-name part and anchor.
class HRef {
public:
    HRef(int rel, std::string names, std::optional<std::string> anchor = std::nullopt)
        : rel(rel), names(std::move(names)), anchor(std::move(anchor)) {}

    // InvalidPageNameError when the name part cannot be made valid.
    static HRef new_from_wiki_link(std::string_view text);
    static std::string makeValidHRefString(std::string_view text);

    std::vector<std::string> parts() const;
    std::string short_name() const;
    std::string to_wiki_link() const;

    bool operator==(const HRef& other) const = default;

    int rel;
    std::string names;
    std::optional<std::string> anchor;
};

// The page links of a tree (links first, then images, in document order),
// each key once; without include_anchors, anchor-only links are skipped and
// anchors dropped. Links that are not valid page links are skipped.
std::vector<HRef> iter_href(const ParseTree& tree, bool include_anchors = false);

// The shortest text that tells each path apart from the others with the
// same basename, one per path in the given order.
std::vector<std::string> shortest_unique_names(const std::vector<Path>& paths);

}  // namespace quenzo

template <>
struct std::hash<quenzo::Path> {
    std::size_t operator()(const quenzo::Path& path) const noexcept {
        return std::hash<std::string>()(path.name());
    }
};
