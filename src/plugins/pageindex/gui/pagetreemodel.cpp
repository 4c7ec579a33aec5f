/*
 * Lets GTK tree views read a PageTreeStoreBase by wrapping it in a GObject that implements
 * GtkTreeModel. Questions from the toolkit go down to the store, and the answers come back as
 * iterators that carry the store's stamp and a bare row pointer. Row changes travel the other way,
 * from the store through ModelListener to the toolkit's signals. An iterator whose stamp is no
 * longer the store's is treated as having no row. The C++ state sits inside the GObject's private
 * data, so it is constructed and destroyed by hand in init and finalize.
 */
#include "plugins/pageindex/gui/pagetreemodel.h"

#include <gtk/gtk.h>
#include <gtkmm/treemodelfilter.h>

#include <new>

#include "base/errors_report.h"

namespace quenzo::gui {

namespace {

// A failure inside a toolkit question is logged and answered neutrally:
// the view goes on drawing.
template <class F, class R>
R guarded(const char* what, R neutral, F&& body) {
    // The callers are C code in the toolkit, and a C++ exception must not pass through its frames.
    try {
        return body();
    } catch (...) {
        log_error(std::current_exception(), format("Exception in page tree model (%s): %s", what,
                                                   describe_failure(std::current_exception())));
        return neutral;
    }
}

// Forwards the store's row changes as the toolkit's signals.
class ModelListener : public PageTreeStoreBase::RowListener {
public:
    // The model is held without a reference: it owns this listener through its private data, so a
    // reference back would keep it from ever being finalized.
    explicit ModelListener(GtkTreeModel* model) : model_(model) {}
    void row_inserted(const TreePath& treepath, MyTreeIter& row) override;
    void row_changed(const TreePath& treepath, MyTreeIter& row) override;
    void row_has_child_toggled(const TreePath& treepath, MyTreeIter& row) override;
    void row_deleted(const TreePath& treepath) override;

private:
    GtkTreeModel* model_;
};

// Both members are null from init until make_page_tree_model() fills them.
struct ModelPrivate {
    std::shared_ptr<PageTreeStoreBase> store;
    std::unique_ptr<ModelListener> listener;
};

}  // namespace
}  // namespace quenzo::gui

// G_ADD_PRIVATE gives raw storage; the C++ members live in it from init to
// finalize.
struct QuenzoPageTreeModelPrivate {
    alignas(quenzo::gui::ModelPrivate) unsigned char bytes[sizeof(quenzo::gui::ModelPrivate)];
};

// ---- the GObject type ------------------------------------------------------------------

extern "C" {

// GObject needs the parent structure as the first member, so that a pointer to the instance is
// also a valid GObject pointer. The C++ state is reached through priv() instead.
struct QuenzoPageTreeModel {
    GObject parent_instance;
};

struct QuenzoPageTreeModelClass {
    GObjectClass parent_class;
};

// Declared ahead because the type macro below refers to these functions by name.
static void quenzo_page_tree_model_tree_model_init(GtkTreeModelIface* iface);
static void quenzo_page_tree_model_drag_source_init(GtkTreeDragSourceIface* iface);
static void quenzo_page_tree_model_drag_dest_init(GtkTreeDragDestIface* iface);

// Generates quenzo_page_tree_model_get_type(), the private-data accessor and the parent class
// pointer. The macros build names from the type name, so the private struct and the init and
// class_init functions further down must keep theirs.
G_DEFINE_TYPE_WITH_CODE(QuenzoPageTreeModel, quenzo_page_tree_model, G_TYPE_OBJECT,
                        G_ADD_PRIVATE(QuenzoPageTreeModel)
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_MODEL, quenzo_page_tree_model_tree_model_init)
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_DRAG_SOURCE, quenzo_page_tree_model_drag_source_init)
                        G_IMPLEMENT_INTERFACE(GTK_TYPE_TREE_DRAG_DEST, quenzo_page_tree_model_drag_dest_init))

}  // extern "C"

namespace quenzo::gui {
namespace {

// Does no type check: an object of unknown type must pass is_page_tree_model() first. std::launder
// is needed because the ModelPrivate was created by placement new inside a byte array.
ModelPrivate& priv(gpointer model) {
    auto* storage = static_cast<QuenzoPageTreeModelPrivate*>(
        quenzo_page_tree_model_get_instance_private(reinterpret_cast<QuenzoPageTreeModel*>(model)));
    return *std::launder(reinterpret_cast<ModelPrivate*>(storage->bytes));
}

bool is_page_tree_model(gpointer object) {
    return object && G_TYPE_CHECK_INSTANCE_TYPE(object, quenzo_page_tree_model_get_type());
}

PageTreeStoreBase* store_of(GtkTreeModel* model) { return priv(model).store.get(); }

// The iterator borrows the row and owns nothing. The stamp is taken at this moment, and row_of()
// compares it with the store's before the pointer is used.
void set_iter(GtkTreeModel* model, GtkTreeIter* iter, MyTreeIter* row) {
    iter->stamp = store_of(model)->stamp();
    iter->user_data = row;
    iter->user_data2 = nullptr;
    iter->user_data3 = nullptr;
}

// The row of an iterator from the current stamp, else null.
MyTreeIter* row_of(GtkTreeModel* model, GtkTreeIter* iter) {
    // A null iterator and an outdated one give the same null. Callers for which a null iterator
    // means the top level must therefore test the iterator itself too.
    if (!iter || iter->stamp != store_of(model)->stamp()) return nullptr;
    return static_cast<MyTreeIter*>(iter->user_data);
}

gboolean answer_iter(GtkTreeModel* model, GtkTreeIter* iter, MyTreeIter* row) {
    if (!row) {
        // A cleared stamp marks the iterator as invalid, which goes with the FALSE answer.
        iter->stamp = 0;
        return FALSE;
    }
    set_iter(model, iter, row);
    return TRUE;
}

// The caller owns the new path and must free it or pass it on.
GtkTreePath* new_gtk_path(const TreePath& treepath) {
    GtkTreePath* path = gtk_tree_path_new();
    for (int i : treepath) gtk_tree_path_append_index(path, i);
    return path;
}

// Emits a row signal that carries the row's path and a fresh iterator.
void emit_row_signal(GtkTreeModel* model, const TreePath& treepath, MyTreeIter& row,
                     void (*emit)(GtkTreeModel*, GtkTreePath*, GtkTreeIter*)) {
    // The path and the stack iterator last for this one emission; the signal does not take them
    // over, so the path is freed here.
    GtkTreePath* path = new_gtk_path(treepath);
    GtkTreeIter iter;
    set_iter(model, &iter, &row);
    emit(model, path, &iter);
    gtk_tree_path_free(path);
}

void ModelListener::row_inserted(const TreePath& treepath, MyTreeIter& row) {
    emit_row_signal(model_, treepath, row, gtk_tree_model_row_inserted);
}

void ModelListener::row_changed(const TreePath& treepath, MyTreeIter& row) {
    emit_row_signal(model_, treepath, row, gtk_tree_model_row_changed);
}

void ModelListener::row_has_child_toggled(const TreePath& treepath, MyTreeIter& row) {
    emit_row_signal(model_, treepath, row, gtk_tree_model_row_has_child_toggled);
}

// Unlike the other signals this one carries no iterator, since the row is gone; the path tells
// where it was.
void ModelListener::row_deleted(const TreePath& treepath) {
    GtkTreePath* path = new_gtk_path(treepath);
    gtk_tree_model_row_deleted(model_, path);
    gtk_tree_path_free(path);
}

// ---- GtkTreeModel

GtkTreeModelFlags get_flags(GtkTreeModel*) { return GtkTreeModelFlags(0); }

gint get_n_columns(GtkTreeModel*) { return N_PAGE_TREE_COLUMNS; }

GType get_column_type(GtkTreeModel*, gint column) {
    switch (column) {
        case NAME_COL:
        case N_CHILD_COL:
        case TIP_COL: return G_TYPE_STRING;
        case PATH_COL: return page_index_record_get_type();
        case EXISTS_COL: return G_TYPE_BOOLEAN;
        case STYLE_COL: return PANGO_TYPE_STYLE;
        case WEIGHT_COL: return G_TYPE_INT;
        // Also the sign by which get_value() recognizes a column out of range.
        default: return G_TYPE_INVALID;
    }
}

gboolean get_iter(GtkTreeModel* model, GtkTreeIter* iter, GtkTreePath* path) {
    return guarded("get_iter", FALSE, [&]() -> gboolean {
        gint depth = 0;
        // The path 2:0:1 has depth 3 and becomes the TreePath {2, 0, 1}. The indices belong to the
        // path and are copied, not freed.
        gint* indices = gtk_tree_path_get_indices_with_depth(path, &depth);
        TreePath treepath(indices, indices + depth);
        return answer_iter(model, iter, store_of(model)->lookup(treepath));
    });
}

GtkTreePath* get_path(GtkTreeModel* model, GtkTreeIter* iter) {
    MyTreeIter* row = row_of(model, iter);
    // An outdated iterator yields an empty path rather than null. The toolkit frees the result in
    // both cases.
    return row ? new_gtk_path(row->treepath) : gtk_tree_path_new();
}

void get_value(GtkTreeModel* model, GtkTreeIter* iter, gint column, GValue* value) {
    GType type = get_column_type(model, column);
    if (type == G_TYPE_INVALID) return;  // out of range: no value
    // Done before the guarded part, so that an outdated row or a failing store still leaves a
    // value of the column's type, holding its default.
    g_value_init(value, type);
    guarded("get_value", 0, [&] {
        MyTreeIter* row = row_of(model, iter);
        if (!row) return 0;
        PageTreeValue answer = store_of(model)->get_value(*row, column);
        if (auto* text = std::get_if<std::string>(&answer)) {
            g_value_set_string(value, text->c_str());
        } else if (auto* flag = std::get_if<bool>(&answer)) {
            g_value_set_boolean(value, *flag);
        } else if (auto* number = std::get_if<int>(&answer)) {
            // The store answers int for both the style and the weight column; the column's type
            // decides which setter fits, as a GValue of an enum type does not take
            // g_value_set_int().
            if (type == PANGO_TYPE_STYLE)
                g_value_set_enum(value, *number);
            else
                g_value_set_int(value, *number);
        } else if (auto* record = std::get_if<PageIndexRecord>(&answer)) {
            // Setting a boxed value copies the record through copy_record(), so the local answer
            // may go out of scope.
            g_value_set_boxed(value, record);
        }
        return 0;
    });
}

gboolean iter_next(GtkTreeModel* model, GtkTreeIter* iter) {
    return guarded("iter_next", FALSE, [&]() -> gboolean {
        // iter is both question and answer here, so its row is read before answer_iter()
        // overwrites it.
        MyTreeIter* row = row_of(model, iter);
        return answer_iter(model, iter, row ? store_of(model)->iter_next(*row) : nullptr);
    });
}

gboolean iter_children(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent) {
    return guarded("iter_children", FALSE, [&]() -> gboolean {
        MyTreeIter* parent_row = row_of(model, parent);
        // A null parent asks for the top level, but an outdated parent also gives a null row.
        // Without this test its children would be answered with the top-level rows.
        if (parent && !parent_row) return answer_iter(model, iter, nullptr);
        return answer_iter(model, iter, store_of(model)->iter_children(parent_row));
    });
}

gboolean iter_has_child(GtkTreeModel* model, GtkTreeIter* iter) {
    MyTreeIter* row = row_of(model, iter);
    return row && store_of(model)->iter_has_child(*row);
}

gint iter_n_children(GtkTreeModel* model, GtkTreeIter* iter) {
    return guarded("iter_n_children", 0, [&]() -> gint {
        MyTreeIter* row = row_of(model, iter);
        // A null iterator goes on to count the top-level rows; an outdated one counts as having no
        // children.
        if (iter && !row) return 0;
        return static_cast<gint>(store_of(model)->iter_n_children(row));
    });
}

gboolean iter_nth_child(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* parent, gint n) {
    return guarded("iter_nth_child", FALSE, [&]() -> gboolean {
        MyTreeIter* parent_row = row_of(model, parent);
        // The same distinction as in iter_children(): null means the top level, outdated means no
        // answer.
        if (parent && !parent_row) return answer_iter(model, iter, nullptr);
        return answer_iter(model, iter, store_of(model)->iter_nth_child(parent_row, n));
    });
}

gboolean iter_parent(GtkTreeModel* model, GtkTreeIter* iter, GtkTreeIter* child) {
    return guarded("iter_parent", FALSE, [&]() -> gboolean {
        MyTreeIter* row = row_of(model, child);
        // A null from the store, as for a row without a parent, becomes FALSE.
        return answer_iter(model, iter, row ? store_of(model)->iter_parent(*row) : nullptr);
    });
}

// ---- drag source and destination: every row may go, anything may come;
// the view supplies and takes the data.

gboolean row_draggable(GtkTreeDragSource*, GtkTreePath*) { return TRUE; }
gboolean drag_data_get(GtkTreeDragSource*, GtkTreePath*, GtkSelectionData*) { return FALSE; }
gboolean drag_data_delete(GtkTreeDragSource*, GtkTreePath*) { return FALSE; }
gboolean drag_data_received(GtkTreeDragDest*, GtkTreePath*, GtkSelectionData*) { return FALSE; }
gboolean row_drop_possible(GtkTreeDragDest*, GtkTreePath*, GtkSelectionData*) { return TRUE; }

gpointer copy_record(gpointer record) {
    return new PageIndexRecord(*static_cast<const PageIndexRecord*>(record));  // owned by the GValue
}
// Matches the new in copy_record(); the boxed type uses the two as a pair.
void free_record(gpointer record) { delete static_cast<PageIndexRecord*>(record); }

}  // namespace
}  // namespace quenzo::gui

extern "C" {

static void quenzo_page_tree_model_init(QuenzoPageTreeModel* self) {
    using namespace quenzo::gui;
    // GLib only zero-fills private data and runs no constructor. This happens within
    // g_object_new(), so priv() can be used as soon as that returns.
    new (static_cast<QuenzoPageTreeModelPrivate*>(quenzo_page_tree_model_get_instance_private(self))->bytes)
        ModelPrivate();
}

static void quenzo_page_tree_model_finalize(GObject* object) {
    using namespace quenzo::gui;
    ModelPrivate& p = priv(object);
    // The store is shared and may outlive the model, so it has to let go of the listener before
    // the listener is destroyed. The store is null if the object never went through
    // make_page_tree_model().
    if (p.store) p.store->set_listener(nullptr);
    // GLib frees the bytes without running a destructor; without this call the share in the store
    // and the listener would leak.
    p.~ModelPrivate();
    // The parent's finalizer comes last, after this type's own state is gone.
    G_OBJECT_CLASS(quenzo_page_tree_model_parent_class)->finalize(object);
}

static void quenzo_page_tree_model_class_init(QuenzoPageTreeModelClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = quenzo_page_tree_model_finalize;
}

static void quenzo_page_tree_model_tree_model_init(GtkTreeModelIface* iface) {
    using namespace quenzo::gui;
    // The flags answered are 0: the model promises neither iterators that persist over changes nor
    // a flat list.
    iface->get_flags = get_flags;
    iface->get_n_columns = get_n_columns;
    iface->get_column_type = get_column_type;
    iface->get_iter = get_iter;
    iface->get_path = get_path;
    iface->get_value = get_value;
    iface->iter_next = iter_next;
    iface->iter_children = iter_children;
    iface->iter_has_child = iter_has_child;
    iface->iter_n_children = iter_n_children;
    iface->iter_nth_child = iter_nth_child;
    iface->iter_parent = iter_parent;
}

static void quenzo_page_tree_model_drag_source_init(GtkTreeDragSourceIface* iface) {
    using namespace quenzo::gui;
    iface->row_draggable = row_draggable;
    iface->drag_data_get = drag_data_get;
    iface->drag_data_delete = drag_data_delete;
}

static void quenzo_page_tree_model_drag_dest_init(GtkTreeDragDestIface* iface) {
    using namespace quenzo::gui;
    iface->drag_data_received = drag_data_received;
    iface->row_drop_possible = row_drop_possible;
}

}  // extern "C"

namespace quenzo::gui {

Glib::RefPtr<Gtk::TreeModel> make_page_tree_model(std::shared_ptr<PageTreeStoreBase> store) {
    auto* object = static_cast<QuenzoPageTreeModel*>(g_object_new(quenzo_page_tree_model_get_type(), nullptr));
    // The store must not be null. It is set before the listener is registered, because each
    // forwarded signal reads the stamp from it.
    ModelPrivate& p = priv(object);
    p.store = std::move(store);
    p.listener = std::make_unique<ModelListener>(GTK_TREE_MODEL(object));
    p.store->set_listener(p.listener.get());
    // With false the wrapper takes over the reference from g_object_new(); true would add another
    // that nobody releases.
    return Glib::wrap(GTK_TREE_MODEL(object), false);
}

PageTreeStoreBase* page_tree_store(const Glib::RefPtr<Gtk::TreeModel>& model) {
    // The shared pointer ends with this line, so the raw one is good only while the model or
    // another owner keeps the store.
    return page_tree_store_ptr(model).get();
}

std::shared_ptr<PageTreeStoreBase> page_tree_store_ptr(const Glib::RefPtr<Gtk::TreeModel>& model) {
    if (!model) return nullptr;
    GtkTreeModel* object = model->gobj();
    // Looks through one filter layer, so a filtered view finds its store too. Any other foreign
    // model gives null.
    if (GTK_IS_TREE_MODEL_FILTER(object)) object = gtk_tree_model_filter_get_model(GTK_TREE_MODEL_FILTER(object));
    if (!is_page_tree_model(object)) return nullptr;
    return priv(object).store;
}

MyTreeIter* page_tree_row(const Glib::RefPtr<Gtk::TreeModel>& model, const Gtk::TreeModel::iterator& iter) {
    // A filter is not looked through here, because its iterators are its own and hold no
    // MyTreeIter; convert them to the child model's first.
    if (!model || !iter || !is_page_tree_model(model->gobj())) return nullptr;
    // An end iterator comes out as null and so has no row. The const_cast serves row_of()'s
    // signature, which only reads.
    return row_of(model->gobj(), const_cast<GtkTreeIter*>(iter.get_gobject_if_not_end()));
}

Gtk::TreePath to_gtk_path(const TreePath& treepath) {
    Gtk::TreePath path;
    for (int i : treepath) path.push_back(i);
    return path;
}

// The reverse of to_gtk_path(): the indices are the same in both forms, so {2, 0} is the path 2:0.
TreePath from_gtk_path(const Gtk::TreePath& path) { return TreePath(path.begin(), path.end()); }

GType page_index_record_get_type() {
    // A type name can be registered once per process, and the static makes later calls reuse the
    // first result.
    static const GType type = g_boxed_type_register_static("QuenzoPageIndexRecord", copy_record, free_record);
    return type;
}

std::optional<PageIndexRecord> page_index_record_from_value(const GValue* value) {
    if (!value || !G_VALUE_HOLDS(value, page_index_record_get_type())) return std::nullopt;
    auto* record = static_cast<const PageIndexRecord*>(g_value_get_boxed(value));
    // A value of the right type can still hold no record, as get_value() leaves it for an outdated
    // row.
    if (!record) return std::nullopt;
    return *record;
}

}  // namespace quenzo::gui
