/*
 * Turns a choice of tags into the cloud's content: it looks the chosen tags up again, asks the
 * view for the tags to show, and reorders them by name only on request.
 */
#include "plugins/tags/tagcloud.h"

#include <algorithm>

#include "base/natural_sort.h"
#include "notebook/index/base.h"

namespace quenzo {

TagCloudContent tag_cloud_content(const TagsView& view, const std::vector<IndexTag>& selected, bool alphabetical) {
    TagCloudContent content;
    for (const IndexTag& tag : selected) {
        try {
            content.selected.push_back(view.lookup_by_tagname(tag.name()));
        } catch (const IndexNotFoundError&) {
        }
    }
    // The test is on the tags found again, so a choice whose tags are all gone counts as no
    // choice.
    content.tags = content.selected.empty() ? view.list_all_tags_by_n_pages()
                                            : view.list_intersecting_tags(content.selected);
    if (alphabetical) {
        std::vector<std::pair<std::string, IndexTag>> keyed;
        keyed.reserve(content.tags.size());
        // std::move is only a cast here: the key is read from the tag before the new pair takes it
        // over.
        for (IndexTag& tag : content.tags) keyed.emplace_back(natural_sort_key(tag.name()), std::move(tag));
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        content.tags.clear();
        for (auto& entry : keyed) content.tags.push_back(std::move(entry.second));
    }
    return content;
}

}  // namespace quenzo
