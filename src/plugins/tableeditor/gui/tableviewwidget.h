#pragma once
// The grid through which a table object shows in the page editor: cells
// edited in place in input syntax, rows added, cloned, removed, moved and
// sorted, links in cells opened (Control+click or the context menu), a
// small toolbar below the grid while it has focus, and the column dialog.
// Every change goes to the shared TableModel, whose "changed" marks the
// page modified; the widget keeps nothing of its own.
//
// Pages can hold hundreds of tables, so making a widget stays cheap: the
// toolbar and the context menu are built the first time they show.
//
// Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/treeview.h>

#include <memory>
#include <optional>
#include <string>

#include "config/configdict.h"
#include "gui/insertedobjectwidget.h"
#include "plugins/tableeditor/gui/tablemodel.h"

namespace quenzo::tableeditor {

// The tree-view grid lines of a "grid_lines" choice; both for a value that
// is no present choice.
Gtk::TreeViewGridLines grid_lines_for(const std::string& choice);

class TableViewWidget : public InsertedObjectWidget, public ConnectorMixin {
public:
    explicit TableViewWidget(TableModel& model);
    ~TableViewWidget() override;

    TableModel& model() const { return model_; }
    Gtk::TreeView& treeview() const { return *treeview_; }
    // Built on first use.
    Gtk::Toolbar& toolbar();
    bool toolbar_built() const { return toolbar_ != nullptr; }

    // "show_helper_toolbar" and "grid_lines" of the plugin's preferences.
    void set_preferences(const ConfigDict& preferences);

    // A table on a read-only page takes no edits, no row actions and no
    // sorting (which would reorder the page's rows); its links still open.
    // The widget follows the editable state of the page's text view.
    void set_editable(bool editable) override;
    bool editable() const { return editable_; }

    // The row actions of the toolbar and the context menu; each works on
    // the selected row and warns when there is none.
    void on_add_row();
    void on_clone_row();
    void on_delete_row();
    // -1 up, +1 down.
    void on_move_row(int direction);
    void on_open_link(const std::string& link);
    void on_open_help();
    void on_change_columns();

    // The link target of the cell at a position of the tree view's bin
    // window; empty when none.
    std::string link_at(int x, int y) const;
    // The context menu for a cell's link target, as a right click shows it.
    Gtk::Menu& build_context_menu(const std::string& link);

    // Toolbar visibility, as focus moves (public for tests): focus-in shows
    // the toolbar, focus-out hides it 500 ms later unless kept open.
    void on_focus_in();
    void on_focus_out();
    void on_hide_timeout();
    bool keep_open() const { return keep_open_; }
    // Whether the toolbar is still to be hidden after focus went.
    bool hide_pending() const { return hide_timer_.connected(); }

private:
    void build_treeview();
    void on_model_changed();
    bool on_treeview_button_press(GdkEventButton* event);
    // Tab and Shift+Tab, in a cell being edited or on the grid: the typed
    // text is kept and the next or previous cell opens for editing; past
    // the last or first cell editing ends there. Never the page's key.
    bool on_treeview_key_press(GdkEventKey* event);
    void on_editing_started(Gtk::CellEditable* editable, const Glib::ustring& path, int column);
    // Lays the open editor on the cell it edits, as the grid now lies.
    void place_editor();
    void commit_cell(const Glib::ustring& path, int column, const std::string& text);
    // The selected row, or nothing after the select-a-row warning.
    std::optional<Gtk::TreeModel::iterator> selected_row();
    void reset_sorting();
    void warn(const std::string& text);

    TableModel& model_;
    Gtk::Box vbox_{Gtk::ORIENTATION_VERTICAL};
    Gtk::ScrolledWindow scrolled_;
    Gtk::TreeView* treeview_ = nullptr;
    Gtk::Toolbar* toolbar_ = nullptr;
    std::unique_ptr<Gtk::Menu> menu_;
    Gtk::TreeViewGridLines grid_lines_ = Gtk::TREE_VIEW_GRID_LINES_BOTH;
    bool keep_open_ = false;
    bool cancelled_ = false;
    bool editing_ = false;
    bool toolbar_enabled_ = true;
    bool editable_ = true;
    // The cell being edited and its entry, while editing.
    Gtk::Entry* editing_entry_ = nullptr;
    Glib::ustring editing_path_;
    int editing_column_ = 0;
    sigc::connection hide_timer_;
    sigc::connection entry_focus_out_;
};

}  // namespace quenzo::tableeditor
