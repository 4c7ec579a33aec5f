#pragma once
// The dialog that defines a table's columns: titles, wrapping and
// alignment, columns added, removed and reordered. For a new table it
// starts with one column whose title is being edited. It returns the new
// definition; each column remembers which present column it stands for,
// so the table keeps its cells across renames and moves.
//
// Main thread only.

#include <gtkmm/entry.h>
#include <gtkmm/liststore.h>
#include <gtkmm/treeview.h>

#include <optional>

#include "gui/dialog.h"
#include "plugins/tableeditor/gui/tablemodel.h"

namespace quenzo::tableeditor {

class EditTableDialog : public gui::Dialog {
public:
    // Without a definition: "Insert Table", one new column.
    EditTableDialog(Gtk::Widget* parent, const std::optional<ColumnDefinition>& definition = std::nullopt);
    ~EditTableDialog() override;

    // Runs the dialog: the definition, or nothing when cancelled.
    std::optional<ColumnDefinition> run_for_definition();

    // The list as it stands, in list order (OK returns this).
    ColumnDefinition definition() const;
    Gtk::TreeView& treeview() { return treeview_; }
    Glib::RefPtr<Gtk::ListStore> liststore() const { return liststore_; }

    // The buttons' actions, on the selected column.
    void on_add_new_column();
    void on_delete_column();
    // -1 ahead, +1 backward.
    void on_move_column(int direction);
    // Sets the title of a row from typed text, as ending an edit does.
    void set_title(const Gtk::TreeModel::Path& path, const std::string& text);
    // Sets a row's alignment ("left", "center", "right", else "normal").
    void set_alignment(const Gtk::TreeModel::Path& path, const std::string& key);
    // Flips a row's wrap.
    void toggle_wrap(const Gtk::TreeModel::Path& path);

    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() { add(id), add(title), add(wrapped), add(align), add(alignicon), add(aligntext); }
        Gtk::TreeModelColumn<int> id;
        Gtk::TreeModelColumn<Glib::ustring> title;
        Gtk::TreeModelColumn<int> wrapped;
        Gtk::TreeModelColumn<Glib::ustring> align, alignicon, aligntext;
    };
    static const Columns& columns();

protected:
    bool do_response_ok() override;

private:
    void append_row(const Gtk::TreeModel::iterator* after, int id, const std::string& title, int wrapped,
                    const std::string& align);
    void start_title_editing(const Gtk::TreeModel::Path& path);
    // Commits a title entry that is still open.
    void autosave_title_cell();
    bool warn_unless_selected(Gtk::TreeModel::iterator& row);

    Glib::RefPtr<Gtk::ListStore> liststore_;
    Glib::RefPtr<Gtk::ListStore> align_choices_;
    Gtk::TreeView treeview_;
    Gtk::TreeViewColumn* title_column_ = nullptr;
    Gtk::Entry* open_entry_ = nullptr;
    Gtk::TreeModel::Path open_path_;
    sigc::connection open_entry_gone_;
    // Pending until the dialog shows; dropped with the dialog.
    sigc::connection start_editing_;
    bool is_new_ = false;
};

// The warning box of the table widgets and the column dialog, with a Close
// button, modal over the widget's window.
void run_table_warning(Gtk::Widget* from, const std::string& text);

}  // namespace quenzo::tableeditor
