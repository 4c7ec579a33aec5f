// Resolving page links against the pages table, its inverse (the link to
// write from one page to another) and page names typed by users. Floating
// links look for their first part in the source's namespace and its
// parents; every part matches existing pages by sort key, so the stored
// spelling of a name wins. The link index, moves, export and the server all
// resolve through here, so their results agree.

#include <algorithm>

#include "base/strings.h"
#include "notebook/index/pages.h"

namespace quenzo {

namespace {

long depth_of(const std::string& name) { return std::count(name.begin(), name.end(), ':'); }

// Link targets a view keeps: pages come namespace by namespace, and a
// namespace's pages ask for a few hundred at most; under a megabyte.
constexpr std::size_t MAX_KEPT_TARGETS = 4096;
// A parent with at most this many children is read whole: the next link
// below it, to any name, finds its rows kept. Larger ones (a journal's
// days, a notebook's top level) are asked key by key.
constexpr std::size_t MAX_WHOLE_FAMILY = 64;

std::vector<std::string> concat(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

std::pair<std::optional<std::int64_t>, Path> PagesViewInternal::resolve_pagename(
    const Path& parent, const std::vector<std::string>& names, std::optional<std::int64_t> parent_id) const {
    // The root row always has its fixed id.
    const std::int64_t id = parent_id ? *parent_id : parent.isroot() ? ROOT_ID : get_page_id(parent);
    return resolve_below(parent.name(), id, names);
}

std::span<const AnchorLookupMemo::Child> AnchorLookupMemo::Family::with_key(std::string_view wanted) const {
    // The first row whose key is not below the wanted one, then the first
    // whose key is above it.
    auto bound = [&](bool upper) {
        std::size_t low = 0, high = rows.size();
        while (low < high) {
            const std::size_t middle = (low + high) / 2;
            const std::string_view found = key(middle);
            if (upper ? found <= wanted : found < wanted)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const std::size_t first = bound(false);
    return std::span<const Child>(rows).subspan(first, bound(true) - first);
}

void AnchorLookupMemo::Family::insert(Child child, std::string_view new_key) {
    std::size_t at = rows.size();
    while (at > 0 && key(at - 1) > new_key) --at;
    const std::uint32_t begin = at ? key_ends[at - 1] : 0;
    keys.insert(begin, new_key);
    const auto size = static_cast<std::uint32_t>(new_key.size());
    for (std::size_t i = at; i < key_ends.size(); ++i) key_ends[i] += size;
    key_ends.insert(key_ends.begin() + static_cast<long>(at), begin + size);
    rows.insert(rows.begin() + static_cast<long>(at), std::move(child));
}

void AnchorLookupMemo::note_placeholder(const PageRow& row) {
    if (auto family = families_.find(row.parent); family != families_.end() && family->second.whole) {
        family->second.insert({row.id, row.name, true}, row.sortkey);
        ++kept_;
    } else if (auto found = children_.find(children_key(row.parent, row.sortkey)); found != children_.end()) {
        found->second.push_back({row.id, row.name, true});
    }
}

const AnchorLookupMemo::Family& PagesViewInternal::family(std::int64_t parent) const {
    if (auto found = memo_->families_.find(parent); found != memo_->families_.end()) return found->second;
    std::vector<std::pair<std::string, AnchorLookupMemo::Child>> read;
    auto stmt = db_.prepare("SELECT id, name, is_link_placeholder, sortkey FROM pages WHERE parent = ? LIMIT ?");
    stmt.bind_all(parent, static_cast<std::int64_t>(MAX_WHOLE_FAMILY + 1));
    while (stmt.step())
        read.emplace_back(stmt.get<std::string>(3), AnchorLookupMemo::Child{stmt.get<std::int64_t>(0),
                                                                           stmt.get<std::string>(1), stmt.get<bool>(2)});
    AnchorLookupMemo::Family family;
    family.whole = read.size() <= MAX_WHOLE_FAMILY;
    if (family.whole) {
        std::sort(read.begin(), read.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        family.rows.reserve(read.size());
        family.key_ends.reserve(read.size());
        for (auto& [key, child] : read) {
            family.keys += key;
            family.key_ends.push_back(static_cast<std::uint32_t>(family.keys.size()));
            family.rows.push_back(std::move(child));
        }
    }
    make_room(family.rows.size() + 1);
    memo_->kept_ += family.rows.size() + 1;
    return memo_->families_.emplace(parent, std::move(family)).first->second;
}

void PagesViewInternal::make_room(std::size_t rows) const {
    if (memo_->kept_ + rows <= memo_->room_) return;
    if (memo_->room_ < memo_->limit_) {
        // Asked once each time the memo fills up; the largest id is found
        // at once and is close to the number of rows.
        const auto n_rows = static_cast<std::size_t>(
            std::max<std::int64_t>(db_.query_value<std::int64_t>("SELECT max(id) FROM pages").value_or(0), 0));
        // Families count one more each; an eighth covers them.
        memo_->room_ = std::clamp(n_rows + n_rows / 8, memo_->room_, memo_->limit_);
        if (memo_->kept_ + rows <= memo_->room_) return;
    }
    memo_->clear();
}

std::span<const AnchorLookupMemo::Child> PagesViewInternal::children_by_key(
    std::int64_t parent, const std::string& sortkey, std::vector<AnchorLookupMemo::Child>& read) const {
    std::string key;
    if (memo_) {
        if (const AnchorLookupMemo::Family& rows = family(parent); rows.whole) {
            return rows.with_key(sortkey);
        }
        key = AnchorLookupMemo::children_key(parent, sortkey);
        if (auto found = memo_->children_.find(key); found != memo_->children_.end()) return found->second;
    }
    auto stmt = db_.prepare("SELECT id, name, is_link_placeholder FROM pages WHERE parent = ? AND sortkey = ?");
    stmt.bind_all(parent, sortkey);
    read.clear();
    while (stmt.step()) read.push_back({stmt.get<std::int64_t>(0), stmt.get<std::string>(1), stmt.get<bool>(2)});
    if (!memo_) return read;
    make_room(read.size() + 1);
    memo_->kept_ += read.size() + 1;
    return memo_->children_.emplace(std::move(key), std::move(read)).first->second;
}

std::pair<std::optional<std::int64_t>, Path> PagesViewInternal::resolve_below(
    std::string current, std::int64_t id, const std::vector<std::string>& names) const {
    std::vector<AnchorLookupMemo::Child> read;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& part = names[i];
        const std::string wanted = current.empty() ? part : current + ":" + part;
        // The page of exactly the wanted name, else the first by name.
        const AnchorLookupMemo::Child* chosen = nullptr;
        for (const auto& child : children_by_key(id, index_pages::sort_key(part), read)) {
            if (child.name == wanted) {
                chosen = &child;
                break;
            }
            if (!chosen || child.name < chosen->name) chosen = &child;
        }
        if (!chosen) {
            std::vector<std::string> rest(names.begin() + static_cast<long>(i), names.end());
            const std::string tail = join(rest, ":");
            return {std::nullopt, Path(current.empty() ? tail : current + ":" + tail)};
        }
        id = chosen->id;
        current = chosen->name;
    }
    return {id, Path(current)};
}

std::pair<std::optional<std::int64_t>, Path> PagesViewInternal::resolve_link(
    const Path& source, const HRef& href, bool ignore_link_placeholders, std::optional<std::int64_t> source_id) const {
    const std::vector<std::string> parts = href.parts();
    if (href.rel == HREF_REL_ABSOLUTE || source.isroot()) return resolve_pagename(ROOT_PATH, parts, ROOT_ID);

    // The start: the source's own row, else its nearest indexed ancestor,
    // with the source's parts below that ancestor as missing parts.
    Path start = source;
    std::int64_t start_id;
    std::vector<std::string> missing;
    if (source_id) {
        start_id = *source_id;
    } else if (auto id = find_page_id(source.name())) {
        start_id = *id;
    } else {
        start_id = ROOT_ID;
        start = ROOT_PATH;
        for (const Path& ancestor : source.parents()) {
            if (ancestor.isroot()) break;
            if (auto ancestor_id = find_page_id(ancestor.name())) {
                start_id = *ancestor_id;
                start = ancestor;
                break;
            }
        }
        missing = split(start.isroot() ? source.name() : source.relname(start), ":");
    }

    if (href.rel == HREF_REL_RELATIVE) return resolve_pagename(start, concat(missing, parts), start_id);
    if (parts.empty()) return resolve_pagename(start, missing, start_id);

    const std::string& anchor = parts.front();
    const std::string anchorkey = index_pages::sort_key(anchor);

    // A floating link that names a level of the source's own, unindexed
    // name resolves at that level.
    for (std::size_t i = missing.size(); i-- > 0;) {
        if (index_pages::sort_key(missing[i]) == anchorkey) {
            std::vector<std::string> head(missing.begin(), missing.begin() + static_cast<long>(i));
            return resolve_pagename(start, concat(head, parts), start_id);
        }
    }

    const auto accepted =
        anchor_candidates(start.name(), anchorkey, depth_of(source.name()), ignore_link_placeholders);

    const std::vector<std::string> rest(parts.begin() + 1, parts.end());
    if (!accepted.empty()) {
        auto anchor_page = std::find_if(accepted.begin(), accepted.end(),
                                        [&](const auto& candidate) { return candidate.second.ends_with(anchor); });
        if (anchor_page == accepted.end()) anchor_page = accepted.begin();
        return resolve_pagename(Path(anchor_page->second), rest, anchor_page->first);
    }
    if (!missing.empty()) {
        std::vector<std::string> head(missing.begin(), missing.end() - 1);
        return resolve_pagename(start, concat(head, parts), start_id);
    }
    // A sibling of the source. Below the root the anchor lookup has read
    // them already into the memo, if any.
    return resolve_pagename(start.parent().value_or(ROOT_PATH), parts);
}

// The floating anchor is found by a scan of every page of the anchor's sort
// key in descending name order: a candidate deeper than the source is
// skipped; one shallower than the current depth ends the scan; a top-level
// one is accepted; a deeper one is accepted, and sets the depth, when the
// start page's name begins with its parent's name, and is passed over
// otherwise. Notebooks such as journals hold hundreds of pages of one
// basename, so rather than walking them all this gives the same result from
// the pages that can be accepted (top-level ones and children of pages
// whose names begin the start's name), and asks the index only whether a
// page that would end the scan lies between two accepted ones.
std::vector<std::pair<std::int64_t, std::string>> PagesViewInternal::anchor_candidates(
    const std::string& start_name, const std::string& anchorkey, long maxdepth, bool ignore_link_placeholders) const {
    struct Candidate {
        std::int64_t id;
        std::string name;
        long depth;
    };
    const bool memo = memo_ && ignore_link_placeholders;
    std::vector<Candidate> candidates;
    std::vector<AnchorLookupMemo::Child> read;
    for (std::int64_t parent : anchor_parents(start_name, maxdepth, memo)) {
        // Placeholders too: the memo keeps them for the walk down a link's parts.
        for (const AnchorLookupMemo::Child& child : children_by_key(parent, anchorkey, read)) {
            if (child.placeholder && ignore_link_placeholders) continue;
            const long depth = depth_of(child.name);
            if (depth <= maxdepth) candidates.push_back({child.id, child.name, depth});
        }
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.name > b.name; });

    // Whether a page of the key and shallower than `depth` lies between
    // two names, so that the scan would have ended there.
    auto scan_ends_between = [&](const std::string& above, const std::string& below, long depth) {
        auto stmt = db_.prepare(
            "SELECT 1 FROM pages WHERE sortkey = ? AND (length(name) - length(replace(name, ':', ''))) = ? "
            "AND is_link_placeholder = ? AND name > ? AND name < ? LIMIT 1");
        for (long shallower = 0; shallower < depth; ++shallower) {
            for (int placeholder : {0, 1}) {
                if (placeholder && ignore_link_placeholders) continue;
                stmt.reset();
                stmt.bind_all(anchorkey, shallower, placeholder, below, above);
                if (stmt.step()) return true;
            }
        }
        return false;
    };

    std::vector<std::pair<std::int64_t, std::string>> accepted;
    long depth = -1;
    const std::string* previous = nullptr;
    for (const Candidate& candidate : candidates) {
        if (candidate.depth < depth) break;
        if (depth > 0 && scan_ends_between(*previous, candidate.name, depth)) break;
        if (candidate.depth > 0) depth = candidate.depth;
        accepted.emplace_back(candidate.id, candidate.name);
        previous = &candidate.name;
    }
    return accepted;
}

// Parents that can make a candidate acceptable: the root, and pages whose
// names are text prefixes of the start's name. The prefixes that end within
// one part of the name are looked up per part, and with a memo each such
// level is looked up once for all start pages that share it (the siblings
// of a section share every level but their own). Such prefixes are
// children of the level's namespace: when its children are kept whole,
// they are taken from there rather than asked for by name.
std::vector<std::int64_t> PagesViewInternal::anchor_parents(const std::string& start_name, long maxdepth,
                                                             bool memo) const {
    std::vector<std::int64_t> parents{ROOT_ID};
    std::optional<std::int64_t> namespace_id = ROOT_ID;
    std::size_t level_begin = 0;
    for (long depth = 0; depth < maxdepth && level_begin < start_name.size(); ++depth) {
        const std::size_t separator = start_name.find(':', level_begin);
        const std::size_t level_end = separator == std::string::npos ? start_name.size() : separator;
        const std::string level = start_name.substr(0, level_end);
        const AnchorLookupMemo::Level* found = nullptr;
        AnchorLookupMemo::Level read;
        if (memo) {
            if (auto known = memo_->parents_.find(level); known != memo_->parents_.end()) found = &known->second;
        }
        if (!found) {
            const AnchorLookupMemo::Family* siblings = memo && namespace_id ? &family(*namespace_id) : nullptr;
            if (siblings && siblings->whole) {
                for (const AnchorLookupMemo::Child& child : siblings->rows) {
                    if (child.name.size() <= level_begin || !level.starts_with(child.name)) continue;
                    read.prefixes.push_back(child.id);
                    if (child.name.size() == level.size()) read.self = child.id;
                }
            } else {
                std::vector<std::string> prefixes;
                for (std::size_t k = level_begin + 1; k <= level_end; ++k) {
                    // Page names do not end inside a character.
                    if (k < level.size() && (static_cast<unsigned char>(level[k]) & 0xC0) == 0x80) continue;
                    prefixes.push_back(level.substr(0, k));
                }
                if (!prefixes.empty()) {
                    std::string marks;
                    for (std::size_t i = 0; i < prefixes.size(); ++i) marks += i ? ", ?" : "?";
                    auto stmt = db_.prepare(format("SELECT id, name = ? FROM pages WHERE name IN (%s)", marks));
                    stmt.bind(1, level);
                    for (std::size_t i = 0; i < prefixes.size(); ++i)
                        stmt.bind(static_cast<int>(i) + 2, prefixes[i]);
                    while (stmt.step()) {
                        read.prefixes.push_back(stmt.get<std::int64_t>(0));
                        if (stmt.get<bool>(1)) read.self = read.prefixes.back();
                    }
                }
            }
            found = memo ? &memo_->parents_.emplace(level, std::move(read)).first->second : &read;
        }
        parents.insert(parents.end(), found->prefixes.begin(), found->prefixes.end());
        namespace_id = found->self;
        level_begin = level_end + 1;
    }
    return parents;
}

const PagesViewInternal& PagesView::resolver() const {
    const sqlite::Database::ChangeStamp stamp = db_.change_stamp();
    if (memo_stamp_ != stamp) {
        memo_.clear();
        last_source_.reset();
        targets_.clear();
        memo_stamp_ = stamp;
    }
    // Set on every use: a view may have been copied or moved since.
    resolver_.use_memo(&memo_);
    return resolver_;
}

Path PagesView::resolve_link(const Path& source, const HRef& href) const {
    const PagesViewInternal& links = resolver();
    if (source.isroot()) return links.resolve_link(source, href).second;
    if (!last_source_ || last_source_->first != source.name()) {
        std::optional<std::int64_t> id;
        try {
            id = internal_.get_page_id(source);
        } catch (const IndexNotFoundError&) {
        }
        last_source_.emplace(source.name(), id);
    }
    // An unindexed source's links start from the levels of its own name,
    // so they are not kept.
    std::optional<std::string> key;
    if (last_source_->second) key = PagesViewInternal::shared_target_key(source, href);
    if (!key) return links.resolve_link(source, href, true, last_source_->second).second;
    if (auto known = targets_.find(*key); known != targets_.end()) return known->second;
    Path target = links.resolve_link(source, href, true, last_source_->second).second;
    if (targets_.size() >= MAX_KEPT_TARGETS) targets_.clear();
    targets_.emplace(std::move(*key), target);
    return target;
}

std::optional<std::string> PagesViewInternal::shared_target_key(const Path& source, const HRef& href) {
    if (source.isroot() || href.names.empty() || href.rel == HREF_REL_RELATIVE) return std::nullopt;
    std::string key = href.rel == HREF_REL_ABSOLUTE ? std::string(":")
                                                    : "~" + source.parent().value_or(ROOT_PATH).name() + "\n";
    key += href.names;
    return key;
}

Path PagesView::lookup_from_user_input(const std::string& name, const std::optional<Path>& reference) const {
    if (strip(name).empty()) return ROOT_PATH;
    HRef href = HRef::new_from_wiki_link(name);
    if (href.rel == HREF_REL_RELATIVE && !reference)
        throw InvalidPageNameError(format("Got relative page name without parent: %s", name));
    return internal_.resolve_link(reference.value_or(ROOT_PATH), href, false).second;
}

HRef PagesView::create_link(const Path& source, const Path& target) const {
    if (target == source) return HRef(HREF_REL_FLOATING, target.basename());
    if (!target.isroot() && target.ischild(source)) return HRef(HREF_REL_RELATIVE, target.relname(source));
    if (auto floating = shortest_floating_link(source, target)) return *floating;
    return HRef(HREF_REL_ABSOLUTE, target.name());
}

std::optional<HRef> PagesView::shortest_floating_link(const Path& source, const Path& target) const {
    if (target.isroot()) return std::nullopt;
    const std::vector<std::string> source_parts = source.parts();
    const std::vector<std::string> target_parts = target.parts();
    std::vector<std::string> common;
    while (common.size() < source_parts.size() && common.size() < target_parts.size() &&
           source_parts[common.size()] == target_parts[common.size()])
        common.push_back(source_parts[common.size()]);
    std::vector<std::string> relative(target_parts.begin() + static_cast<long>(common.size()), target_parts.end());
    if (relative.empty()) {
        relative.push_back(common.back());
        common.pop_back();
    }
    for (;;) {
        HRef candidate(HREF_REL_FLOATING, join(relative, ":"));
        if (resolver().resolve_link(source, candidate).second == target) return candidate;
        if (common.empty()) return std::nullopt;
        relative.insert(relative.begin(), common.back());
        common.pop_back();
    }
}

}  // namespace quenzo
