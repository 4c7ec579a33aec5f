#pragma once
// The links table: for every page the links to other pages found in its
// text, each with the page row it resolves to. Links are stored unresolved
// when a page is parsed and resolved in the links indexer's update, since
// which page a floating link reaches depends on which pages exist; targets
// that do not exist get link placeholder rows. The indexer flags exactly the
// links whose resolution may have changed.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "notebook/index/base.h"
#include "notebook/index/pages.h"

namespace quenzo {

inline constexpr int LINK_DIR_FORWARD = 1;   // links from a page
inline constexpr int LINK_DIR_BACKWARD = 2;  // links to a page
inline constexpr int LINK_DIR_BOTH = 3;

// A link as the views return it: the queried page as the caller named it,
// the other side as a PageIndexRecord.
struct IndexLink {
    Path source;
    Path target;

    bool operator==(const IndexLink& other) const { return source == other.source && target == other.target; }
};

class LinksIndexer : public IndexerBase {
    QUENZO_SIGNALS(LinksIndexer)
public:
    LinksIndexer(sqlite::Database& db, PagesIndexer& pagesindexer);
    ~LinksIndexer() override;

    // True when no link waits for resolution.
    bool is_uptodate() override;
    // Repairs ghost links, resolves flagged links, removes placeholders
    // nothing needs any more, and commits.
    Steps update_iter() override;

    // For a pass that builds a new index and runs to its end unattended:
    // every page has its row before any page file is parsed (the walk
    // scans all folders first), and no placeholder exists before the
    // resolution pass, so a link that reaches a page as its source is
    // parsed reaches the same page after the walk. It is written resolved
    // rather than flagged and then rewritten by the resolution pass.
    void set_resolving_on_insert(bool resolving) { resolving_on_insert_ = resolving; }

private:
    void on_page_changed(const PageRow& row, const ParseTree& tree);
    void on_page_row_inserted(const PageRow& row);
    void on_page_row_changed(const PageRow& row, const PageRow& oldrow);
    void on_page_row_deleted(const PageRow& row);
    void flag_links_to_placeholders(const PageRow& row);
    void reset_links_to(std::int64_t page_id);
    // False only for a page that cannot have link rows: no link row of the
    // open transaction has a source above the highest one it found at its
    // start and those added here since.
    bool may_have_links(std::int64_t page_id);
    long sources_transaction_ = -1;
    std::int64_t highest_source_ = 0;
    bool resolving_on_insert_ = false;

    PagesIndexer& pages_;
    PagesViewInternal lookup_;
    // Cleared whenever the set of pages that are not placeholders changes.
    AnchorLookupMemo memo_;
    // Targets the resolution pass found, by their shared key: the links
    // come in the order of their names, so siblings' links to one name
    // follow each other and all but the first skip the lookups. Cleared
    // whenever a page row comes, goes or changes, and whenever the pass may
    // let go of the write lock (every 100 links, which bounds it too).
    void forget_shared_targets() {
        if (!shared_targets_.empty()) shared_targets_.clear();
    }
    std::unordered_map<std::string, std::int64_t> shared_targets_;
};

class LinksView : public IndexView {
public:
    explicit LinksView(sqlite::Database& db) : IndexView(db), internal_(db) {}

    // Distinct (source, target) pairs; IndexNotFoundError for a page that
    // is not indexed. The current-page link of the root row never shows
    // on the backward side.
    std::vector<IndexLink> list_links(const Path& pagename, int direction = LINK_DIR_FORWARD) const;
    // Link rows (two link texts to one target count twice).
    std::int64_t n_list_links(const Path& pagename, int direction = LINK_DIR_FORWARD) const;
    // The page and every page below it, in walk order.
    std::vector<IndexLink> list_links_section(const Path& pagename, int direction = LINK_DIR_FORWARD) const;
    std::int64_t n_list_links_section(const Path& pagename, int direction = LINK_DIR_FORWARD) const;
    // Floating links whose first part has the basename's sort key; both
    // sides as records.
    std::vector<IndexLink> list_floating_links(const std::string& basename) const;

private:
    PagesViewInternal internal_;
};

}  // namespace quenzo
