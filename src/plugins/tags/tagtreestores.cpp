/*
 * Fills the page tree's columns for a tag row, from the row itself or with fixed values.
 */
#include "plugins/tags/tagtreestores.h"

namespace quenzo {

PageTreeValue tag_row_value(const MyTreeIter& iter, int column) {
    // Not checked for null: callers must test tag_row() first, as
    // DuplicatePageTreeStore::get_value does.
    const TagRow& tag = *iter.tag_row();
    switch (column) {
        case NAME_COL: return tag.name;
        case PATH_COL: return {};  // no page; get_tag gives the tag
        case EXISTS_COL: return true;
        case STYLE_COL: return PAGE_STYLE_NORMAL;
        case WEIGHT_COL: return PAGE_WEIGHT_NORMAL;
        case N_CHILD_COL: return std::to_string(iter.n_children);
        case TIP_COL: return escape_tip(tag.name);
        default: return {};
    }
}

}  // namespace quenzo
