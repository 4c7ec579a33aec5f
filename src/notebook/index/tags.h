#pragma once
// The tags of the notebook ("@word" in page text) and which page carries
// which. Tags are one tag when their natural sort keys are equal (so Idea,
// idea and IDEA are one), shown in the spelling in which the index first
// met them; a tag lives as long as one page carries it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "notebook/index/base.h"
#include "notebook/index/pages.h"

namespace quenzo {

// A tag as the views return it. Equal when the names are equal (case
// counts); hashed by name.
class IndexTag {
public:
    // Leading "@" are dropped.
    IndexTag(std::string_view name, std::int64_t id);

    const std::string& name() const { return name_; }
    std::int64_t id() const { return id_; }
    bool operator==(const IndexTag& other) const { return name_ == other.name_; }

private:
    std::string name_;
    std::int64_t id_;
};

// A row of the tags table.
struct TagRow {
    std::int64_t id = 0;
    std::string name;
    std::string lowername;
    std::string sortkey;

    bool operator==(const TagRow&) const = default;
};

// Signals:
//   "tag-row-inserted" (TagRow)                a new tag
//   "tag-row-deleted" (TagRow)                 a tag's last page went
//   "tag-added-to-page" (TagRow, PageRow)      after the row was inserted
//   "tag-remove-from-page" (TagRow, PageRow)   before the row is deleted
//   "tag-removed-from-page" (TagRow, PageRow)  after it, before the tag may go
class TagsIndexer : public IndexerBase {
    QUENZO_SIGNALS(TagsIndexer)
public:
    TagsIndexer(sqlite::Database& db, PagesIndexer& pagesindexer);
    ~TagsIndexer() override;

    // Removes tags that no page carries (left over only after missed
    // signals), then commits.
    Steps update_iter() override;

private:
    void on_page_changed(const PageRow& row, const ParseTree& tree);
    void on_page_row_delete(const PageRow& row);
    void remove_tag_from_page(const TagRow& tag, const PageRow& page);
    std::vector<TagRow> tags_of_page(std::int64_t page_id);
    // The tag row of a sort key, as a SELECT by the key would find it.
    std::optional<TagRow> tag_by_sortkey(const std::string& sortkey);
    // Whether what is kept below belongs to the open transaction; when not,
    // it starts over (a transaction rolled back may have taken rows along,
    // and other connections write between ours).
    bool memo_current();
    // Keeps a row of the open transaction.
    void remember(const TagRow& tag);

    PagesIndexer& pages_;
    // Tag rows read or inserted in the open transaction, by sort key; a
    // notebook has few tags and most pages name some of them. Rows deleted
    // leave it. Emptied when full, which bounds it.
    long memo_transaction_ = -1;
    std::unordered_map<std::string, TagRow> tag_memo_;
    // No tagsources row has a source above this in the open transaction:
    // a page inserted after that has no tags yet (pages get ascending ids).
    std::int64_t highest_source_ = 0;
};

// A tag given by name (with or without "@") or as an IndexTag.
using TagRef = std::variant<std::string, IndexTag>;

class TagsView : public IndexView {
public:
    explicit TagsView(sqlite::Database& db) : IndexView(db), internal_(db) {}

    // The tag with the name's sort key; IndexNotFoundError when none.
    IndexTag lookup_by_tagname(const TagRef& tag) const;
    std::vector<IndexTag> list_all_tags() const;
    // Tags whose lower-cased name contains the lower-cased word.
    std::vector<IndexTag> match_tags(const std::string& word) const;
    // Most pages first.
    std::vector<IndexTag> list_all_tags_by_n_pages() const;
    std::int64_t n_list_all_tags() const;
    // The tags on the pages that carry all given tags, most pages first.
    std::vector<IndexTag> list_intersecting_tags(const std::vector<IndexTag>& tags) const;
    // IndexNotFoundError when the page is not indexed.
    std::vector<IndexTag> list_tags(const Path& path) const;
    std::int64_t n_list_tags(const Path& path) const;
    std::vector<PageIndexRecord> list_pages(const TagRef& tag) const;
    std::int64_t n_list_pages(const TagRef& tag) const;

private:
    std::int64_t tag_id(const TagRef& tag) const;

    PagesViewInternal internal_;
};

}  // namespace quenzo

template <>
struct std::hash<quenzo::IndexTag> {
    std::size_t operator()(const quenzo::IndexTag& tag) const noexcept { return std::hash<std::string>()(tag.name()); }
};
