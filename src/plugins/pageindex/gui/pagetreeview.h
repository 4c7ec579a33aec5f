#pragma once
// The tree view of a page tree (page index, journal, tags panes): opens a
// page on activation, offers the page commands in its context menu, moves
// pages by drag and drop (with link updates) when asked to, and follows
// the current page: its sections open as it is opened and close again when
// the user moves on, unless the user opened something below it meanwhile.
//
// It shows any toolkit model with the columns of PageTreeStoreBase; the
// behaviour that needs the rows (current page, activation, drag and drop)
// works on models made by make_page_tree_model, directly or under a filter.
// A model that is replaced is first disconnected from the index
// (disconnect_index), since nothing else would stop it following changes.
//
// Main thread only.

#include <gtkmm/cellrenderertext.h>
#include <gtkmm/treerowreference.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/configdict.h"
#include "gui/widgets.h"
#include "notebook/index/pages.h"
#include "notebook/path.h"
#include "plugins/pageindex/pagetreestore.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

class NavigationModel;
class UIActions;

class PageTreeView : public BrowserTreeView {
public:
    PageTreeView(Notebook& notebook, NavigationModel& navigation);
    ~PageTreeView() override;

    Notebook& notebook() const { return notebook_; }
    NavigationModel& navigation() const { return navigation_; }

    // Disconnects the shown model, then shows the store (null: nothing).
    void set_store(std::shared_ptr<PageTreeStoreBase> store);
    // The store behind the shown model, or null.
    PageTreeStoreBase* store() const;

    // "page-activated" (page): a page row was activated; by default the
    // page opens in this window after the handlers ran.
    sigc::signal<void(const PageIndexRecord&)>& signal_page_activated() { return page_activated_; }
    // "insert-link" (selected page or nothing): Primary+l.
    sigc::signal<void(const std::optional<PageIndexRecord>&)>& signal_insert_link() { return insert_link_; }
    // "copy": Primary+c.
    sigc::signal<void()>& signal_copy() { return copy_; }

    void set_use_drag_and_drop(bool on);
    bool use_drag_and_drop() const { return use_dnd_; }
    void set_use_tooltip(bool on);
    void set_use_ellipsize(bool on);
    void set_autoexpand(bool autoexpand, bool autocollapse);
    bool autoexpand() const { return autoexpand_; }
    bool autocollapse() const { return autocollapse_; }
    Gtk::CellRendererText& name_cell() { return *name_cell_; }
    // The preferences of page_tree_pane_preferences: tooltips,
    // ellipsizing (off with the horizontal scroll bar), auto-expansion and
    // tree lines.
    void apply_preferences(const ConfigDict& preferences);

    // When the shown model is an index tree model: it stops following the
    // index.
    void disconnect_index();

    // Draws the page bold and, with auto-expansion, selects it (closing
    // what the last auto-expansion opened); its first tree path, or
    // nullopt when it has no row (or its row is still to come: then it is
    // selected as it comes).
    std::optional<Gtk::TreePath> set_current_page(const std::optional<Path>& path);
    // The row the store awaits (a find far into a wide level) is selected
    // once it comes; its parent opens now, so that the rows before it come
    // in steps. Nothing when none is awaited.
    void select_when_found();
    // Opens every row down to and including the path, selects it, puts the
    // cursor on it and scrolls it into view; remembers what it opened.
    void select_treepath(const Gtk::TreePath& treepath);
    // Closes again what the last select_treepath opened, unless the user
    // opened a row below it since.
    void restore_autoexpanded_path();

    std::optional<Gtk::TreePath> get_selected_treepath() const;
    std::optional<PageIndexRecord> get_selected_path() const;

    // The page of a row of the shown model, nullopt for none or a tag row.
    std::optional<PageIndexRecord> get_indexpath(const Gtk::TreePath& treepath) const;

    // The drag data of the selected page: the page-list line of the page,
    // also kept for drops inside the program; nullopt without a page.
    std::optional<std::string> drag_data_of_selection() const;
    // Moves the page a page list names (this notebook only) next to the row
    // (before or after) or below it (into), updating links. False when
    // refused or failed (failures are logged, never raised).
    bool drop_page_list(std::string data, const Gtk::TreePath& dest, Gtk::TreeViewDropPosition position);

protected:
    virtual void do_page_activated(const PageIndexRecord& path);
    void do_initialize_popup(Gtk::Menu& menu) override;
    void on_row_activated(const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn* column) override;
    bool on_key_press_event(GdkEventKey* event) override;
    void on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>& context, Gtk::SelectionData& selection,
                          guint info, guint time) override;
    void on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y,
                               const Gtk::SelectionData& selection, guint info, guint time) override;

private:
    // The store's tree path of a path of the shown model (through a
    // filter model too); nullopt without a store or for no row.
    std::optional<TreePath> store_path(const Gtk::TreePath& treepath) const;
    // The row at a tree path of the shown model.
    MyTreeIter* row_at(const Gtk::TreePath& treepath) const;
    // The shown model's path of a store's tree path; nullopt when a
    // filter hides it.
    std::optional<Gtk::TreePath> shown_path(const TreePath& treepath) const;
    // The deepest row open on the way up from a path (the path included).
    std::optional<Gtk::TreeRowReference> open_above(const Gtk::TreePath& treepath);
    void on_row_found(const TreePath& treepath);

    Notebook& notebook_;
    NavigationModel& navigation_;
    Gtk::CellRendererText* name_cell_ = nullptr;
    bool autoexpand_ = true;
    bool autocollapse_ = true;
    bool use_dnd_ = false;
    // What the last auto-expansion opened: the row it selected, and the
    // deepest row on its way up that was open before (none: nothing was).
    struct AutoExpansion {
        Gtk::TreeRowReference selected;
        std::optional<Gtk::TreeRowReference> expanded;
    };
    std::optional<AutoExpansion> autoexpanded_;
    // Set while an awaited row is to be selected: the deepest row that
    // was open before its parent was opened for it.
    std::optional<std::optional<Gtk::TreeRowReference>> awaited_open_;
    // The commands behind the context menu last shown.
    std::unique_ptr<UIActions> popup_actions_;
    sigc::signal<void(const PageIndexRecord&)> page_activated_;
    sigc::signal<void(const std::optional<PageIndexRecord>&)> insert_link_;
    sigc::signal<void()> copy_;
};

}  // namespace quenzo::gui
