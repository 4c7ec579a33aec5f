/*
 * Keeps a table's attributes and titles beside a GTK list store of strings, and turns the store's
 * row signals into a single "changed" signal. A store is filled before its handlers are attached,
 * and the handlers of the former store are dropped before it is replaced, so filling a store sends
 * no "changed". The number of titles sets the number of store columns, so the titles must be in
 * place before a store is made.
 */
#include "plugins/tableeditor/gui/tablemodel.h"

#include <gtk/gtk.h>

#include "plugins/tableeditor/cellformat.h"

namespace quenzo::tableeditor {

const SignalTable& TableModel::class_signal_table() {
    static const SignalTable table("TableModel", {SignalSpec::of<>("model-changed")},
                                   {&InsertedObjectModel::class_signal_table()});
    return table;
}

TableModel::TableModel(TableContent content)
    : attrib_(std::move(content.attrib)), headers_(std::move(content.headers)) {
    if (headers_.empty()) headers_.push_back("");
    make_store(content.rows);
    connect_store();
}

// Tree views hold their own reference to the store, so it can outlive the model; its handlers
// capture this and must go first.
TableModel::~TableModel() { disconnect_store(); }

void TableModel::make_store(const std::vector<std::vector<std::string>>& rows) {
    const int n = static_cast<int>(headers_.size());
    std::vector<GType> types(n, G_TYPE_STRING);
    liststore_ = Glib::wrap(gtk_list_store_newv(n, types.data()));
    // One call per row: tables of a large page load by the thousand rows.
    std::vector<int> columns(n);
    std::vector<GValue> values(n, G_VALUE_INIT);
    for (int i = 0; i < n; ++i) {
        columns[i] = i;
        g_value_init(&values[i], G_TYPE_STRING);
    }
    static const std::string empty;
    for (const auto& row : rows) {
        // Rows are fitted to the titles: with 3 titles, {a, b} becomes a, b and an empty cell, and
        // a fourth cell would be dropped. The values only borrow the text, which stays alive until
        // the insert has made the store's own copy.
        for (int i = 0; i < n; ++i)
            g_value_set_static_string(&values[i], (static_cast<std::size_t>(i) < row.size() ? row[i] : empty).c_str());
        GtkTreeIter iter;
        gtk_list_store_insert_with_valuesv(liststore_->gobj(), &iter, -1, columns.data(), values.data(), n);
    }
    for (GValue& value : values) g_value_unset(&value);
}

void TableModel::connect_store() {
    auto changed = [this] { emit("changed"); };
    store_connections_.push_back(
        liststore_->signal_row_changed().connect([changed](const auto&, const auto&) { changed(); }));
    store_connections_.push_back(liststore_->signal_row_deleted().connect([changed](const auto&) { changed(); }));
    store_connections_.push_back(
        liststore_->signal_row_inserted().connect([changed](const auto&, const auto&) { changed(); }));
    store_connections_.push_back(liststore_->signal_rows_reordered().connect(
        [changed](const auto&, const auto&, int*) { changed(); }));
}

void TableModel::disconnect_store() {
    for (auto& connection : store_connections_) connection.disconnect();
    store_connections_.clear();
}

std::vector<std::string> TableModel::row_cells(const Gtk::TreeModel::iterator& row) const {
    std::vector<std::string> cells;
    cells.reserve(headers_.size());
    for (std::size_t i = 0; i < headers_.size(); ++i) {
        Glib::ustring text;
        row->get_value(static_cast<int>(i), text);
        cells.push_back(text.raw());
    }
    return cells;
}

void TableModel::set_row_cells(const Gtk::TreeModel::iterator& row, const std::vector<std::string>& cells) {
    // Stops at the shorter of titles and cells, so store cells beyond the given ones keep their
    // text. Each write raises its own row-changed, hence one "changed" per cell.
    for (std::size_t i = 0; i < headers_.size() && i < cells.size(); ++i)
        row->set_value(static_cast<int>(i), Glib::ustring(cells[i]));
}

TableContent TableModel::content() const {
    TableContent content{attrib_, headers_, {}};
    // Rows come in the store's present order, so a sort by a column title carries over into the
    // content.
    for (const auto& row : liststore_->children()) content.rows.push_back(row_cells(row));
    return content;
}

TableContent TableModel::get_object_data() const {
    TableContent data = content();
    for (auto& row : data.rows)
        for (auto& cell : row) cell = cell_to_input(cell);
    return data;
}

std::vector<std::string> TableModel::get_aligns() const { return split_aligns(attrib_, headers_.size()); }

void TableModel::set_aligns(const std::vector<std::string>& aligns) { attrib_.set("aligns", join_aligns(aligns)); }

std::vector<int> TableModel::get_wraps() const { return split_wraps(attrib_, headers_.size()); }

void TableModel::set_wraps(const std::vector<int>& wraps) { attrib_.set("wraps", join_wraps(wraps)); }

void TableModel::change_model(const ColumnDefinition& definition) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : liststore_->children()) {
        std::vector<std::string> old = row_cells(row);
        auto& cells = rows.emplace_back();
        // With ids {2, -1, 0} the row {a, b, c} becomes {c, empty, a}; an id past the old columns
        // gives an empty cell too.
        for (int id : definition.ids)
            cells.push_back(id >= 0 && static_cast<std::size_t>(id) < old.size() ? old[id] : std::string());
    }
    disconnect_store();
    // From here row_cells() would count the new columns, so the old rows had to be read before
    // this, while make_store() below needs the new count.
    headers_ = definition.headers;
    if (headers_.empty()) headers_.push_back("");
    set_aligns(definition.aligns);
    set_wraps(definition.wraps);
    make_store(rows);
    connect_store();
    emit("model-changed");
    emit("changed");
}

}  // namespace quenzo::tableeditor
