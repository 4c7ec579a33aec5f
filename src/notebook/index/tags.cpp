/*
 * Keeps the index's table of tags and its table of tag-to-page links in step with the pages, and
 * answers questions about them. The indexer reacts to two signals of the pages indexer: it
 * compares the tags a page has now with the links stored for it, writes only the difference, and
 * announces what it added or removed through signals of its own. A tag row lives as long as some
 * page links to it. To make long indexing runs cheap, lookups go through a memo that holds for one
 * transaction only. The view only reads, and gives tags in sort key order unless a query ranks
 * them by page count.
 */
#include "notebook/index/tags.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/natural_sort.h"
#include "base/strings.h"

namespace quenzo {

// Drops all leading "@" signs, so "@home", "@@home" and "home" give the same name.
IndexTag::IndexTag(std::string_view name, std::int64_t id) : id_(id) {
    while (name.starts_with('@')) name.remove_prefix(1);
    name_ = std::string(name);
}

namespace {

// Expects the columns id, name, lowername, sortkey in this order; the SELECTs that feed it must
// keep to it.
TagRow read_tag_row(const sqlite::Statement& stmt) {
    return TagRow{stmt.get<std::int64_t>(0), stmt.get<std::string>(1), stmt.get<std::string>(2),
                  stmt.get<std::string>(3)};
}

// Reads the id from column 0 and the name from column 1 and ignores further columns, so queries
// may add a count to sort by.
std::vector<IndexTag> read_tags(sqlite::Statement& stmt) {
    std::vector<IndexTag> tags;
    while (stmt.step()) tags.emplace_back(stmt.get<std::string>(1), stmt.get<std::int64_t>(0));
    return tags;
}

}  // namespace

// --- TagsIndexer -------------------------------------------------------------------------

const SignalTable& TagsIndexer::class_signal_table() {
    static const SignalTable table("TagsIndexer",
                                   {SignalSpec::of<TagRow>("tag-row-inserted"), SignalSpec::of<TagRow>("tag-row-deleted"),
                                    SignalSpec::of<TagRow, PageRow>("tag-added-to-page"),
                                    SignalSpec::of<TagRow, PageRow>("tag-remove-from-page"),
                                    SignalSpec::of<TagRow, PageRow>("tag-removed-from-page")},
                                   {&IndexerBase::class_signal_table()});
    return table;
}

TagsIndexer::TagsIndexer(sqlite::Database& db, PagesIndexer& pagesindexer) : IndexerBase(db), pages_(pagesindexer) {
    // Runs on each construction, hence the IF NOT EXISTS clauses. The UNIQUE constraint on
    // (source, tag) brings an index that finds the tags of a page; tagsources_tag serves the
    // opposite direction.
    db_.execute_script(
        "CREATE TABLE IF NOT EXISTS tags ("
        " id INTEGER PRIMARY KEY,"
        " name TEXT,"
        " lowername TEXT,"
        " sortkey TEXT,"
        " CONSTRAINT uc_TagOnce UNIQUE (name));"
        "CREATE TABLE IF NOT EXISTS tagsources ("
        " source INTEGER REFERENCES pages(id),"
        " tag INTEGER REFERENCES tags(id),"
        " CONSTRAINT uc_TagSourceOnce UNIQUE (source, tag));"
        // Tags in their order (a window of them read at any offset walks
        // only the window), and the pages of a tag.
        "DROP INDEX IF EXISTS tags_sortkey;"
        "CREATE INDEX IF NOT EXISTS tags_order ON tags(sortkey, name);"
        "CREATE INDEX IF NOT EXISTS tagsources_tag ON tagsources(tag);");
    connectto(pagesindexer, "page-changed",
              [this](const PageRow& row, const ParseTree& tree) { on_page_changed(row, tree); });
    connectto(pagesindexer, "page-row-delete", [this](const PageRow& row) { on_page_row_delete(row); });
}

// The handlers connected in the constructor capture this, so they must be gone before the members
// they use are destroyed.
TagsIndexer::~TagsIndexer() { disconnect_all(); }

// Whether the memo may be used. Only inside a transaction can no other connection change the rows
// behind it, so outside one the answer is false. The first call in a new transaction starts the
// memo afresh, which also drops entries whose rows were rolled back.
bool TagsIndexer::memo_current() {
    if (!db_.in_transaction()) return false;
    if (memo_transaction_ == db_.transaction_number()) return true;
    tag_memo_.clear();
    memo_transaction_ = db_.transaction_number();
    // No page with a higher id has a link. On an empty table max() is NULL, which gives 0.
    highest_source_ = db_.query_value<std::int64_t>("SELECT max(source) FROM tagsources").value_or(0);
    return true;
}

std::vector<TagRow> TagsIndexer::tags_of_page(std::int64_t page_id) {
    std::vector<TagRow> tags;
    // A page newer than all linked ones cannot have tags yet, which saves a query per page when
    // many new pages are indexed.
    if (memo_current() && page_id > highest_source_) return tags;
    auto stmt = db_.prepare(
        "SELECT tags.id, tags.name, tags.lowername, tags.sortkey FROM tagsources JOIN tags ON tagsources.tag = tags.id "
        "WHERE tagsources.source = ? ORDER BY tags.sortkey, tags.name");
    stmt.bind_all(page_id);
    while (stmt.step()) tags.push_back(read_tag_row(stmt));
    return tags;
}

std::optional<TagRow> TagsIndexer::tag_by_sortkey(const std::string& sortkey) {
    const bool current = memo_current();
    if (current)
        if (auto found = tag_memo_.find(sortkey); found != tag_memo_.end()) return found->second;
    auto stmt = db_.prepare("SELECT id, name, lowername, sortkey FROM tags WHERE sortkey = ?");
    stmt.bind_all(sortkey);
    // A miss is not remembered, since the caller may insert the tag right after.
    if (!stmt.step()) return std::nullopt;
    TagRow tag = read_tag_row(stmt);
    if (current) remember(tag);
    return tag;
}

void TagsIndexer::remember(const TagRow& tag) {
    constexpr std::size_t LIMIT = 4096;
    // Emptying the whole memo keeps its size bounded without tracking use; the next lookups fill
    // it again from the table.
    if (tag_memo_.size() >= LIMIT) tag_memo_.clear();
    tag_memo_.emplace(tag.sortkey, tag);
}

// Works out the difference by sort key. If a page had tags a and b and now has b and c, b is
// struck from the old ones and left alone, c is linked, and a, which remains in the old ones, is
// removed at the end.
void TagsIndexer::on_page_changed(const PageRow& row, const ParseTree& tree) {
    std::map<std::string, TagRow> old;
    for (auto& tag : tags_of_page(row.id)) old.emplace(tag.sortkey, std::move(tag));

    std::set<std::string> seen;
    // The tree is only searched for tags when the pages indexer has no content ready for it; ready
    // content carries a sort key for each name at the same position.
    const PageIndexContent* content = pages_.content_of(tree);
    const std::vector<std::string> parsed = content ? std::vector<std::string>() : tree.iter_tag_names();
    const std::vector<std::string>& names = content ? content->tag_names : parsed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        const std::string sortkey = content ? content->tag_sortkeys[i] : index_pages::sort_key(name);
        // Names with an equal sort key count as one tag, so a tag repeated on the page is linked
        // once and cannot hit the UNIQUE constraint.
        if (!seen.insert(sortkey).second) continue;
        if (old.erase(sortkey)) continue;
        std::optional<TagRow> tag = tag_by_sortkey(sortkey);
        if (!tag) {
            db_.execute("INSERT INTO tags(name, lowername, sortkey) VALUES (?, ?, ?)", name, utf8_lower(name), sortkey);
            // The row id has to be read before the next insert on this connection, including one a
            // signal handler might make.
            tag = TagRow{db_.last_insert_rowid(), name, utf8_lower(name), sortkey};
            // The insert may have opened the transaction.
            if (memo_current()) remember(*tag);
            emit("tag-row-inserted", *tag);
        }
        db_.execute("INSERT INTO tagsources(source, tag) VALUES (?, ?)", row.id, tag->id);
        // Without this, a second change of the same page in this transaction would find no old
        // tags. With a highest source of 40, linking page 41 raises it to 41. Deletions need not
        // lower it, as it is only an upper bound.
        if (memo_current()) highest_source_ = std::max(highest_source_, row.id);
        emit("tag-added-to-page", *tag, row);
    }
    for (const auto& [sortkey, tag] : old) remove_tag_from_page(tag, row);
}

// Removes one link, with a signal before and one after, and then the tag itself if that was its
// last page.
void TagsIndexer::remove_tag_from_page(const TagRow& tag, const PageRow& page) {
    emit("tag-remove-from-page", tag, page);
    db_.execute("DELETE FROM tagsources WHERE source = ? AND tag = ?", page.id, tag.id);
    emit("tag-removed-from-page", tag, page);
    if (!db_.query_value<std::int64_t>("SELECT 1 FROM tagsources WHERE tag = ? LIMIT 1", tag.id)) {
        db_.execute("DELETE FROM tags WHERE id = ?", tag.id);
        // A later page with this tag would otherwise get the id of the deleted row from the memo.
        tag_memo_.erase(tag.sortkey);
        emit("tag-row-deleted", tag);
    }
}

void TagsIndexer::on_page_row_delete(const PageRow& row) {
    // The tags come as a copied list, so the links can be deleted while looping.
    for (const TagRow& tag : tags_of_page(row.id)) remove_tag_from_page(tag, row);
}

// Sweeps out tags that no page links to.
Steps TagsIndexer::update_iter() {
    std::vector<TagRow> unused;
    {
        // The rows are gathered first and the statement is given back at the end of this block, so
        // it is not open during the deletes or while the coroutine is suspended.
        auto stmt = db_.prepare(
            "SELECT id, name, lowername, sortkey FROM tags "
            "WHERE NOT EXISTS (SELECT 1 FROM tagsources WHERE tagsources.tag = tags.id)");
        while (stmt.step()) unused.push_back(read_tag_row(stmt));
    }
    for (const TagRow& tag : unused) {
        db_.execute("DELETE FROM tags WHERE id = ?", tag.id);
        tag_memo_.erase(tag.sortkey);
    }
    // Signals start only after all unused rows are gone, so a handler never finds some of them
    // still in the table.
    for (const TagRow& tag : unused) {
        emit("tag-row-deleted", tag);
        co_yield StepProgress(tag.name);
    }
    db_.commit();
}

// --- TagsView ---------------------------------------------------------------------------------

std::int64_t TagsView::tag_id(const TagRef& tag) const {
    // An IndexTag already carries its id and costs no query; a plain name is looked up and throws
    // when unknown.
    if (const auto* indextag = std::get_if<IndexTag>(&tag)) return indextag->id();
    return lookup_by_tagname(tag).id();
}

// Looks the tag up by its name even when given an IndexTag, and returns the id and spelling stored
// in the table.
IndexTag TagsView::lookup_by_tagname(const TagRef& tag) const {
    const std::string name = std::holds_alternative<IndexTag>(tag) ? std::get<IndexTag>(tag).name()
                                                                    : IndexTag(std::get<std::string>(tag), 0).name();
    auto stmt = db_.prepare("SELECT id, name FROM tags WHERE sortkey = ?");
    stmt.bind_all(natural_sort_key(name));
    if (!stmt.step()) throw IndexNotFoundError(format("Tag not found in index: %s", name));
    return IndexTag(stmt.get<std::string>(1), stmt.get<std::int64_t>(0));
}

std::vector<IndexTag> TagsView::list_all_tags() const {
    auto stmt = db_.prepare("SELECT id, name FROM tags ORDER BY sortkey, name");
    return read_tags(stmt);
}

std::vector<IndexTag> TagsView::match_tags(const std::string& word) const {
    auto stmt = db_.prepare("SELECT id, name FROM tags WHERE lowername LIKE ? ESCAPE '\\' ORDER BY sortkey, name");
    // Both sides are in lower case, and wildcards in the word match literally: "50%" becomes
    // "%50\%%". An empty word gives "%%", which matches all names.
    stmt.bind_all("%" + sqlite::escape_like(utf8_lower(word)) + "%");
    return read_tags(stmt);
}

std::vector<IndexTag> TagsView::list_all_tags_by_n_pages() const {
    auto stmt = db_.prepare(
        "SELECT tags.id, tags.name, count(*) AS n FROM tags JOIN tagsources ON tagsources.tag = tags.id "
        "GROUP BY tags.id ORDER BY n DESC, tags.sortkey, tags.name");
    return read_tags(stmt);
}

std::int64_t TagsView::n_list_all_tags() const {
    return db_.query_value<std::int64_t>("SELECT count(*) FROM tags").value_or(0);
}

// The inner query finds the pages that carry all the given tags, the outer one the tags on those
// pages, the given ones included, ranked by how many of the pages have them.
std::vector<IndexTag> TagsView::list_intersecting_tags(const std::vector<IndexTag>& tags) const {
    if (tags.empty()) return {};
    std::string placeholders;
    // For three tags this gives "?, ?, ?", and the fourth parameter is the count 3 that a page
    // must reach. As a link is stored only once, that count means all three are present, provided
    // the given tags are distinct.
    for (std::size_t i = 0; i < tags.size(); ++i) placeholders += i ? ", ?" : "?";
    auto stmt = db_.prepare(format(
        "SELECT tags.id, tags.name, count(*) AS n FROM tagsources JOIN tags ON tagsources.tag = tags.id "
        "WHERE tagsources.source IN (SELECT source FROM tagsources WHERE tag IN (%s) GROUP BY source "
        "HAVING count(tag) = ?) GROUP BY tags.id ORDER BY n DESC, tags.sortkey, tags.name",
        placeholders));
    int index = 0;
    for (const IndexTag& tag : tags) stmt.bind(++index, tag.id());
    stmt.bind(++index, static_cast<std::int64_t>(tags.size()));
    return read_tags(stmt);
}

std::vector<IndexTag> TagsView::list_tags(const Path& path) const {
    auto stmt = db_.prepare(
        "SELECT tags.id, tags.name FROM tagsources JOIN tags ON tagsources.tag = tags.id "
        "WHERE tagsources.source = ? ORDER BY tags.sortkey, tags.name");
    stmt.bind_all(internal_.get_page_id(path));
    return read_tags(stmt);
}

std::int64_t TagsView::n_list_tags(const Path& path) const {
    return db_.query_value<std::int64_t>("SELECT count(*) FROM tagsources WHERE source = ?",
                                         internal_.get_page_id(path))
        .value_or(0);
}

std::vector<PageIndexRecord> TagsView::list_pages(const TagRef& tag) const {
    // Among pages with an equal sort key, shorter names come first.
    auto stmt = db_.prepare(format("SELECT %s FROM tagsources JOIN pages ON tagsources.source = pages.id "
                                   "WHERE tagsources.tag = ? ORDER BY pages.sortkey, length(pages.name), pages.name",
                                   index_pages::page_row_columns("pages")));
    stmt.bind_all(tag_id(tag));
    std::vector<PageIndexRecord> pages;
    while (stmt.step()) pages.emplace_back(index_pages::read_page_row(stmt));
    return pages;
}

std::int64_t TagsView::n_list_pages(const TagRef& tag) const {
    return db_.query_value<std::int64_t>("SELECT count(*) FROM tagsources WHERE tag = ?", tag_id(tag)).value_or(0);
}

}  // namespace quenzo
