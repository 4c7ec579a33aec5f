#pragma once
// The model of one table in a page: its attributes, its column titles and
// a toolkit row store with one text column per title, every cell held as
// cell markup. Every widget that shows the table shares the store, so an
// edit made in one window shows in the others; "changed" (for every row
// changed, inserted, deleted or reordered) tells the page it must be saved.
// Changing the columns replaces the store: "model-changed" tells the
// widgets to rebuild their grids.
//
// Main thread only.

#include <gtkmm/liststore.h>

#include <string>
#include <vector>

#include "insertedobjects/insertedobjects.h"
#include "plugins/tableeditor/tablecontent.h"

namespace quenzo::tableeditor {

// A new set of columns, as the column dialog gives it: for each new column
// the index of the present column it takes its cells from (-1 for a new,
// empty one), its title (markup), wrap (1 or 0) and alignment.
struct ColumnDefinition {
    std::vector<int> ids;
    std::vector<std::string> headers;
    std::vector<int> wraps;
    std::vector<std::string> aligns;
    bool operator==(const ColumnDefinition&) const = default;
};

class TableModel : public InsertedObjectModel {
    QUENZO_SIGNALS(TableModel)
public:
    // A table needs a column: without titles it gets one untitled column.
    explicit TableModel(TableContent content);
    ~TableModel() override;

    const Attributes& attrib() const { return attrib_; }
    const std::vector<std::string>& headers() const { return headers_; }
    const Glib::RefPtr<Gtk::ListStore>& liststore() const { return liststore_; }
    std::size_t n_columns() const { return headers_.size(); }

    // The whole table as it stands, cells in markup.
    TableContent content() const;
    // The same with every cell in input syntax, as a user would type it.
    TableContent get_object_data() const;
    // The cells of one row (by store path index), in markup.
    std::vector<std::string> row_cells(const Gtk::TreeModel::iterator& row) const;
    void set_row_cells(const Gtk::TreeModel::iterator& row, const std::vector<std::string>& cells);

    std::vector<std::string> get_aligns() const;
    void set_aligns(const std::vector<std::string>& aligns);
    std::vector<int> get_wraps() const;
    void set_wraps(const std::vector<int>& wraps);

    // Replaces the store by one of the new columns, cells carried over by
    // the ids; emits "model-changed", then "changed".
    void change_model(const ColumnDefinition& definition);

private:
    void make_store(const std::vector<std::vector<std::string>>& rows);
    void connect_store();
    void disconnect_store();

    Attributes attrib_;
    std::vector<std::string> headers_;
    Glib::RefPtr<Gtk::ListStore> liststore_;
    std::vector<sigc::connection> store_connections_;
};

}  // namespace quenzo::tableeditor
