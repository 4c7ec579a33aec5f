#pragma once
// Which tags the tag cloud shows, and in which order: without a choice
// every tag that some page carries; with one, the tags found on the pages
// that carry all chosen tags (the chosen ones among them). Either way the
// tags on most pages come first, unless the cloud is sorted alphabetically.
//
// Chosen tags are looked up again by name first, since the index may have
// dropped one since it was chosen; such a tag leaves the choice quietly.

#include <string>
#include <vector>

#include "notebook/index/tags.h"

namespace quenzo {

inline constexpr const char* TAGCLOUD_SORT_SCORE = "score";
inline constexpr const char* TAGCLOUD_SORT_ALPHA = "alpha";

struct TagCloudContent {
    // The tags to show, in cloud order.
    std::vector<IndexTag> tags;
    // The chosen tags that still exist, in the order given.
    std::vector<IndexTag> selected;
};

TagCloudContent tag_cloud_content(const TagsView& view, const std::vector<IndexTag>& selected, bool alphabetical);

}  // namespace quenzo
