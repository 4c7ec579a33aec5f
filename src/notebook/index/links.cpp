#include "notebook/index/links.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "base/errors_report.h"
#include "base/log.h"
#include "base/natural_sort.h"
#include "base/strings.h"

namespace quenzo {

namespace {
const IndexLogger links_log;
}  // namespace

const SignalTable& LinksIndexer::class_signal_table() {
    static const SignalTable table("LinksIndexer", {}, {&IndexerBase::class_signal_table()});
    return table;
}

LinksIndexer::LinksIndexer(sqlite::Database& db, PagesIndexer& pagesindexer)
    : IndexerBase(db), pages_(pagesindexer), lookup_(db) {
    db_.execute_script(
        "CREATE TABLE IF NOT EXISTS links ("
        " source INTEGER REFERENCES pages(id),"
        " target INTEGER REFERENCES pages(id),"
        " rel INTEGER,"
        " names TEXT,"
        " anchorkey TEXT,"
        " needscheck BOOLEAN DEFAULT 0,"
        " CONSTRAINT uc_LinkOnce UNIQUE (source, rel, names));"
        // Links to a page (backlinks, resets) and links by anchor. Flagged
        // links have an index of their own, in resolution order, that
        // holds only them: a resolved link leaves it rather than moving
        // within it, and the test for pending work stays one lookup.
        "CREATE INDEX IF NOT EXISTS links_target ON links(target);"
        "CREATE INDEX IF NOT EXISTS links_anchorkey ON links(anchorkey);"
        "CREATE INDEX IF NOT EXISTS links_flagged ON links(anchorkey, names) WHERE needscheck = 1;"
        "DROP INDEX IF EXISTS links_needscheck;");
    lookup_.use_memo(&memo_);
    connectto(pagesindexer, "page-changed",
              [this](const PageRow& row, const ParseTree& tree) { on_page_changed(row, tree); });
    connectto(pagesindexer, "page-row-inserted", [this](const PageRow& row) { on_page_row_inserted(row); });
    connectto(pagesindexer, "page-row-changed",
              [this](const PageRow& row, const PageRow& oldrow) { on_page_row_changed(row, oldrow); });
    connectto(pagesindexer, "page-row-deleted", [this](const PageRow& row) { on_page_row_deleted(row); });
}

LinksIndexer::~LinksIndexer() { disconnect_all(); }

bool LinksIndexer::is_uptodate() {
    return !db_.query_value<std::int64_t>("SELECT 1 FROM links WHERE needscheck = 1 LIMIT 1");
}

bool LinksIndexer::may_have_links(std::int64_t page_id) {
    if (!db_.in_transaction()) return true;
    if (sources_transaction_ != db_.transaction_number()) {
        sources_transaction_ = db_.transaction_number();
        highest_source_ = db_.query_value<std::int64_t>("SELECT max(source) FROM links").value_or(0);
    }
    // The root's row also gets the current page's link from elsewhere.
    return page_id <= std::max(highest_source_, ROOT_ID);
}

void LinksIndexer::on_page_changed(const PageRow& row, const ParseTree& tree) {
    // The links the page has already keep their rows, flagged for
    // resolution as new ones are: a large page saved after a small edit
    // rewrites a few rows rather than thousands, and every link of the
    // page still resolves again.
    std::map<std::pair<int, std::string>, std::int64_t> old;
    const bool had_links = may_have_links(row.id);
    if (had_links) {
        auto stmt = db_.prepare("SELECT rel, names, rowid FROM links WHERE source = ?");
        stmt.bind_all(row.id);
        while (stmt.step())
            old.emplace(std::make_pair(stmt.get<int>(0), stmt.get<std::string>(1)), stmt.get<std::int64_t>(2));
    }
    const bool kept_some = !old.empty();
    const PageIndexContent* content = pages_.content_of(tree);
    const std::vector<HRef> parsed = content ? std::vector<HRef>() : iter_href(tree);
    const std::vector<HRef>& hrefs = content ? content->links : parsed;
    std::vector<std::size_t> added;
    for (std::size_t i = 0; i < hrefs.size(); ++i)
        if (!old.erase({hrefs[i].rel, hrefs[i].names})) added.push_back(i);
    for (const auto& [key, rowid] : old) db_.execute("DELETE FROM links WHERE rowid = ?", rowid);
    if (kept_some) db_.execute("UPDATE links SET needscheck = 1 WHERE source = ? AND needscheck = 0", row.id);
    const std::optional<Path> source = resolving_on_insert_ && !added.empty() ? std::optional(Path(row.name)) : std::nullopt;
    for (const std::size_t i : added) {
        const HRef& href = hrefs[i];
        const std::string anchorkey = content ? content->link_anchorkeys[i] : link_anchorkey(href);
        // A target that needs a placeholder is left to the resolution pass.
        const std::optional<std::int64_t> target =
            source ? lookup_.resolve_link(*source, href, true, row.id).first : std::nullopt;
        try {
            db_.execute("INSERT INTO links(source, target, rel, names, anchorkey, needscheck) VALUES (?, ?, ?, ?, ?, ?)",
                        row.id, target.value_or(ROOT_ID), href.rel, href.names, anchorkey, !target);
        } catch (const sqlite::IntegrityError&) {
            links_log.error("Integrity error when inserting link (%d,%d,%d,%s)\n%s", row.id, target.value_or(ROOT_ID),
                            href.rel, href.names, describe_failure(std::current_exception()));
        }
    }
    // After the inserts, which may have opened the transaction.
    if (!added.empty() && !may_have_links(row.id)) highest_source_ = row.id;
}

void LinksIndexer::flag_links_to_placeholders(const PageRow& row) {
    // Only links that found no real page yet move over to a new page;
    // links that reach a page elsewhere keep it until their source page is
    // parsed again.
    db_.execute(
        "UPDATE links SET needscheck = 1 WHERE rel = ? AND anchorkey = ? AND needscheck = 0 "
        "AND target IN (SELECT id FROM pages WHERE is_link_placeholder = 1)",
        HREF_REL_FLOATING, row.sortkey);
}

void LinksIndexer::on_page_row_inserted(const PageRow& row) {
    forget_shared_targets();
    if (row.is_link_placeholder) {
        memo_.note_placeholder(row);
    } else {
        memo_.clear();
        flag_links_to_placeholders(row);
    }
}

void LinksIndexer::reset_links_to(std::int64_t page_id) {
    db_.execute("UPDATE links SET target = ?, needscheck = 1 WHERE target = ?", ROOT_ID, page_id);
}

void LinksIndexer::on_page_row_changed(const PageRow& row, const PageRow& oldrow) {
    forget_shared_targets();
    if (oldrow.is_link_placeholder != row.is_link_placeholder) memo_.clear();
    if (oldrow.is_link_placeholder && !row.is_link_placeholder) {
        flag_links_to_placeholders(row);
    } else if (!oldrow.is_link_placeholder && row.is_link_placeholder && row.n_children > 0) {
        // Placeholders anchor no stored link, so links that found their
        // target through this page must resolve again.
        reset_links_to(row.id);
        for (auto below = lookup_.walk(row.id); auto record = below.next();) reset_links_to(record->id());
    }
}

void LinksIndexer::on_page_row_deleted(const PageRow& row) {
    memo_.clear();
    forget_shared_targets();
    db_.execute("DELETE FROM links WHERE source = ?", row.id);
    reset_links_to(row.id);
}

Steps LinksIndexer::update_iter() {
    // Ghost links: links from pages that have no file any more (left over
    // when a signal was missed). Asked per page without a file, through the
    // links' own index on their source: every pass asks, and gathering the
    // sources of all links first cost more than the rest of a pass that
    // finds nothing to do.
    std::vector<PageRow> ghosts;
    {
        auto stmt = db_.prepare(format("SELECT %s FROM pages WHERE source_file IS NULL AND EXISTS "
                                       "(SELECT 1 FROM links WHERE links.source = pages.id)",
                                       index_pages::page_row_columns()));
        while (stmt.step()) ghosts.push_back(index_pages::read_page_row(stmt));
    }
    for (const PageRow& ghost : ghosts) {
        links_log.warning("Found ghost links from: %s", ghost.name);
        on_page_row_deleted(ghost);
        co_yield StepProgress(ghost.name);
    }

    // Resolution of the flagged links, in the order of their index, a
    // chunk at a time: gathering the tens of thousands of a whole re-index
    // at once held the editor's main loop for a fifth of a second. Links
    // added while this runs wait for the next pass. Read and resolved under
    // the write lock, so that no other process on the same index comes
    // between.
    db_.begin_write();
    const std::int64_t total =
        db_.query_value<std::int64_t>("SELECT count(*) FROM links WHERE needscheck = 1").value_or(0);
    const std::int64_t last_rowid = db_.query_value<std::int64_t>("SELECT max(rowid) FROM links").value_or(0);
    struct Flagged {
        std::int64_t rowid;
        std::int64_t source_id;
        std::optional<std::string> source;  // the page name; none when the row is missing
        int rel;
        std::string names;
        std::string anchorkey;
    };
    constexpr int CHUNK = 500;
    memo_.clear();
    forget_shared_targets();
    std::optional<Flagged> after;
    long done = 0;
    for (;;) {
        std::vector<Flagged> flagged;
        {
            // The source names come along, rather than a lookup per link;
            // the chunk goes on where the last one ended.
            auto stmt = db_.prepare(std::string(
                "SELECT links.rowid, links.source, pages.name, links.rel, links.names, links.anchorkey FROM links "
                "LEFT JOIN pages ON pages.id = links.source WHERE links.needscheck = 1 AND links.rowid <= ? ") +
                (after ? "AND (links.anchorkey, links.names, links.rowid) > (?, ?, ?) " : "") +
                "ORDER BY links.anchorkey, links.names, links.rowid LIMIT " + std::to_string(CHUNK));
            if (after)
                stmt.bind_all(last_rowid, after->anchorkey, after->names, after->rowid);
            else
                stmt.bind_all(last_rowid);
            while (stmt.step())
                flagged.push_back({stmt.get<std::int64_t>(0), stmt.get<std::int64_t>(1),
                                   stmt.get<std::optional<std::string>>(2), stmt.get<int>(3), stmt.get<std::string>(4),
                                   stmt.get<std::string>(5)});
        }
        if (flagged.empty()) break;
        after = flagged.back();
        for (const Flagged& link : flagged) {
            if (++done % 100 == 0) {
                forget_shared_targets();
                db_.checkpoint();
                db_.begin_write();
                links_log.debug("Update link %i of %i", done, total);
            }
            const auto& [rowid, source_id, source, rel, names, anchorkey] = link;
            if (!source) lookup_.get_pagename(source_id);  // fails as a missing page does
            const Path source_path(*source);
            const HRef href(rel, names);
            const std::optional<std::string> key = PagesViewInternal::shared_target_key(source_path, href);
            std::optional<std::int64_t> target_id;
            if (key)
                if (auto known = shared_targets_.find(*key); known != shared_targets_.end()) target_id = known->second;
            if (!target_id) {
                auto [found_id, target] = lookup_.resolve_link(source_path, href, true, source_id);
                // A new placeholder row clears what was kept, before this
                // target is kept.
                target_id = found_id ? *found_id : pages_.insert_link_placeholder(target);
                if (key) shared_targets_.emplace(*key, *target_id);
            }
            // Found by its row id; the other columns make sure that it is
            // still the same link.
            db_.execute(
                "UPDATE links SET target = ?, needscheck = 0 WHERE rowid = ? AND source = ? AND names = ? AND rel = ?",
                *target_id, rowid, source_id, names, rel);
            co_yield StepProgress(done, std::max<long>(total, done), names);
        }
        if (static_cast<int>(flagged.size()) < CHUNK) break;
    }
    // It may hold a large notebook's rows: let go of them between passes.
    memo_.clear();

    // Placeholders that nothing needs any more; removal climbs through
    // parents that became empty placeholders but stops at a link target.
    const CleanupCheck not_linked = [this](const PageRow& row) {
        return !db_.query_value<std::int64_t>("SELECT 1 FROM links WHERE target = ? LIMIT 1", row.id);
    };
    std::vector<std::string> unused;
    {
        auto stmt = db_.prepare(
            "SELECT name FROM pages WHERE is_link_placeholder = 1 AND n_children = 0 "
            "AND NOT EXISTS (SELECT 1 FROM links WHERE links.target = pages.id)");
        while (stmt.step()) unused.push_back(stmt.get<std::string>(0));
    }
    for (const std::string& name : unused) {
        // An earlier removal may have taken this row along already.
        auto row = pages_.get_row(name);
        if (!row || !row->is_link_placeholder || row->n_children > 0 || !not_linked(*row)) continue;
        pages_.remove_page(Path(name), not_linked);
        co_yield StepProgress(name);
    }
    db_.commit();
}

// --- LinksView -------------------------------------------------------------------------------

std::vector<IndexLink> LinksView::list_links(const Path& pagename, int direction) const {
    // Names come with the rows: a page with tens of thousands of links
    // must not cost a look-up for each.
    const std::int64_t id = internal_.get_page_id(pagename);
    std::vector<IndexLink> links;
    if (direction & LINK_DIR_FORWARD) {
        auto stmt = db_.prepare(
            "SELECT DISTINCT links.target, pages.sortkey, pages.name FROM links JOIN pages ON pages.id = links.target "
            "WHERE links.source = ? ORDER BY pages.sortkey, pages.name");
        stmt.bind_all(id);
        while (stmt.step()) links.push_back({pagename, Path(stmt.get<std::string>(2))});
    }
    if (direction & LINK_DIR_BACKWARD) {
        auto stmt = db_.prepare(
            "SELECT DISTINCT links.source, pages.sortkey, pages.name FROM links JOIN pages ON pages.id = links.source "
            "WHERE links.target = ? AND links.source <> ? ORDER BY pages.sortkey, pages.name");
        stmt.bind_all(id, ROOT_ID);
        while (stmt.step()) links.push_back({Path(stmt.get<std::string>(2)), pagename});
    }
    return links;
}

std::int64_t LinksView::n_list_links(const Path& pagename, int direction) const {
    const std::int64_t id = internal_.get_page_id(pagename);
    std::optional<std::int64_t> n;
    if (direction == LINK_DIR_FORWARD)
        n = db_.query_value<std::int64_t>("SELECT count(*) FROM links WHERE source = ?", id);
    else if (direction == LINK_DIR_BACKWARD)
        n = db_.query_value<std::int64_t>("SELECT count(*) FROM links WHERE target = ? AND source <> ?", id, ROOT_ID);
    else
        n = db_.query_value<std::int64_t>(
            "SELECT count(*) FROM links WHERE source = ? OR (target = ? AND source <> ?)", id, id, ROOT_ID);
    return n.value_or(0);
}

std::vector<IndexLink> LinksView::list_links_section(const Path& pagename, int direction) const {
    std::vector<IndexLink> links = list_links(pagename, direction);
    for (auto below = internal_.walk(internal_.get_page_id(pagename)); auto record = below.next();) {
        auto more = list_links(*record, direction);
        links.insert(links.end(), more.begin(), more.end());
    }
    return links;
}

std::int64_t LinksView::n_list_links_section(const Path& pagename, int direction) const {
    std::int64_t n = n_list_links(pagename, direction);
    for (auto below = internal_.walk(internal_.get_page_id(pagename)); auto record = below.next();)
        n += n_list_links(*record, direction);
    return n;
}

std::vector<IndexLink> LinksView::list_floating_links(const std::string& basename) const {
    // Names come with the rows, as for list_links: a rename of a page that
    // tens of thousands of pages link to asks this.
    auto stmt = db_.prepare(
        "SELECT DISTINCT links.source, links.target, sources.name, targets.name FROM links "
        "LEFT JOIN pages AS sources ON sources.id = links.source "
        "LEFT JOIN pages AS targets ON targets.id = links.target WHERE links.rel = ? AND links.anchorkey = ?");
    stmt.bind_all(HREF_REL_FLOATING, natural_sort_key(basename));
    std::vector<IndexLink> links;
    while (stmt.step()) {
        // A row that is missing fails as the look-up of its id does.
        const auto name = [&](int id_column) {
            const auto known = stmt.get<std::optional<std::string>>(id_column + 2);
            return known ? Path(*known) : Path(internal_.get_pagename(stmt.get<std::int64_t>(id_column)));
        };
        links.push_back({name(0), name(1)});
    }
    return links;
}

}  // namespace quenzo
