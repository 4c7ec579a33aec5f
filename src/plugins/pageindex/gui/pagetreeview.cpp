/*
 * Turns user input on a page tree into opened pages, signals, context menus and page moves, and
 * follows the current page. Events carry tree paths of the shown model, which may be a filter:
 * store_path converts them for the store, and shown_path converts the store's answers back for
 * selection and expansion. Auto-expansion works on one record, written by select_treepath or
 * select_when_found and consumed by restore_autoexpanded_path, so closing the old sections has to
 * come before opening new ones. A row the store cannot show at once is selected later, through
 * on_row_found.
 */
#include "plugins/pageindex/gui/pagetreeview.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/treemodelfilter.h>

#include "base/errors_report.h"
#include "base/log.h"
#include "gui/actions.h"
#include "gui/clipboard.h"
#include "gui/mainwindow/uiactions.h"
#include "gui/navigation.h"
#include "notebook/notebook.h"
#include "plugins/pageindex/gui/pagetreemodel.h"

namespace quenzo::gui {


PageTreeView::PageTreeView(Notebook& notebook, NavigationModel& navigation)
    : notebook_(notebook), navigation_(navigation) {
    set_name("quenzo-pageindex");
    set_headers_visible(false);
    set_enable_search(true);
    set_search_column(NAME_COL);
    // The store shows a large row's children in steps once the row is
    // open, and starts over when the row closes and the view drops them.
    signal_row_expanded().connect([this](const Gtk::TreeModel::iterator&, const Gtk::TreeModel::Path& path) {
        // store_path gives nothing when there is no store, so store() is not null inside the
        // condition.
        if (std::optional<TreePath> treepath = store_path(path)) store()->expanded(*treepath);
    });
    signal_row_collapsed().connect([this](const Gtk::TreeModel::iterator&, const Gtk::TreeModel::Path& path) {
        // A filter model in between keeps the children.
        if (Glib::RefPtr<Gtk::TreeModelFilter>::cast_dynamic(get_model())) return;
        if (std::optional<TreePath> treepath = store_path(path)) store()->collapsed(*treepath);
    });

    auto* name_column = Gtk::make_managed<Gtk::TreeViewColumn>("_pages_");
    name_column->set_expand(true);
    name_cell_ = Gtk::make_managed<Gtk::CellRendererText>();
    name_column->pack_start(*name_cell_, true);
    name_column->add_attribute(*name_cell_, "text", NAME_COL);
    name_column->add_attribute(*name_cell_, "style", STYLE_COL);
    name_column->add_attribute(*name_cell_, "sensitive", EXISTS_COL);
    name_column->add_attribute(*name_cell_, "weight", WEIGHT_COL);
    append_column(*name_column);

    auto* count_column = Gtk::make_managed<Gtk::TreeViewColumn>("_n_items_");
    Gtk::CellRendererText* count_cell = get_cell_renderer_number_of_items();
    count_column->pack_start(*count_cell, false);
    count_column->add_attribute(*count_cell, "text", N_CHILD_COL);
    count_column->add_attribute(*count_cell, "weight", WEIGHT_COL);
    append_column(*count_column);

    // Needs name_cell_, so it can only run once the name column is built.
    set_use_ellipsize(true);
}

PageTreeView::~PageTreeView() {
    // Once the C object is gone there is no model left to ask for the store.
    if (gobj()) disconnect_index();
}

void PageTreeView::set_store(std::shared_ptr<PageTreeStoreBase> store) {
    // Has to run while the old model is still set, since store() finds the old store through it.
    disconnect_index();
    awaited_open_.reset();
    if (store) {
        // Set before the store is moved into the model on the next line. The handler captures this
        // view, and the store is shared and may outlive it, so disconnect_index has to take the
        // handler away again.
        store->set_found_handler([this](const TreePath& treepath) { on_row_found(treepath); });
        set_model(make_page_tree_model(std::move(store)));
    } else
        unset_model();
}

// A const view hands out a const model, which page_tree_store does not accept.
PageTreeStoreBase* PageTreeView::store() const { return page_tree_store(const_cast<PageTreeView*>(this)->get_model()); }

void PageTreeView::disconnect_index() {
    if (PageTreeStoreBase* shown = store()) {
        shown->set_found_handler(nullptr);
        shown->teardown();
    }
}

void PageTreeView::set_use_drag_and_drop(bool on) {
    use_dnd_ = on;
    if (on) {
        // The source also offers a link, for drop targets that insert one; the tree itself accepts
        // a move only.
        enable_model_drag_source({PAGELIST_TARGET()}, Gdk::BUTTON1_MASK, Gdk::ACTION_LINK | Gdk::ACTION_MOVE);
        enable_model_drag_dest({PAGELIST_TARGET()}, Gdk::ACTION_MOVE);
    } else {
        unset_rows_drag_source();
        unset_rows_drag_dest();
    }
}

// Column -1 turns the tooltips off. The toolkit reads the column as markup, which is why the store
// escapes the text of TIP_COL.
void PageTreeView::set_use_tooltip(bool on) { set_tooltip_column(on ? TIP_COL : -1); }

void PageTreeView::set_use_ellipsize(bool on) {
    name_cell_->property_ellipsize() = on ? Pango::ELLIPSIZE_END : Pango::ELLIPSIZE_NONE;
}

// Only stores the flags: sections open now stay as they are until the next page change or
// activation.
void PageTreeView::set_autoexpand(bool autoexpand, bool autocollapse) {
    autoexpand_ = autoexpand;
    autocollapse_ = autocollapse;
}

void PageTreeView::apply_preferences(const ConfigDict& preferences) {
    auto flag = [&preferences](const char* key) { return preferences.get(key).truthy(); };
    set_use_tooltip(flag("use_tooltip"));
    set_use_ellipsize(!flag("use_hscroll"));
    set_autoexpand(flag("autoexpand"), flag("autocollapse"));
    set_enable_tree_lines(flag("tree_lines"));
}

std::optional<TreePath> PageTreeView::store_path(const Gtk::TreePath& treepath) const {
    if (!store() || treepath.empty()) return std::nullopt;
    auto model = const_cast<PageTreeView*>(this)->get_model();
    // Positions differ under a filter: if it hides the first top-level row, shown path 0 is the
    // store's path 1.
    if (auto filter = Glib::RefPtr<Gtk::TreeModelFilter>::cast_dynamic(model)) {
        Gtk::TreePath child = filter->convert_path_to_child_path(treepath);
        if (child.empty()) return std::nullopt;
        return from_gtk_path(child);
    }
    return from_gtk_path(treepath);
}

// The row belongs to the store's cache and goes with the next flush, so callers use it at once and
// keep a copied record instead. Null also for a row the store has not shown yet.
MyTreeIter* PageTreeView::row_at(const Gtk::TreePath& treepath) const {
    std::optional<TreePath> path = store_path(treepath);
    return path ? store()->lookup(*path) : nullptr;
}

std::optional<PageIndexRecord> PageTreeView::get_indexpath(const Gtk::TreePath& treepath) const {
    MyTreeIter* row = row_at(treepath);
    if (!row) return std::nullopt;
    return store()->get_indexpath(*row);
}

std::optional<Gtk::TreePath> PageTreeView::get_selected_treepath() const {
    auto selected = const_cast<PageTreeView*>(this)->get_selection()->get_selected_rows();
    if (selected.empty()) return std::nullopt;
    return selected.front();
}

std::optional<PageIndexRecord> PageTreeView::get_selected_path() const {
    auto treepath = get_selected_treepath();
    if (!treepath) return std::nullopt;
    return get_indexpath(*treepath);
}

std::optional<Gtk::TreePath> PageTreeView::set_current_page(const std::optional<Path>& path) {
    PageTreeStoreBase* shown = store();
    if (!shown) return std::nullopt;
    // A new page ends the wait for the previous one, even if the new page turns out to have no
    // row.
    awaited_open_.reset();
    std::optional<TreePath> first = shown->set_current_page(path);
    if (!first) {
        if (autoexpand_ && shown->awaited()) {
            // Comes first because select_when_found overwrites the record of what was opened.
            if (autocollapse_) restore_autoexpanded_path();
            select_when_found();
        }
        return std::nullopt;
    }
    std::optional<Gtk::TreePath> treepath = shown_path(*first);
    if (!treepath) return std::nullopt;
    std::optional<PageIndexRecord> selected = get_selected_path();
    // A result from the store implies that a path was given, so path can be dereferenced. Names
    // are compared rather than tree paths because a page may have several rows: if one of them is
    // selected already, as after an activation, selection and expansion stay untouched.
    if (!selected || selected->name() != path->name()) {
        if (autocollapse_) restore_autoexpanded_path();
        if (autoexpand_) select_treepath(*treepath);
    }
    return treepath;
}

std::optional<Gtk::TreePath> PageTreeView::shown_path(const TreePath& treepath) const {
    Gtk::TreePath shown = to_gtk_path(treepath);
    if (auto filter = Glib::RefPtr<Gtk::TreeModelFilter>::cast_dynamic(const_cast<PageTreeView*>(this)->get_model())) {
        shown = filter->convert_child_path_to_path(shown);
        if (shown.empty()) return std::nullopt;
    }
    return shown;
}

void PageTreeView::select_when_found() {
    PageTreeStoreBase* shown = store();
    if (!shown || !shown->awaited()) return;
    const TreePath awaited = *shown->awaited();
    std::optional<Gtk::TreePath> treepath = shown_path(awaited);
    // A row far into a level: its parent is open, or opens now (a filter
    // that hides the row leaves it closed).
    std::optional<Gtk::TreeRowReference> open = treepath ? open_above(*treepath) : std::nullopt;
    // With {3, 5000} awaited, row {3} opens here; the row-expanded handler then tells the store,
    // which starts to show the children in steps. A top-level row has no parent to open, and the
    // store reveals that level by itself.
    if (awaited.size() > 1) {
        if (std::optional<Gtk::TreePath> parent = shown_path(TreePath(awaited.begin(), awaited.end() - 1))) {
            // Closed again if the page is left before its row comes.
            autoexpanded_ = AutoExpansion{Gtk::TreeRowReference(get_model(), *parent), open};
            expand_to_path(*parent);
        }
    }
    // Fills the outer optional even when open is empty. on_row_found tests the outer one for "a
    // row is awaited", while an empty inner one means that no row above was open.
    awaited_open_.emplace(std::move(open));
}

void PageTreeView::on_row_found(const TreePath& found) {
    if (!awaited_open_) return;
    std::optional<Gtk::TreeRowReference> open = std::move(*awaited_open_);
    awaited_open_.reset();
    std::optional<Gtk::TreePath> treepath = shown_path(found);
    // A filter may hide the row; the record of the opened parent then stays, so the parent can
    // still be closed later.
    if (!treepath) return;
    // This records what is open now, including the parent opened for the wait. If {3} was closed
    // before, the new record would name {3} as open and keep it so; the earlier value put back
    // below lets {3} close again.
    select_treepath(*treepath);
    // What was open before the parent opened for the row stays open.
    if (autoexpanded_) autoexpanded_->expanded = std::move(open);
}

std::optional<Gtk::TreeRowReference> PageTreeView::open_above(const Gtk::TreePath& treepath) {
    // For 2:0:4 this tries 2:0:4, 2:0 and 2, and ends at the empty path. The result is a row
    // reference, since a path would go stale when rows are inserted or deleted.
    for (Gtk::TreePath up = treepath; !up.empty(); up.up())
        if (row_expanded(up)) return Gtk::TreeRowReference(get_model(), up);
    return std::nullopt;
}

void PageTreeView::select_treepath(const Gtk::TreePath& treepath) {
    // The deepest row on the way up that is open already stays open when
    // the expansion is undone.
    autoexpanded_ = AutoExpansion{Gtk::TreeRowReference(get_model(), treepath), open_above(treepath)};
    // The record above has to be made before this call: afterwards the rows above are open, and
    // open_above would report them as opened earlier.
    expand_to_path(treepath);
    get_selection()->select(treepath);
    set_cursor(treepath);
    scroll_to_row(treepath);
}

void PageTreeView::restore_autoexpanded_path() {
    if (!autoexpanded_) return;
    AutoExpansion record = std::move(*autoexpanded_);
    // The record is used up whichever way the method returns, so the same expansion is not undone
    // twice.
    autoexpanded_.reset();
    // A reference turns invalid when its row is deleted; without both ends of the way nothing is
    // closed.
    if (!record.selected.is_valid() || (record.expanded && !record.expanded->is_valid())) return;
    // Rows of a model shown before have no place in this one.
    if (record.selected.get_model() != get_model()) return;
    const Gtk::TreeRowReference& selected = record.selected;
    const Gtk::TreePath path = selected.get_path();
    if (row_expanded(path)) {
        // The user opened something below the page meanwhile: it stays.
        auto model = get_model();
        Gtk::TreeModel::iterator iter = model->get_iter(path);
        Gtk::TreePath child = path;
        child.down();
        for (int i = 0, n = iter ? static_cast<int>(iter->children().size()) : 0; i < n; ++i, child.next())
            if (row_expanded(child)) return;
    }
    // Nothing was open before, so the rows close from the page up to the top level.
    if (!record.expanded) {
        for (Gtk::TreePath up = path; !up.empty(); up.up()) collapse_row(up);
        return;
    }
    const Gtk::TreePath kept = record.expanded->get_path();
    // A path sorts after its ancestors, so the loop ends at the kept row: for page 2:0:4 and kept
    // row 2 it closes 2:0:4 and 2:0. If the page's own row was open before, nothing closes.
    for (Gtk::TreePath up = path; !up.empty() && up > kept; up.up()) collapse_row(up);
}

void PageTreeView::on_row_activated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn* column) {
    BrowserTreeView::on_row_activated(path, column);
    if (autocollapse_) restore_autoexpanded_path();
    if (autoexpand_) select_treepath(path);
    // Looked up only after the expansion, whose handlers call into the store. A tag row gets this
    // far, is selected and expanded, but opens no page.
    MyTreeIter* row = row_at(path);
    if (!row || row->hint != IS_PAGE) return;
    std::optional<PageIndexRecord> page = store()->get_indexpath(*row);
    if (!page) return;
    // The handlers get a copied record, so it stays valid for do_page_activated even if they cause
    // the row to be flushed.
    page_activated_.emit(*page);
    do_page_activated(*page);
}

void PageTreeView::do_page_activated(const PageIndexRecord& path) { navigation_.open_page(path); }

bool PageTreeView::on_key_press_event(GdkEventKey* event) {
    // The mask leaves out lock keys such as Caps Lock. The comparison is exact, so Primary+Shift+c
    // goes on to the base class.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (modifiers == static_cast<guint>(primary_modifier_mask())) {
        // With Caps Lock on, the key arrives as a capital letter.
        const guint key = gdk_keyval_to_lower(event->keyval);
        if (key == GDK_KEY_c) {
            copy_.emit();
            return true;
        }
        if (key == GDK_KEY_l) {
            insert_link_.emit(get_selected_path());
            return true;
        }
    }
    return BrowserTreeView::on_key_press_event(event);
}

void PageTreeView::do_initialize_popup(Gtk::Menu& menu) {
    std::optional<Gtk::TreePath> selected = get_selected_treepath();
    MyTreeIter* row = selected ? row_at(*selected) : nullptr;
    std::shared_ptr<Notebook> shared = notebook_.shared_from_this();
    // Without a selection the menu acts on the notebook root. A tag row matches neither branch and
    // gets only the expand and collapse entries.
    if (!selected) {
        popup_actions_ = std::make_unique<UIActions>(this, shared, std::nullopt, &navigation_);
        popup_actions_->populate_menu_with_actions(PAGE_ROOT_ACTIONS, menu);
    } else if (row && row->hint == IS_PAGE) {
        std::optional<PageIndexRecord> page = store()->get_indexpath(*row);
        popup_actions_ = std::make_unique<UIActions>(this, shared, page ? std::optional<Path>(*page) : std::nullopt,
                                                     &navigation_);
        popup_actions_->populate_menu_with_actions(PAGE_EDIT_ACTIONS, menu);
    }
    populate_popup_expand_collapse(menu);
}

std::optional<std::string> PageTreeView::drag_data_of_selection() const {
    std::optional<Gtk::TreePath> selected = get_selected_treepath();
    MyTreeIter* row = selected ? row_at(*selected) : nullptr;
    if (!row || row->hint != IS_PAGE) return std::nullopt;
    std::optional<PageIndexRecord> page = store()->get_indexpath(*row);
    if (!page) return std::nullopt;
    std::string data = PageLinkData(notebook_.shared_from_this(), *page).get_data_as(PAGELIST_TARGET_ID);
    // Kept for drop_page_list, which falls back on it when a drop arrives without data.
    _internal_selection_data() = data;
    return data;
}

void PageTreeView::on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& selection, guint,
                                    guint) {
    // Without a page the selection stays unset, and the receiver sees no data.
    if (std::optional<std::string> data = drag_data_of_selection())
        selection.set(PAGELIST_TARGET_NAME, 8, reinterpret_cast<const guint8*>(data->data()),
                      static_cast<int>(data->size()));
}

void PageTreeView::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y,
                                         const Gtk::SelectionData& selection, guint, guint time) {
    std::string data = selection.get_length() > 0 ? selection.get_data_as_string() : std::string();
    Gtk::TreePath dest;
    Gtk::TreeViewDropPosition position = Gtk::TREE_VIEW_DROP_BEFORE;
    // Outside the rows the path is emptied, which drop_page_list refuses.
    if (!get_dest_row_at_pos(x, y, dest, position)) dest = Gtk::TreePath();
    const bool moved = drop_page_list(std::move(data), dest, position);
    // The second argument is false because the notebook has moved the page itself and the source
    // has nothing to delete.
    context->drag_finish(moved, false, time);
}

bool PageTreeView::drop_page_list(std::string data, const Gtk::TreePath& dest, Gtk::TreeViewDropPosition position) {
    if (data.empty()) {
        // A drag inside the program whose data the toolkit did not pass.
        data = _internal_selection_data().value_or("");
        // Cleared so that a later drop without data does not move the same page again.
        _internal_selection_data().reset();
    }
    const std::vector<std::string> lines = unpack_urilist(data);
    // One page per drop: an empty list and a list of several pages are both refused.
    if (lines.size() != 1) return false;
    const std::string& line = lines.front();
    Path source;
    // In a notebook named Notes, "Notes?Home:Plan" gives the source Home:Plan. A line without a
    // question mark is taken as a page of this notebook.
    if (const auto mark = line.find('?'); mark != std::string::npos) {
        const std::string notebook_text = line.substr(0, mark);
        if (notebook_text != notebook_.name() && notebook_text != notebook_.interwiki()) return false;
        source = Path(line.substr(mark + 1));
    } else {
        source = Path(line);
    }
    if (source.isroot() || dest.empty()) return false;

    // A tag row has no record, so a drop on it is refused.
    std::optional<PageIndexRecord> target = get_indexpath(dest);
    if (!target) return false;
    Path newpath;
    // Before and after mean the same, since only the parent counts: A:B dropped beside C:D becomes
    // C:B, dropped into it C:D:B. Beside a page without a parent it becomes a top-level page.
    if (position == Gtk::TREE_VIEW_DROP_BEFORE || position == Gtk::TREE_VIEW_DROP_AFTER) {
        std::optional<Path> parent = target->parent();
        newpath = (parent ? *parent : Path()).child(source.basename());
    } else {
        newpath = Path(target->name()).child(source.basename());
    }
    // Refuses a drop on the page itself and one that changes nothing, such as A:B dropped beside
    // A:C.
    if (target->name() == source.name() || newpath.name() == source.name()) return false;

    // Catches everything so that on_drag_data_received still gets to drag_finish.
    try {
        notebook_.move_page(source, newpath, true);
    } catch (...) {
        // The drag fails, and the user is told why once the toolkit has
        // ended the drop (a move refused while the index cannot be
        // written, a name taken): nothing was moved.
        callback_exception_handler(format("Failed to move page %s -> %s", source.name(), newpath.name()));
        return false;
    }
    return true;
}

}  // namespace quenzo::gui
