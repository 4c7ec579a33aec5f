/*
 * Cleans and checks page names and link text, and works out parents, children and common sections
 * from the ":" separators in a name. The constructors only strip outer colons; text from links or
 * configuration goes through makeValidPageName, which tries a cheap ASCII scan before its regular
 * expressions. HRef relies on that cleaning for the name part of a link, and iter_href drops the
 * links it refuses.
 */
#include "notebook/path.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "base/regex.h"
#include "base/strings.h"
#include "parse/assertion.h"
#include "parse/parsetree.h"

namespace quenzo {

namespace {

constexpr std::string_view kReservedCharacters = "?#/\\*\"<>|%\t\n\r";

// Letters and numbers of any script; "_" does not count.
bool is_alphanumeric(gunichar c) {
    switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER: return true;
    default: return false;
    }
}

// Each part has to begin with a letter or number, which refuses "_a" and "a: b" but accepts "a:b
// c". The UTF-8 test comes before the loop because the GLib calls there need valid text.
bool is_valid_page_name(std::string_view name) {
    if (strip(name, ":").empty() || name.find("::") != std::string_view::npos) return false;
    if (name.find_first_of(kReservedCharacters) != std::string_view::npos) return false;
    if (!utf8_valid(name)) return false;
    bool part_start = true;
    for (const char* p = name.data(); p < name.data() + name.size(); p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (part_start && !is_alphanumeric(c)) return false;
        part_start = c == ':' && p + 1 < name.data() + name.size();
    }
    return true;
}

// "a:b:c" gives 3. An outer colon would count as a level, so the callers strip the name first.
std::size_t depth_of(std::string_view name) {
    return static_cast<std::size_t>(std::count(name.begin(), name.end(), ':')) + 1;
}

// The refusal of a name with too many levels, with enough of it to find it.
std::string too_deep_message(std::string_view name) {
    constexpr std::size_t SHOWN = 80;
    // The cut is made in bytes and may split a multi-byte character; dropping bytes from the end
    // until the rest is valid leaves whole characters.
    std::string shown(name.substr(0, SHOWN));
    while (!shown.empty() && !utf8_valid(shown)) shown.pop_back();
    if (shown.size() < name.size()) shown += "...";
    return format("Page name has more than %i levels: %s", static_cast<int>(Path::MAX_DEPTH), shown);
}

// The name makeValidPageName gives for a name of ASCII letters, digits,
// blanks and "_" whose every part starts with a letter or digit (most
// links as written): the rules change only its "_" to blanks. Nullopt for
// any other name, which takes the full rules.
std::optional<std::string> plain_valid_page_name(std::string_view name) {
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (name.empty() || !alnum(name.front())) return std::nullopt;
    std::size_t levels = 1;
    for (std::size_t i = 1; i < name.size(); ++i) {
        const char c = name[i];
        if (c == ':') {
            // A trailing or doubled colon, as in "a:" or "a::b", needs the full rules, and so does
            // a part that starts with "_" or a blank.
            if (i + 1 == name.size() || !alnum(name[i + 1])) return std::nullopt;
            ++levels;
        } else if (!alnum(c) && c != ' ' && c != '_') {
            return std::nullopt;
        }
    }
    // A name that is too deep is not refused here: the full rules count its levels again and throw
    // with the message.
    if (levels > Path::MAX_DEPTH) return std::nullopt;
    std::string cleaned(name);
    std::replace(cleaned.begin(), cleaned.end(), '_', ' ');
    return cleaned;
}

}  // namespace

// ---- Path ------------------------------------------------------------------

Path::Path(std::string_view name) : name_(strip_view(name, ":")) {}

Path::Path(const std::vector<std::string>& parts) : Path(join(parts, ":")) {}

std::vector<std::string> Path::parts() const { return split(name_, ":"); }

std::string Path::basename() const {
    auto colon = name_.rfind(':');
    return colon == std::string::npos ? name_ : name_.substr(colon + 1);
}

std::string Path::namespace_() const {
    auto colon = name_.rfind(':');
    return colon == std::string::npos ? std::string() : name_.substr(0, colon);
}

std::optional<Path> Path::parent() const {
    if (isroot()) return std::nullopt;
    return Path(namespace_());
}

void Path::assertValidPageName(std::string_view name) {
    if (!is_valid_page_name(name)) throw AssertionError(format("Not a valid page name: %s", name));
    if (depth_of(strip(name, ":")) > MAX_DEPTH) throw AssertionError(too_deep_message(name));
}

std::string Path::makeValidPageName(std::string_view name) {
    if (std::optional<std::string> plain = plain_valid_page_name(name)) return std::move(*plain);
    static const Regex colons_re("::+");
    // Matches a run of other characters at the start of the name or after a colon, and a reserved
    // character anywhere. Such a run may take in a colon, so "a:?:b" becomes "a:b" with no empty
    // part.
    static const Regex invalid_re(std::string(R"(^[^\p{L}\p{N}]+|(?<=:)[^\p{L}\p{N}]+|[)") +
                                  Regex::escape(kReservedCharacters) + "]");
    std::string cleaned = colons_re.replace(strip(name, ":"), ":");
    cleaned = invalid_re.replace(cleaned, "");
    cleaned = replace_all(cleaned, "_", " ");
    if (!is_valid_page_name(cleaned))
        throw InvalidPageNameError(format("Not a valid page name: %s (was: %s)", cleaned, name));
    if (depth_of(strip(cleaned, ":")) > MAX_DEPTH) throw InvalidPageNameError(too_deep_message(cleaned));
    return cleaned;
}

Path Path::new_from_quenzo_config(std::string_view text) { return Path(makeValidPageName(text)); }

Path Path::child(std::string_view basename) const {
    return isroot() ? Path(basename) : Path(name_ + ":" + std::string(basename));
}

std::string Path::relname(const Path& ancestor) const {
    // The root's name is empty and no colon follows it, so the substr below would cut off the
    // first character.
    if (ancestor.isroot()) return name_;
    if (!ischild(ancestor))
        throw std::invalid_argument(format("\"%s\" is not below \"%s\"", name_, ancestor.name_));
    return name_.substr(ancestor.name_.size() + 1);
}

std::vector<Path> Path::parents() const {
    std::vector<Path> out;
    // The parent of a top-level page is the root, which has no parent itself: "a:b:c" gives "a:b",
    // "a" and the root. The loop adds nothing only when it starts at the root.
    for (std::optional<Path> p = parent(); p; p = p->parent()) out.push_back(*p);
    if (out.empty()) out.push_back(Path());
    return out;
}

bool Path::ischild(const Path& parent) const {
    if (parent.isroot()) return true;
    // Holds at any depth, but not for the path itself. The size is compared first to keep the
    // index in range, and the colon keeps "foobar" from counting as a child of "foo".
    return name_.size() > parent.name_.size() && name_.starts_with(parent.name_) &&
           name_[parent.name_.size()] == ':';
}

bool Path::match_namespace(const Path& section) const {
    return section.isroot() || *this == section || ischild(section);
}

// Compares whole parts, so "foo:bar" and "foo:baz" share "foo", not "foo:ba"; with nothing in
// common the result is the root.
Path Path::commonparent(const Path& other) const {
    auto mine = parts();
    auto theirs = other.parts();
    std::vector<std::string> common;
    for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()) && mine[i] == theirs[i]; ++i)
        common.push_back(mine[i]);
    return Path(common);
}

// ---- HRef ------------------------------------------------------------------

HRef HRef::new_from_wiki_link(std::string_view text) {
    std::string link = strip(text);
    int rel = HREF_REL_FLOATING;
    if (link.starts_with(':'))
        rel = HREF_REL_ABSOLUTE;
    else if (link.starts_with('+'))
        rel = HREF_REL_RELATIVE;

    std::optional<std::string> anchor;
    // The anchor is cut off before the name is cleaned: "#" is a reserved character, and "Foo#Bar"
    // would otherwise become the page "FooBar".
    if (auto hash = link.find('#'); hash != std::string::npos) {
        anchor = heading_to_anchor(std::string_view(link).substr(hash + 1));
        link.resize(hash);
    }
    // An anchor-only link such as "#Bar" keeps an empty name, while a bare "+" or ":" throws. The
    // flavour has to be read earlier, as the prefix is lost here.
    std::string names = link.empty() ? std::string() : Path::makeValidPageName(lstrip(link, "+"));
    return HRef(rel, std::move(names), std::move(anchor));
}

std::string HRef::makeValidHRefString(std::string_view text) {
    return new_from_wiki_link(text).to_wiki_link();
}

std::vector<std::string> HRef::parts() const {
    return names.empty() ? std::vector<std::string>() : split(names, ":");
}

std::string HRef::short_name() const {
    auto all = parts();
    std::string name = all.empty() ? std::string() : all.back();
    if (anchor && !anchor->empty()) name += "#" + *anchor;
    return name;
}

// An empty anchor is left out like an absent one, so "Foo#" is written back as "Foo".
std::string HRef::to_wiki_link() const {
    std::string link;
    if (rel == HREF_REL_ABSOLUTE)
        link = ":" + strip(names, ":");
    else if (rel == HREF_REL_RELATIVE)
        link = "+" + names;
    else
        link = names;
    if (anchor && !anchor->empty()) link += "#" + *anchor;
    return link;
}

// ---- free functions --------------------------------------------------------

std::vector<HRef> iter_href(const ParseTree& tree, bool include_anchors) {
    std::vector<HRef> out;
    std::unordered_set<std::string> seen;
    for (const std::string& text : tree.iter_page_link_texts()) {
        std::optional<HRef> href;
        try {
            href = HRef::new_from_wiki_link(text);
        } catch (const InvalidPageNameError&) {
            continue;
        }
        // Duplicates are found by the text as written, so "Foo" and ":Foo" stay two links. Without
        // anchors the key ends before "#", which makes "Foo#a" and "Foo" one.
        std::string key = text;
        if (!include_anchors) {
            if (href->names.empty()) continue;
            if (href->anchor) {
                href->anchor.reset();
                key = text.substr(0, text.find('#'));
            }
        }
        if (seen.insert(key).second) out.push_back(std::move(*href));
    }
    return out;
}

// Paths are grouped by basename, and one alone in its group keeps just that. The others take parts
// from the end until a part is shared with no other path at the same depth: "a:x" and "b:x" keep
// two parts, while "x" beside "a:x" runs out of parts and stays "x". A path given twice gets its
// full name both times.
std::vector<std::string> shortest_unique_names(const std::vector<Path>& paths) {
    std::unordered_map<std::string, std::vector<std::size_t>> by_basename;
    for (std::size_t i = 0; i < paths.size(); ++i) by_basename[paths[i].basename()].push_back(i);

    std::vector<std::string> result;
    result.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& group = by_basename[paths[i].basename()];
        if (group.size() == 1) {
            result.push_back(paths[i].basename());
            continue;
        }
        std::vector<std::vector<std::string>> others;
        for (std::size_t j : group)
            if (j != i) others.push_back(paths[j].parts());
        auto parts = paths[i].parts();
        std::vector<std::string> taken;
        for (std::size_t depth = 1; depth <= parts.size(); ++depth) {
            const std::string& part = parts[parts.size() - depth];
            taken.insert(taken.begin(), part);
            bool shared = std::any_of(others.begin(), others.end(), [&](const auto& other) {
                return other.size() >= depth && other[other.size() - depth] == part;
            });
            if (!shared) break;
        }
        result.push_back(join(taken, ":"));
    }
    return result;
}

}  // namespace quenzo
