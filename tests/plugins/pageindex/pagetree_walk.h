#pragma once
// A page tree store read as a view reads it: every row by first child and
// next sibling, its tree path checked on the way, and its row signals
// recorded. For the tests of the page tree and the tag trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/strings.h"
#include "plugins/pageindex/pagetreestore.h"

namespace quenzo::testing {

inline std::string str(const TreePath& treepath) {
    std::vector<std::string> parts;
    for (int i : treepath) parts.push_back(std::to_string(i));
    return join(parts, ":");
}

// Records the row signals as "<kind> <tree path>".
class RecordingListener : public PageTreeStoreBase::RowListener {
public:
    void row_inserted(const TreePath& treepath, MyTreeIter&) override { events.push_back("inserted " + str(treepath)); }
    void row_changed(const TreePath& treepath, MyTreeIter&) override { events.push_back("changed " + str(treepath)); }
    void row_has_child_toggled(const TreePath& treepath, MyTreeIter&) override {
        events.push_back("toggled " + str(treepath));
    }
    void row_deleted(const TreePath& treepath) override { events.push_back("deleted " + str(treepath)); }
    std::vector<std::string> events;
};

inline bool contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

inline std::string name_of(PageTreeStoreBase& store, const MyTreeIter& row) {
    return std::get<std::string>(store.get_value(row, NAME_COL));
}

// The tree as a view walks it: every row by first child and next sibling,
// one line per row, indented by depth, with its tree path checked.
// Returns the number of direct children.
inline int walk(PageTreeStoreBase& store, const MyTreeIter* parent, int depth, std::vector<std::string>& lines) {
    int position = 0;
    for (MyTreeIter* row = store.iter_children(parent); row; row = store.iter_next(*row), ++position) {
        EXPECT_EQ(row->treepath.back(), position);
        EXPECT_EQ(static_cast<int>(row->treepath.size()), depth + 1);
        lines.push_back(std::string(2 * depth, ' ') + name_of(store, *row));
        if (store.iter_has_child(*row)) {
            const std::string name = lines.back();
            EXPECT_EQ(walk(store, row, depth + 1, lines), store.iter_n_children(row)) << name;
        }
        if (depth > 0) {
            MyTreeIter* up = store.iter_parent(*row);
            EXPECT_TRUE(up && up->treepath == parent->treepath);
        }
    }
    if (!parent) {
        EXPECT_EQ(position, store.n_children_top());
    }
    return position;
}

inline std::vector<std::string> tree(PageTreeStoreBase& store) {
    std::vector<std::string> lines;
    walk(store, nullptr, 0, lines);
    return lines;
}

}  // namespace quenzo::testing
