#pragma once
// The toolkit tree model in front of a page tree store: the toolkit's
// questions (iterator at a path, next sibling, value of a column...) go to
// the store, and the store's row changes become the toolkit's row signals.
//
// An iterator holds the store's stamp and a pointer to a cached row, no
// reference: the store's cache owns every row, and a flush changes the
// stamp before it empties the cache, so an old iterator is recognised and
// refused rather than followed. Views therefore keep tree paths or row
// references, never iterators.
//
// The model also declares the toolkit's drag source and drag destination
// interfaces (every row may be dragged, a drop is possible anywhere) so
// that a tree view offers drag and drop on it; the data itself is made and
// taken by the view.
//
//   auto store = std::make_shared<PageTreeStore>(*notebook->index());
//   treeview.set_model(make_page_tree_model(store));
//
// Main thread only.

#include <gtkmm/treemodel.h>

#include <memory>
#include <optional>

#include "notebook/index/pages.h"
#include "plugins/pageindex/pagetreestore.h"

namespace quenzo::gui {

// A toolkit model over the store; it keeps the store alive.
Glib::RefPtr<Gtk::TreeModel> make_page_tree_model(std::shared_ptr<PageTreeStoreBase> store);

// The store behind a model made above, also behind a filter model over
// one; null for any other model.
PageTreeStoreBase* page_tree_store(const Glib::RefPtr<Gtk::TreeModel>& model);
std::shared_ptr<PageTreeStoreBase> page_tree_store_ptr(const Glib::RefPtr<Gtk::TreeModel>& model);

// The row behind an iterator of such a model (not of a filter model); null
// for an iterator from before the last flush.
MyTreeIter* page_tree_row(const Glib::RefPtr<Gtk::TreeModel>& model, const Gtk::TreeModel::iterator& iter);

// The toolkit's tree path of a store's tree path, and back.
Gtk::TreePath to_gtk_path(const TreePath& treepath);
TreePath from_gtk_path(const Gtk::TreePath& path);

// The value type of PATH_COL: a boxed copy of the row's PageIndexRecord.
GType page_index_record_get_type();
// The record held by a value of PATH_COL, or nullopt.
std::optional<PageIndexRecord> page_index_record_from_value(const GValue* value);

}  // namespace quenzo::gui
