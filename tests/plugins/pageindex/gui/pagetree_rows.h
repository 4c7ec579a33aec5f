#pragma once
// What the tests of the page panes read off a page tree model.

#include <gtkmm/treemodel.h>

#include <string>
#include <vector>

#include "plugins/pageindex/pagetreestore.h"

namespace quenzo::testing {

// The names of the bold rows (the current page), shown or not.
inline std::vector<std::string> bold_rows(const Glib::RefPtr<Gtk::TreeModel>& model) {
    std::vector<std::string> names;
    model->foreach_iter([&names](const Gtk::TreeModel::iterator& iter) {
        int weight = 0;
        iter->get_value(WEIGHT_COL, weight);
        if (weight == PAGE_WEIGHT_BOLD) {
            Glib::ustring name;
            iter->get_value(NAME_COL, name);
            names.push_back(name);
        }
        return false;
    });
    return names;
}

}  // namespace quenzo::testing
