#pragma once
// The two trees of the tags pane over the index: every tag with the pages
// that carry it (TagsPageTreeStore), and the pages that carry all of a set
// of tags (TaggedPageTreeStore). Both show a page at several places (under
// each of its tags, or as a tagged page and again below a tagged parent),
// so the current page may be bold in several rows at once.
//
// They keep the seven columns of the page tree, so the page tree view shows
// them as it is. A tag row names the tag and counts its pages; it carries
// no PageIndexRecord (get_indexpath gives nothing), and get_tag gives its
// tag instead. With `show_full_page_name` the pages directly below a tag,
// or at the top of the tagged list, show their full name: they come from
// all over the notebook, and a basename alone says little there.
//
//   auto store = std::make_shared<TaggedPageTreeStore>(*index, {"work", "home"}, true);
//
// Main thread only, like every index tree model.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "notebook/index/tags.h"
#include "notebook/index/treemodels.h"
#include "plugins/pageindex/pagetreestore.h"

namespace quenzo {

// The column values of a tag row.
PageTreeValue tag_row_value(const MyTreeIter& iter, int column);

template <class Mixin>
class DuplicatePageTreeStore : public IndexTreeStore<Mixin> {
public:
    // `tags`: names, a leading "@" ignored; empty for every tag.
    // `full_name_depth`: the length of the tree paths of the rows that
    // show full page names.
    DuplicatePageTreeStore(Index& index, std::vector<std::string> tags, bool show_full_page_name,
                           std::size_t full_name_depth)
        : IndexTreeStore<Mixin>(index, std::move(tags)),
          show_full_page_name_(show_full_page_name),
          full_name_depth_(full_name_depth) {}

    bool show_full_page_name() const { return show_full_page_name_; }

    PageTreeValue get_value(const MyTreeIter& iter, int column) const override {
        if (iter.tag_row()) return tag_row_value(iter, column);
        if (column == NAME_COL && show_full_page_name_ && iter.treepath.size() == full_name_depth_)
            return iter.page_row()->name;
        return PageTreeStoreBase::get_value(iter, column);
    }

    // The tag of a tag row, nullopt for a page row.
    std::optional<IndexTag> get_tag(const MyTreeIter& iter) const {
        if (const TagRow* tag = iter.tag_row()) return IndexTag(tag->name, tag->id);
        return std::nullopt;
    }

private:
    bool show_full_page_name_;
    std::size_t full_name_depth_;
};

// Every tag (by sort key, then name) with the pages that carry it below,
// and their sub-pages below those.
class TagsPageTreeStore : public DuplicatePageTreeStore<TagsTreeModelMixin> {
public:
    TagsPageTreeStore(Index& index, std::vector<std::string> tags = {}, bool show_full_page_name = true)
        : DuplicatePageTreeStore(index, std::move(tags), show_full_page_name, 2) {}
};

// The pages that carry all the tags at the top (by sort key, name length,
// name), their sub-pages below.
class TaggedPageTreeStore : public DuplicatePageTreeStore<TaggedPagesTreeModelMixin> {
public:
    TaggedPageTreeStore(Index& index, std::vector<std::string> tags, bool show_full_page_name = true)
        : DuplicatePageTreeStore(index, std::move(tags), show_full_page_name, 1) {}
};

}  // namespace quenzo
