/*
 * Lets the user edit a table's columns as the rows of a list store and turns that list back into a
 * ColumnDefinition. A row carries the column's id along when it moves, with -1 for a column added
 * here. The cell renderers and the buttons change the store by row path. A title being typed lives
 * only in its entry until it is committed, so the button actions and OK call autosave_title_cell
 * before they touch or read the rows.
 */
#include "plugins/tableeditor/gui/edittabledialog.h"

#include <glibmm/main.h>
#include <gtkmm/cellrenderercombo.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrolledwindow.h>

#include "base/i18n.h"
#include "gui/dialogparent.h"
#include "gui/widgets.h"
#include "plugins/tableeditor/cellformat.h"

namespace quenzo::tableeditor {

namespace {

// The key is what a row stores and the definition returns; icon and label are only shown.
struct Alignment {
    const char* key;
    const char* icon;  // empty: none
    std::string label;
};

// COLUMNS_ALIGNMENTS; the last entry stands for every other value.
const std::vector<Alignment>& alignments() {
    // Built at the first call, so tr() runs then and not during static initialization. The order
    // counts: the combo offers the first three entries.
    static const std::vector<Alignment> table = {
        {"left", "format-justify-left", tr("Left")},
        {"center", "format-justify-center", tr("Center")},
        {"right", "format-justify-right", tr("Right")},
        {"normal", "", tr("Unspecified")},
    };
    return table;
}

// An unknown key is replaced, not kept: a column that comes in as "justify" is stored and returned
// as "normal".
const Alignment& alignment_of(const std::string& key) {
    for (const Alignment& entry : alignments())
        if (key == entry.key) return entry;
    return alignments().back();
}

struct ChoiceColumns : Gtk::TreeModelColumnRecord {
    // The order of the add() calls numbers the columns, key 0 and label 1; the combo's text column
    // is set by that bare number.
    ChoiceColumns() { add(key), add(label); }
    Gtk::TreeModelColumn<Glib::ustring> key, label;
};

const ChoiceColumns& choice_columns() {
    static const ChoiceColumns columns;
    return columns;
}

}  // namespace

// Blocks in run() until the box is closed. The text is not read as markup, so "<" or "&" in it
// shows as it stands.
void run_table_warning(Gtk::Widget* from, const std::string& text) {
    Gtk::MessageDialog dialog(text, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_CLOSE, true);
    dialog.set_title(tr("Table Editor"));
    gui::set_dialog_parent(dialog, from);
    dialog.run();
}

// A column gets its index when it is added to a record, so the store is created from this one
// record and every access goes through it.
const EditTableDialog::Columns& EditTableDialog::columns() {
    static const Columns columns;
    return columns;
}

EditTableDialog::EditTableDialog(Gtk::Widget* parent, const std::optional<ColumnDefinition>& definition)
    : gui::Dialog(parent, definition ? tr("Edit Table") : tr("Insert Table"),
                  {.state_name = "EditTableDialog", .help_text = tr("Managing table columns")}),
      liststore_(Gtk::ListStore::create(columns())),
      is_new_(!definition) {
    // After the base, so that it wins over a remembered size.
    set_default_size(380, 400);

    if (definition) {
        // The headers set the number of rows; shorter lists are filled up with -1, 0 and "normal".
        // Two headers with ids {3} give rows with the ids 3 and -1.
        for (std::size_t i = 0; i < definition->headers.size(); ++i)
            append_row(nullptr, i < definition->ids.size() ? definition->ids[i] : -1, definition->headers[i],
                       i < definition->wraps.size() ? definition->wraps[i] : 0,
                       i < definition->aligns.size() ? definition->aligns[i] : "normal");
    } else {
        append_row(nullptr, -1, tr("Column 1"), 0, "left");
    }

    auto* hbox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 5);
    hbox->set_size_request(300, 300);
    auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    scrolled->set_size_request(200, -1);
    scrolled->add(treeview_);
    hbox->pack_start(*scrolled, true, true);
    hbox->pack_start(*gui::make_list_buttons({{"list-add", tr("Add column"), [this] { on_add_new_column(); }},
                                              {"edit-delete", tr("Remove column"), [this] { on_delete_column(); }},
                                              {"go-up", tr("Move column ahead"), [this] { on_move_column(-1); }},
                                              {"go-down", tr("Move column backward"), [this] { on_move_column(1); }}},
                                             5),
                     false, false);
    vbox().pack_start(*hbox, true, true);

    treeview_.set_model(liststore_);
    gui::edit_cells_on_typing(treeview_);
    const Columns& cols = columns();

    auto* title = Gtk::make_managed<Gtk::CellRendererText>();
    title->property_editable() = true;
    title_column_ = Gtk::make_managed<Gtk::TreeViewColumn>(tr("Title"), *title);
    // Titles are held with the five XML characters encoded; the list shows
    // them as the user typed them.
    title_column_->set_cell_data_func(*title, [](Gtk::CellRenderer* cell, const Gtk::TreeModel::iterator& row) {
        static_cast<Gtk::CellRendererText*>(cell)->property_text() =
            cell_to_input(Glib::ustring((*row)[columns().title]).raw(), false);
    });
    title_column_->set_min_width(120);
    treeview_.append_column(*title_column_);
    title->signal_editing_started().connect([this](Gtk::CellEditable* editable, const Glib::ustring& path) {
        auto* entry = dynamic_cast<Gtk::Entry*>(editable);
        auto row = liststore_->get_iter(path);
        if (!entry || !row) return;
        entry->set_text(cell_to_input(Glib::ustring((*row)[columns().title]).raw(), false));
        open_entry_ = entry;
        open_path_ = Gtk::TreeModel::Path(path);
        // The entry belongs to GTK and goes away when editing ends, so the pointer is cleared on
        // unrealize. The previous entry's connection is cut first, or its late unrealize could
        // clear the pointer to the new one.
        open_entry_gone_.disconnect();
        open_entry_gone_ = entry->signal_unrealize().connect([this] { open_entry_ = nullptr; });
        // A click on OK or on a button takes the focus first, and the
        // renderer ends editing on focus-out as if cancelled: the typed
        // title is taken before that.
        entry->signal_focus_out_event().connect(
            [this](GdkEventFocus*) {
                autosave_title_cell();
                // Returning false lets the entry's own focus handling go on; the last argument of
                // connect puts this handler ahead of it.
                return false;
            },
            false);
    });
    title->signal_edited().connect([this](const Glib::ustring& path, const Glib::ustring& text) {
        // Cleared first, so that a later focus-out finds nothing left to save.
        open_entry_ = nullptr;
        set_title(Gtk::TreeModel::Path(path), text.raw());
    });
    // The stored title stays as it was, and a later focus-out cannot save the abandoned text.
    title->signal_editing_canceled().connect([this] { open_entry_ = nullptr; });

    auto* wrap = Gtk::make_managed<Gtk::CellRendererToggle>();
    wrap->property_activatable() = true;
    auto* wrap_column = Gtk::make_managed<Gtk::TreeViewColumn>(tr("Auto\nWrap"), *wrap);
    wrap_column->set_cell_data_func(*wrap, [](Gtk::CellRenderer* cell, const Gtk::TreeModel::iterator& row) {
        static_cast<Gtk::CellRendererToggle*>(cell)->set_active((*row)[columns().wrapped] != 0);
    });
    treeview_.append_column(*wrap_column);
    // The renderer only reports the click; the state changes in the store, from which the data
    // function draws it.
    wrap->signal_toggled().connect([this](const Glib::ustring& path) { toggle_wrap(Gtk::TreeModel::Path(path)); });

    align_choices_ = Gtk::ListStore::create(choice_columns());
    // "normal" is left out: a column may bring it along from the definition, but it cannot be
    // chosen here.
    for (std::size_t i = 0; i < 3; ++i) {
        auto row = *align_choices_->append();
        row[choice_columns().key] = alignments()[i].key;
        row[choice_columns().label] = alignments()[i].label;
    }
    auto* icon = Gtk::make_managed<Gtk::CellRendererPixbuf>();
    auto* combo = Gtk::make_managed<Gtk::CellRendererCombo>();
    combo->property_model() = align_choices_;
    combo->property_text_column() = 1;
    combo->property_has_entry() = false;
    combo->property_editable() = true;
    auto* align_column = Gtk::make_managed<Gtk::TreeViewColumn>(tr("Align"));
    align_column->pack_start(*icon, false);
    align_column->pack_start(*combo, true);
    align_column->add_attribute(icon->property_icon_name(), cols.alignicon);
    align_column->add_attribute(combo->property_text(), cols.aligntext);
    combo->set_fixed_size(50, -1);
    treeview_.append_column(*align_column);
    // The changed signal gives the row of the chosen entry and thus its key; the edited signal
    // would give only the translated label.
    combo->signal_changed().connect([this](const Glib::ustring& path, const Gtk::TreeModel::iterator& choice) {
        if (choice) set_alignment(Gtk::TreeModel::Path(path), Glib::ustring((*choice)[choice_columns().key]).raw());
    });

    show_all();
    if (is_new_) {
        // Once shown, the first title is ready for typing.
        start_editing_ = Glib::signal_idle().connect([this] {
            start_title_editing(Gtk::TreeModel::Path("0"));
            return false;
        });
    }
}

// A sigc::connection does not disconnect when it is destroyed. Both handlers hold a bare this: the
// idle call may still be pending, and an open entry may be unrealized only as the members go down.
EditTableDialog::~EditTableDialog() {
    start_editing_.disconnect();
    open_entry_gone_.disconnect();
}

// Without `after` the row goes to the end. The title is stored as given, so it must be encoded
// already, unlike the text for set_title.
void EditTableDialog::append_row(const Gtk::TreeModel::iterator* after, int id, const std::string& title,
                                 int wrapped, const std::string& align) {
    auto iter = after ? liststore_->insert_after(*after) : liststore_->append();
    auto row = *iter;
    const Alignment& alignment = alignment_of(align);
    row[columns().id] = id;
    row[columns().title] = title;
    row[columns().wrapped] = wrapped;
    row[columns().align] = alignment.key;
    row[columns().alignicon] = alignment.icon;
    row[columns().aligntext] = alignment.label;
}

void EditTableDialog::start_title_editing(const Gtk::TreeModel::Path& path) {
    // The idle call may come after the dialog was closed.
    if (destroyed() || !liststore_->get_iter(path)) return;
    // Focus goes to the list before the cursor is set with editing on; grabbed afterwards, it
    // would be drawn away from the entry just opened.
    treeview_.grab_focus();
    treeview_.set_cursor(path, *title_column_, true);
}

// Takes plain text and stores it encoded, the reverse of what the title column does for showing
// it. A path without a row is ignored.
void EditTableDialog::set_title(const Gtk::TreeModel::Path& path, const std::string& text) {
    if (auto row = liststore_->get_iter(path)) (*row)[columns().title] = input_to_cell(text, false);
}

// Key, icon and label are written together, so that the list shows the alignment that definition()
// returns.
void EditTableDialog::set_alignment(const Gtk::TreeModel::Path& path, const std::string& key) {
    auto row = liststore_->get_iter(path);
    if (!row) return;
    const Alignment& alignment = alignment_of(key);
    (*row)[columns().align] = alignment.key;
    (*row)[columns().alignicon] = alignment.icon;
    (*row)[columns().aligntext] = alignment.label;
}

void EditTableDialog::toggle_wrap(const Gtk::TreeModel::Path& path) {
    // Any value but 0 counts as wrapped and flips to 0.
    if (auto row = liststore_->get_iter(path)) (*row)[columns().wrapped] = (*row)[columns().wrapped] ? 0 : 1;
}

void EditTableDialog::autosave_title_cell() {
    if (!open_entry_) return;
    // Cleared before saving, so a second call does nothing: a click on a button saves on
    // focus-out, and the button's own call then finds no entry. The path is a mere position, which
    // is why callers save before they insert, erase or swap rows; afterwards the text could land
    // in another column.
    Gtk::Entry* entry = std::exchange(open_entry_, nullptr);
    set_title(open_path_, entry->get_text().raw());
}

// On false the user has been warned already and `row` is not valid, so callers just return.
bool EditTableDialog::warn_unless_selected(Gtk::TreeModel::iterator& row) {
    row = treeview_.get_selection()->get_selected();
    if (row) return true;
    run_table_warning(this, tr("Please select a row, before you push the button."));
    return false;
}

void EditTableDialog::on_add_new_column() {
    autosave_title_cell();
    auto selected = treeview_.get_selection()->get_selected();
    Gtk::TreeModel::iterator last;
    // Ends on the last row, the place for the new column when none is selected; in an empty list
    // `last` stays invalid.
    for (auto it = liststore_->children().begin(); it != liststore_->children().end(); ++it) last = it;
    Gtk::TreeModel::iterator after = selected ? selected : last;
    append_row(after ? &after : nullptr, -1, "", 0, "left");
    Gtk::TreeModel::Path path = after ? liststore_->get_path(after) : Gtk::TreeModel::Path("0");
    // The new row sits right behind `after`: with row 1 selected, editing starts in row 2.
    if (after) path.next();
    start_title_editing(path);
}

void EditTableDialog::on_delete_column() {
    autosave_title_cell();
    Gtk::TreeModel::iterator row;
    if (!warn_unless_selected(row)) return;
    // Counted before erasing, so a single remaining column stays and only the warning appears.
    if (liststore_->children().size() > 1)
        liststore_->erase(row);
    else
        run_table_warning(this, tr("A table needs to have at least one column."));
}

void EditTableDialog::on_move_column(int direction) {
    autosave_title_cell();
    Gtk::TreeModel::iterator row;
    if (!warn_unless_selected(row)) return;
    int target = liststore_->get_path(row)[0] + direction;
    // At either end nothing happens: ahead from row 0 gives -1, backward from row 2 of 3 gives 3.
    if (target < 0 || target >= static_cast<int>(liststore_->children().size())) return;
    // Whole rows change places, so the id, wrap and alignment go with the title.
    liststore_->iter_swap(row, liststore_->get_iter(Gtk::TreeModel::Path(std::to_string(target))));
}

ColumnDefinition EditTableDialog::definition() const {
    ColumnDefinition definition;
    // The four lists grow in step: index i means the same column in each. Headers stay encoded, as
    // the store holds them.
    for (const auto& row : liststore_->children()) {
        definition.ids.push_back(row[columns().id]);
        definition.headers.push_back(Glib::ustring(row[columns().title]).raw());
        definition.wraps.push_back(row[columns().wrapped]);
        definition.aligns.push_back(Glib::ustring(row[columns().align]).raw());
    }
    return definition;
}

bool EditTableDialog::do_response_ok() {
    autosave_title_cell();
    result = definition();
    return true;
}

std::optional<ColumnDefinition> EditTableDialog::run_for_definition() {
    std::any answer = run();
    // The pointer form of any_cast gives null instead of throwing when the answer holds no
    // definition, which becomes nullopt.
    if (auto* definition = std::any_cast<ColumnDefinition>(&answer)) return *definition;
    return std::nullopt;
}

}  // namespace quenzo::tableeditor
