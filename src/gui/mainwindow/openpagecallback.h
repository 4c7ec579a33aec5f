#pragma once
// How the search and recent-changes dialogs open a page in their window.
// They take a plain callback rather than the window's navigation model so
// that they depend on nothing but the notebook: the window passes a lambda
// that opens the page through its navigation and, when a find query is
// given, shows the page view's find bar with it.

#include <functional>
#include <optional>

#include <gtkmm/treemodel.h>
#include <gtkmm/treemodelcolumn.h>
#include <gtkmm/treeview.h>

#include "notebook/path.h"
#include "search/findquery.h"

namespace quenzo::gui {

// Opens the page; with a find query the opened page highlights its matches.
using OpenPageCallback = std::function<void(const Path& path, const std::optional<FindQuery>& find)>;

// Appends the "Page" column: the name, ellipsized, taking the free width,
// sorting by name.
void append_page_name_column(Gtk::TreeView& view, const Gtk::TreeModelColumn<Glib::ustring>& name);

// The page of the name in the row at `path`, or nullopt.
std::optional<Path> page_of_row(const Glib::RefPtr<Gtk::TreeModel>& model, const Gtk::TreeModel::Path& path,
                                const Gtk::TreeModelColumn<Glib::ustring>& name);

}  // namespace quenzo::gui
