/*
 * Shows a table model as an editable GTK grid with a helper toolbar and a context menu. Edits, row
 * operations and sorting write to the model's shared store, whose signals refresh the grid; a
 * change of columns replaces the store, and the grid is then rebuilt from nothing. Cell editing
 * can end by Enter, a click elsewhere, Tab or a cancel, and a few shared flags make sure that the
 * text is stored once or not at all. Another flag, together with a short timer, decides whether
 * the toolbar and the selection survive a loss of focus.
 */
#include "plugins/tableeditor/gui/tableviewwidget.h"

#include <glibmm/main.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/textview.h>
#include <gtkmm/toolbutton.h>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/natural_sort.h"
#include "gui/navigation.h"
#include "gui/widgets.h"
#include "plugins/tableeditor/cellformat.h"
#include "plugins/tableeditor/gui/edittabledialog.h"
#include "plugins/tableeditor/tableeditor.h"

namespace quenzo::tableeditor {

namespace {

const Logger logger("quenzo.plugins.tableeditor");

constexpr const char* HELP_PAGE = "Plugins:Table Editor";

std::string cell_at(const Gtk::TreeModel::iterator& row, int column) {
    Glib::ustring text;
    row->get_value(column, text);
    return text.raw();
}

}  // namespace

Gtk::TreeViewGridLines grid_lines_for(const std::string& choice) {
    static const Gtk::TreeViewGridLines GTK_GRIDLINES[] = {
        Gtk::TREE_VIEW_GRID_LINES_BOTH, Gtk::TREE_VIEW_GRID_LINES_NONE, Gtk::TREE_VIEW_GRID_LINES_HORIZONTAL,
        Gtk::TREE_VIEW_GRID_LINES_VERTICAL};
    // The position in this list picks the entry of the array above, so both must keep the same
    // order and length. A choice that is not found gives lines in both directions.
    auto choices = grid_line_choices();
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == choice) return GTK_GRIDLINES[i];
    return Gtk::TREE_VIEW_GRID_LINES_BOTH;
}

TableViewWidget::TableViewWidget(TableModel& model) : model_(model) {
    expand_ = false;
    scrolled_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_NEVER);
    scrolled_.set_shadow_type(Gtk::SHADOW_NONE);
    // The grid keeps its own width when the toolbar below is wider.
    scrolled_.set_halign(Gtk::ALIGN_START);
    vbox_.pack_start(scrolled_, true, true);
    add(vbox_);
    build_treeview();
    connectto(model_, "model-changed", [this] { on_model_changed(); });
}

TableViewWidget::~TableViewWidget() {
    // The model, the timer and the cell entry can each call back into this object, and a hide
    // timer may still be pending for half a second after the focus left, so all are cut off before
    // the members go.
    disconnect_all();
    hide_timer_.disconnect();
    entry_focus_out_.disconnect();
}

void TableViewWidget::set_editable(bool editable) {
    // Remembered as well as applied: a grid rebuilt later and a toolbar not yet made read the flag
    // when they are built.
    editable_ = editable;
    for (Gtk::TreeViewColumn* column : treeview_->get_columns()) {
        // Titles that cannot be clicked also stop sorting, which would reorder the shared store
        // and so count as a change of the page.
        column->set_clickable(editable);
        if (auto* renderer = dynamic_cast<Gtk::CellRendererText*>(column->get_first_cell()))
            renderer->property_editable() = editable;
    }
    if (toolbar_) toolbar_->set_sensitive(editable);
}

Gtk::Toolbar& TableViewWidget::toolbar() {
    // Built on first use and kept from then on. It sits outside the scrolled area, so a rebuilt
    // grid leaves it in place.
    if (toolbar_) return *toolbar_;
    toolbar_ = Gtk::make_managed<Gtk::Toolbar>();
    gtk_orientable_set_orientation(GTK_ORIENTABLE(toolbar_->gobj()), GTK_ORIENTATION_HORIZONTAL);
    toolbar_->set_toolbar_style(Gtk::TOOLBAR_ICONS);
    toolbar_->set_border_width(1);
    toolbar_->set_icon_size(Gtk::ICON_SIZE_MENU);
    // A narrow table must not hide its tools in an overflow menu: the
    // toolbar asks for the width of all its buttons.
    toolbar_->set_show_arrow(false);
    struct Tool {
        const char* icon;
        std::string tooltip;
        std::function<void()> action;
    };
    // An entry without an icon stands for a separator.
    const std::vector<Tool> tools = {
        {"list-add", tr("Add row"), [this] { on_add_row(); }},
        {"edit-delete", tr("Remove row"), [this] { on_delete_row(); }},
        {"edit-copy", tr("Clone row"), [this] { on_clone_row(); }},
        {nullptr, {}, {}},
        {"go-up", tr("Row up"), [this] { on_move_row(-1); }},
        {"go-down", tr("Row down"), [this] { on_move_row(1); }},
        {nullptr, {}, {}},
        {"preferences-system", tr("Change columns"), [this] { on_change_columns(); }},
        {nullptr, {}, {}},
        {"help-browser", tr("Open help"), [this] { on_open_help(); }},
    };
    for (const Tool& tool : tools) {
        if (!tool.icon) {
            toolbar_->append(*Gtk::make_managed<Gtk::SeparatorToolItem>());
            continue;
        }
        auto* button = Gtk::make_managed<Gtk::ToolButton>();
        button->set_icon_name(tool.icon);
        button->set_tooltip_text(tool.tooltip);
        button->signal_clicked().connect(tool.action);
        toolbar_->append(*button);
    }
    vbox_.pack_end(*toolbar_, false, false);
    toolbar_->set_sensitive(editable_);
    // Shown when the table has focus, never by show-all.
    toolbar_->show_all();
    // Must follow the show_all above: once the flag is set, show_all skips the toolbar and its
    // buttons would stay hidden when show() is called on the toolbar alone.
    toolbar_->set_no_show_all(true);
    toolbar_->hide();
    return *toolbar_;
}

void TableViewWidget::set_preferences(const ConfigDict& preferences) {
    Value show = preferences.get("show_helper_toolbar", Value(true));
    // The toolbar is on unless the preference says otherwise; a null value counts as not set.
    toolbar_enabled_ = show.is_null() ? true : show.truthy();
    Value grid = preferences.get("grid_lines", Value());
    grid_lines_ = grid_lines_for(grid.is_string() ? grid.as_string() : std::string());
    treeview_->set_grid_lines(grid_lines_);
}

// Relies on treeview_ being unset or already taken out of the scrolled area. Column i of the grid
// shows column i of the store, and the sorting, editing and link code all depend on that match.
void TableViewWidget::build_treeview() {
    auto store = model_.liststore();
    treeview_ = Gtk::make_managed<Gtk::TreeView>(store);
    treeview_->set_grid_lines(grid_lines_);
    treeview_->set_receives_default(true);
    treeview_->set_border_width(2);
    gui::edit_cells_on_typing(*treeview_);
    // Without sorting all rows are equal: the present order stays.
    store->set_default_sort_func(
        [](const Gtk::TreeModel::iterator&, const Gtk::TreeModel::iterator&) -> int { return 0; });

    const auto aligns = model_.get_aligns();
    const auto wraps = model_.get_wraps();
    for (std::size_t index = 0; index < model_.n_columns(); ++index) {
        const int i = static_cast<int>(index);
        auto* renderer = Gtk::make_managed<Gtk::CellRendererText>();
        renderer->property_editable() = editable_;
        renderer->property_yalign() = 0.0;
        auto* column = Gtk::make_managed<Gtk::TreeViewColumn>();
        column->pack_start(*renderer, true);
        // Cells are stored as markup, so the renderer reads them as such and not as plain text.
        column->add_attribute(*renderer, "markup", i);
        column->set_sizing(Gtk::TREE_VIEW_COLUMN_AUTOSIZE);
        auto* label = Gtk::make_managed<Gtk::Label>();
        label->set_markup("<u>" + model_.headers()[index] + "</u>");
        label->show();
        column->set_widget(*label);
        column->set_sort_column(i);
        column->set_clickable(editable_);
        // Sort functions belong to the store, not to this grid, so widgets on the same model share
        // them and the last one built sets them. They capture only the column number and therefore
        // stay valid after this widget is gone.
        store->set_sort_func(i, [i](const Gtk::TreeModel::iterator& a, const Gtk::TreeModel::iterator& b) -> int {
            Glib::ustring x, y;
            a->get_value(i, x);
            b->get_value(i, y);
            std::string kx = natural_sort_key(x.raw()), ky = natural_sort_key(y.raw());
            return kx < ky ? -1 : (kx > ky ? 1 : 0);
        });
        // Indexed without a check, as are the wraps below: the model has to give one entry for
        // each column.
        const std::string& align = aligns[index];
        if (align == "center" || align == "right") {
            // Half way for center and 1.0 for right, applied to the title and the cells alike;
            // other values keep the default alignment.
            float x = align == "center" ? 0.5f : 1.0f;
            column->set_alignment(x);
            renderer->property_xalign() = x;
        }
        if (wraps[index] == 1) renderer->property_wrap_mode() = Pango::WRAP_WORD;
        // The editing state is cleared before the commit, because the write makes the grid lay
        // itself out again and the entry loses focus soon after. With the flag down, neither
        // place_editor() nor the focus-out handler touches the finished edit.
        renderer->signal_edited().connect([this, i](const Glib::ustring& path, const Glib::ustring& text) {
            keep_open_ = false;
            editing_ = false;
            editing_entry_ = nullptr;
            commit_cell(path, i, text.raw());
            cancelled_ = false;
        });
        renderer->signal_editing_started().connect(
            [this, i](Gtk::CellEditable* editable, const Glib::ustring& path) { on_editing_started(editable, path, i); });
        // Marks the edit as dropped, so the focus-out that follows does not store the text after
        // all.
        renderer->signal_editing_canceled().connect([this] {
            cancelled_ = true;
            editing_ = false;
            editing_entry_ = nullptr;
        });
        treeview_->append_column(*column);
    }
    // Connected ahead of the grid's own handler, so a right click can be taken over before the
    // grid reacts to it.
    treeview_->signal_button_press_event().connect(
        [this](GdkEventButton* event) { return on_treeview_button_press(event); }, false);
    // Before the grid's own keys; a Tab from the cell's entry comes here
    // on its way up, which must end here and not in the page's text.
    treeview_->signal_key_press_event().connect([this](GdkEventKey* event) { return on_treeview_key_press(event); },
                                                false);
    // The grid puts a cell's editor where the cell was when editing began;
    // a committed cell that resized its column or row moves that place, so
    // every layout of the grid lays the editor on its cell again.
    treeview_->signal_size_allocate().connect([this](Gtk::Allocation&) { place_editor(); }, true);
    // Returning false here and below lets GTK go on with its own focus handling.
    treeview_->signal_focus_in_event().connect([this](GdkEventFocus*) {
        on_focus_in();
        return false;
    });
    treeview_->signal_focus_out_event().connect([this](GdkEventFocus*) {
        on_focus_out();
        return false;
    });
    scrolled_.add(*treeview_);
}

void TableViewWidget::on_model_changed() {
    // The model already holds the new store at this point. If the removal of the old grid made an
    // open entry lose focus, its text would be written into the new store at an old path and
    // column.
    entry_focus_out_.disconnect();
    if (treeview_) {
        scrolled_.remove();
        // Managed and no longer in a container: gone with this call.
        treeview_ = nullptr;
    }
    build_treeview();
    // The new grid starts hidden, and nobody else shows it when the columns change on a visible
    // page.
    treeview_->show_all();
}

void TableViewWidget::on_focus_in() {
    keep_open_ = false;
    // Focus coming back within the delay, as after a finished cell edit, cancels the pending hide,
    // so the toolbar does not flicker.
    hide_timer_.disconnect();
    if (toolbar_enabled_) toolbar().show();
}

void TableViewWidget::on_focus_out() {
    hide_timer_.disconnect();
    // The delay bridges moves of the focus between the grid, its cell entry and the menu. The
    // handler returns false, so it runs once.
    hide_timer_ = Glib::signal_timeout().connect(
        [this] {
            on_hide_timeout();
            return false;
        },
        500);
}

void TableViewWidget::on_hide_timeout() {
    hide_timer_.disconnect();
    // Set while a cell is being edited or after a right click. Both take the focus from the grid,
    // yet the toolbar and the selected row are still needed.
    if (keep_open_) return;
    treeview_->get_selection()->unselect_all();
    if (toolbar_enabled_ && toolbar_) toolbar_->hide();
}

void TableViewWidget::on_editing_started(Gtk::CellEditable* editable, const Glib::ustring& path, int column) {
    keep_open_ = true;
    cancelled_ = false;
    editing_ = true;
    auto* entry = dynamic_cast<Gtk::Entry*>(editable);
    editing_entry_ = entry;
    editing_path_ = path;
    editing_column_ = column;
    // The state above is recorded for every kind of editor, but only a text entry gets the input
    // syntax and the commit on leaving.
    if (!entry) return;
    // The editor stays within its cell, however narrow: it scrolls its
    // text rather than cover the cells beside it.
    entry->set_width_chars(1);
    // The grid filled the entry with raw markup; it is replaced by what a user would type.
    // commit_cell() makes the reverse conversion.
    if (auto row = model_.liststore()->get_iter(path)) entry->set_text(cell_to_input(cell_at(row, column)));
    // Only one entry is watched at a time, so the handler of the former one is dropped first.
    entry_focus_out_.disconnect();
    // Leaving the cell by a click elsewhere ends editing as a cancel: the
    // typed text is taken before that.
    entry_focus_out_ = entry->signal_focus_out_event().connect(
        [this, entry, path, column](GdkEventFocus*) {
            // Both flags are needed: editing_ is already down when Enter or Tab has stored the
            // text, and cancelled_ is up when it was thrown away.
            if (editing_ && !cancelled_) {
                editing_ = false;
                keep_open_ = false;
                commit_cell(path, column, entry->get_text().raw());
            }
            return false;
        },
        false);
}

void TableViewWidget::place_editor() {
    // An entry that has left this grid, or is not yet in it, must not be given a place.
    if (!editing_ || !editing_entry_ || editing_entry_->get_parent() != treeview_) return;
    Gtk::TreeViewColumn* column = treeview_->get_column(editing_column_);
    if (!column) return;
    Gdk::Rectangle cell;
    treeview_->get_cell_area(Gtk::TreeModel::Path(editing_path_), *column, cell);
    // An empty area means that the cell has no place on the grid at the moment, so the editor
    // stays where it is.
    if (cell.get_width() <= 0 || cell.get_height() <= 0) return;
    const Gtk::Allocation now = editing_entry_->get_allocation();
    // This runs on every layout of the grid, so an editor that already fits its cell is left
    // alone.
    if (now.get_x() == cell.get_x() && now.get_y() == cell.get_y() && now.get_width() == cell.get_width() &&
        now.get_height() == cell.get_height())
        return;
    Gtk::Allocation on_cell(cell.get_x(), cell.get_y(), cell.get_width(), cell.get_height());
    editing_entry_->size_allocate(on_cell);
}

bool TableViewWidget::on_treeview_key_press(GdkEventKey* event) {
    const bool tab =
        event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_KP_Tab || event->keyval == GDK_KEY_ISO_Left_Tab;
    // Ctrl+Tab, and Tab in a read-only table, keep their usual GTK meaning.
    if (!tab || !editable_ || (event->state & GDK_CONTROL_MASK)) return false;
    // Shift+Tab can arrive as a key of its own or as a plain Tab with the shift state, depending
    // on the platform and keyboard layout.
    const bool back = event->keyval == GDK_KEY_ISO_Left_Tab || (event->state & GDK_SHIFT_MASK);
    const int columns = static_cast<int>(treeview_->get_columns().size());
    const int rows = static_cast<int>(model_.liststore()->children().size());
    if (columns == 0 || rows == 0) return true;

    int row = 0;
    int column = 0;
    if (editing_ && editing_entry_) {
        row = Gtk::TreeModel::Path(editing_path_)[0];
        column = editing_column_;
        // Moving on keeps what was typed, as leaving the cell by a click.
        editing_ = false;
        keep_open_ = false;
        // The commit comes before set_cursor() below, which ends the running edit. As editing_ is
        // already down, the focus-out of the old entry does not store the text again.
        commit_cell(editing_path_, editing_column_, editing_entry_->get_text().raw());
    } else {
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn* focus_column = nullptr;
        treeview_->get_cursor(path, focus_column);
        if (!path.empty()) row = path[0];
        const auto all = treeview_->get_columns();
        const auto found = std::find(all.begin(), all.end(), focus_column);
        if (found != all.end()) column = static_cast<int>(found - all.begin());
        if (path.empty()) column = back ? 0 : -1;  // the first cell is next
    }
    // Cells are numbered row by row. With 3 columns, Tab in row 0, column 2 gives 0*3+2+1 = 3,
    // which is row 1, column 0; going back from there gives 2 again. Without a cursor, the -1 set
    // above makes a forward Tab land on 0.
    const int cell = row * columns + column + (back ? -1 : 1);
    const bool inside = cell >= 0 && cell < rows * columns;
    // Past either end the cursor stays put. With 2 rows of 3, Tab in the last cell gives 6, which
    // is outside, so the target is 1*3+2 = 5 again. The last argument of set_cursor() then keeps
    // the cell from being opened for editing.
    const int target = inside ? cell : row * columns + std::max(column, 0);
    treeview_->set_cursor(Gtk::TreeModel::Path(std::to_string(target / columns)),
                          *treeview_->get_column(target % columns), inside);
    if (!inside) treeview_->grab_focus();
    return true;
}

void TableViewWidget::commit_cell(const Glib::ustring& path, int column, const std::string& text) {
    auto row = model_.liststore()->get_iter(path);
    // The row may have been deleted since editing began, in which case the text is dropped.
    if (!row) return;
    std::string markup = input_to_cell(text);
    // Compared as markup first, because a write raises "changed" even for equal text, and merely
    // visiting a cell would mark the page as modified.
    if (cell_at(row, column) != markup) row->set_value(column, Glib::ustring(markup));
}

std::string TableViewWidget::link_at(int x, int y) const {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cx = 0, cy = 0;
    if (!treeview_->get_path_at_pos(x, y, path, column, cx, cy) || !column) return {};
    auto columns = treeview_->get_columns();
    // The position among the grid's columns doubles as the store column. Any miss on the way, such
    // as a point below the last row, yields an empty link.
    auto found = std::find(columns.begin(), columns.end(), column);
    if (found == columns.end()) return {};
    auto row = model_.liststore()->get_iter(path);
    if (!row) return {};
    return cell_link_target(cell_at(row, static_cast<int>(found - columns.begin())));
}

bool TableViewWidget::on_treeview_button_press(GdkEventButton* event) {
    // GTK sends extra events for double and triple clicks after the plain presses; handling those
    // as well would act twice.
    if (event->type != GDK_BUTTON_PRESS) return false;
    if (event->button == 1 && (event->state & GDK_CONTROL_MASK)) {
        std::string link = link_at(static_cast<int>(event->x), static_cast<int>(event->y));
        if (!link.empty()) signal_link_clicked().emit(ValueMap{{"href", Value(link)}});
        // The grid still receives the click, so the row is selected whether or not there was a
        // link.
        return false;
    }
    if (event->button == 3) {
        // The menu takes the focus, and without this the hide timer would clear the selection that
        // the chosen action needs.
        keep_open_ = true;
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn* column = nullptr;
        int cx = 0, cy = 0;
        // The row under the pointer is the one the menu acts on.
        if (treeview_->get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path, column, cx, cy))
            treeview_->set_cursor(path);
        Gtk::Menu& menu = build_context_menu(link_at(static_cast<int>(event->x), static_cast<int>(event->y)));
        gui::gtk_popup_at_pointer(menu, reinterpret_cast<GdkEvent*>(event));
        return true;
    }
    return false;
}

Gtk::Menu& TableViewWidget::build_context_menu(const std::string& link) {
    // The member keeps the menu alive while it is open, since this function returns before the
    // user picks anything. The former menu is destroyed here.
    menu_ = std::make_unique<Gtk::Menu>();
    menu_->attach_to_widget(*treeview_);
    auto add = [this](const char* icon, const std::string& label, std::function<void()> action) {
        auto* item = Gtk::make_managed<Gtk::MenuItem>();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
        box->pack_start(*Gtk::make_managed<Gtk::Image>(icon, Gtk::ICON_SIZE_MENU), false, false);
        box->pack_start(*Gtk::make_managed<Gtk::Label>(label, Gtk::ALIGN_START), true, true);
        item->add(*box);
        item->signal_activate().connect(std::move(action), true);
        item->set_sensitive(editable_);
        menu_->append(*item);
        return item;
    };
    auto separator = [this] { menu_->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>()); };
    add("list-add", tr("Add row"), [this] { on_add_row(); });
    add("edit-delete", tr("Delete row"), [this] { on_delete_row(); });
    add("edit-copy", tr("Clone row"), [this] { on_clone_row(); });
    separator();
    // Overrides the general rule in add(): opening a link changes nothing, so it is also offered
    // in a read-only table, provided that the cell has a link.
    add("go-jump", tr("Open cell content link"), [this, link] { on_open_link(link); })->set_sensitive(!link.empty());
    separator();
    add("go-up", tr("Row up"), [this] { on_move_row(-1); });
    add("go-down", tr("Row down"), [this] { on_move_row(1); });
    separator();
    add("preferences-system", tr("Change columns"), [this] { on_change_columns(); });
    menu_->show_all();
    return *menu_;
}

void TableViewWidget::warn(const std::string& text) { run_table_warning(this, text); }

// Gives nothing for a read-only table, silently, or when no row is selected, after a warning. The
// row actions stop on that, so this is also their check for editability.
std::optional<Gtk::TreeModel::iterator> TableViewWidget::selected_row() {
    if (!editable_) return std::nullopt;
    if (auto row = treeview_->get_selection()->get_selected()) return row;
    warn(tr("Please select a row, before you push the button."));
    return std::nullopt;
}

// A store sorted by a column puts inserted and changed rows back into sort order at once.
// Switching to unsorted keeps the rows where they are now and lets a position chosen by the user
// last.
void TableViewWidget::reset_sorting() {
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(model_.liststore()->gobj()),
                                         GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID, GTK_SORT_ASCENDING);
}

void TableViewWidget::on_add_row() {
    auto row = selected_row();
    if (!row) return;
    reset_sorting();
    auto added = model_.liststore()->insert_after(*row);
    // Fills the new row with empty strings, one for each column of the grid.
    model_.set_row_cells(added, std::vector<std::string>(treeview_->get_n_columns()));
}

void TableViewWidget::on_clone_row() {
    auto row = selected_row();
    if (!row) return;
    std::vector<std::string> cells = model_.row_cells(*row);
    auto added = model_.liststore()->insert_after(*row);
    model_.set_row_cells(added, cells);
}

void TableViewWidget::on_delete_row() {
    auto row = selected_row();
    if (!row) return;
    // The last row cannot be deleted; the warning is shown instead.
    if (model_.liststore()->children().size() > 1)
        model_.liststore()->erase(*row);
    else
        warn(tr("The table must consist of at least on row!\n No deletion done."));
}

void TableViewWidget::on_move_row(int direction) {
    auto row = selected_row();
    if (!row) return;
    auto store = model_.liststore();
    int index = store->get_path(*row)[0];
    int target = index + direction;
    // The first row cannot go up nor the last one down; such a request is ignored without a
    // message.
    if (target < 0 || target >= static_cast<int>(store->children().size())) return;
    reset_sorting();
    auto other = store->get_iter(Gtk::TreeModel::Path(std::to_string(target)));
    // The two rows swap their cells rather than their places, so both are read before either is
    // written. Moving row 2 up writes its cells to row 1 and those of row 1 to row 2.
    std::vector<std::string> a = model_.row_cells(*row), b = model_.row_cells(other);
    model_.set_row_cells(*row, b);
    model_.set_row_cells(other, a);
    // The selection stays with the position and not with the text, so the cursor follows the moved
    // cells and repeated clicks carry the same row on.
    treeview_->set_cursor(Gtk::TreeModel::Path(std::to_string(target)));
}

void TableViewWidget::on_open_link(const std::string& link) {
    if (!link.empty()) signal_link_clicked().emit(ValueMap{{"href", Value(link)}});
}

void TableViewWidget::on_open_help() {
    try {
        // A toplevel that is not a navigation window has no way to open the manual, so this is
        // only logged.
        if (auto* window = dynamic_cast<gui::NavigationWindow*>(get_toplevel()))
            window->open_manual(std::string(HELP_PAGE));
        else
            logger.warning("No manual available to show: %s", HELP_PAGE);
    } catch (...) {
        // A missing manual, say: told in a dialog rather than lost.
        exception_handler("Exception during table help");
    }
}

void TableViewWidget::on_change_columns() {
    if (!editable_) return;
    std::vector<int> ids;
    // The present columns are passed as 0, 1, 2 and so on, each taking its cells from itself, so
    // that the result can tell kept, moved and new columns apart.
    for (std::size_t i = 0; i < model_.n_columns(); ++i) ids.push_back(static_cast<int>(i));
    ColumnDefinition definition{ids, model_.headers(), model_.get_wraps(), model_.get_aligns()};
    Gtk::Window* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    auto result = EditTableDialog(window, definition).run_for_definition();
    // Without a result the model stays untouched. Otherwise the call comes back through
    // on_model_changed(), and the grid has been replaced by the time it returns.
    if (result) model_.change_model(*result);
}

}  // namespace quenzo::tableeditor
