/*
 * Lets the user list, add, edit, delete and reorder custom tools. The manager dialog never changes
 * its rows directly: a step changes the tools through its CustomToolManager, then the list is
 * rebuilt from that manager. Rows are tied to tools by key, so a selection lost in a rebuild is
 * found again by key and not by position. The edit dialog changes no tool itself. It gives back
 * key and value pairs, which the manager dialog passes to create() for a new tool or to update()
 * and write() for an existing one.
 */
#include "gui/mainwindow/customtoolsdialog.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/scrolledwindow.h>

#include <stdexcept>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/icons.h"
#include "gui/inputentry.h"
#include "gui/widgets.h"
#include "newfs/local.h"

namespace quenzo::gui {

namespace {

const Logger dialogs_log("quenzo.gui.customtools");

constexpr const char* BOOL_KEYS[] = {"X-Quenzo-ReadOnly", "X-Quenzo-ReplaceSelection", "X-Quenzo-ShowInToolBar"};

std::string escape(const std::string& text) { return Glib::Markup::escape_text(text); }

// The image for a tool that has none of its own yet. When the stock icon cannot be rendered, a
// blank tool's own image lookup supplies the result instead.
Glib::RefPtr<Gdk::Pixbuf> stock_execute(Gtk::IconSize size) {
    if (auto pixbuf = render_stock_icon(CustomToolDict::STOCK_EXECUTE, size)) return pixbuf;
    CustomToolDict blank;
    return blank.get_pixbuf(size);
}

}  // namespace

// ---- CustomToolList

const CustomToolList::Columns& CustomToolList::columns() {
    // Built on the first call and shared by all lists. The model and every row access must use the
    // same column record, because the columns get their positions when they are added to it.
    static const Columns columns;
    return columns;
}

CustomToolList::CustomToolList(CustomToolManager& manager)
    : manager_(manager), model_(Gtk::ListStore::create(columns())) {
    set_model(model_);
    set_headers_visible(false);
    // Browse mode keeps a row selected once there is one, so the user cannot click the selection
    // away.
    get_selection()->set_mode(Gtk::SELECTION_BROWSE);
    auto* column = Gtk::make_managed<Gtk::TreeViewColumn>();
    auto* image = Gtk::make_managed<Gtk::CellRendererPixbuf>();
    column->pack_start(*image, false);
    column->add_attribute(image->property_pixbuf(), columns().pixbuf);
    auto* text = Gtk::make_managed<Gtk::CellRendererText>();
    column->pack_start(*text, true);
    // Bound to the markup property, not the plain text one, so whatever refresh() stores in this
    // column has to be valid markup.
    column->add_attribute(text->property_markup(), columns().text);
    append_column(*column);
    refresh();
}

// Rebuilds all rows from the manager's current tools. Clearing the model drops the selection as
// well, so callers that need one must select again afterwards.
void CustomToolList::refresh() {
    model_->clear();
    for (const auto& tool : manager_.tools()) {
        auto row = *model_->append();
        row[columns().pixbuf] = tool->get_pixbuf(Gtk::ICON_SIZE_MENU);
        // Name and comment are the user's own text and are escaped here, since a name such as R&D
        // would otherwise break the markup of the row.
        row[columns().text] = format("<b>%s</b>\n%s", escape(tool->name()), escape(tool->comment()));
        row[columns().key] = tool->key();
    }
}

std::optional<std::string> CustomToolList::get_selected() const {
    // The cast only reaches the non-const selection accessor; nothing is changed through it.
    auto iter = const_cast<CustomToolList*>(this)->get_selection()->get_selected();
    // There is no selected row when the list is empty, and callers then do nothing.
    if (!iter) return std::nullopt;
    return Glib::ustring((*iter)[columns().key]).raw();
}

void CustomToolList::select(int i) {
    // An index outside the rows is ignored, which lets select(0) be called on an empty list, as
    // after deleting the last tool.
    if (i < 0 || i >= size()) return;
    // A tree path is written as text, so index 2 becomes the path "2", the third top-level row.
    get_selection()->select(Gtk::TreePath(std::to_string(i)));
}

// Searches the rows in order and selects the first whose key matches. A tool that the manager does
// not list has no row, so callers either catch the exception or let guarded() report it.
void CustomToolList::select_by_name(const std::string& key) {
    for (const auto& row : model_->children()) {
        if (Glib::ustring(row[columns().key]).raw() == key) {
            get_selection()->select(row);
            return;
        }
    }
    throw std::invalid_argument("Tool not found: " + key);
}

// ---- CustomToolManagerDialog

CustomToolManagerDialog::CustomToolManagerDialog(Gtk::Widget* parent)
    : Dialog(parent, tr("Custom Tools"),
             {.state_name = "CustomToolManagerDialog",
              .buttons = Gtk::BUTTONS_CLOSE,
              .help_text = tr("You can configure custom tools that will appear\n"
                              "in the tool menu and in the tool bar or context menus."),
              .help = ":Help:Custom Tools"}),
      list_(manager_) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    vbox().pack_start(*row, true, true);
    auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    scrolled->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scrolled->set_shadow_type(Gtk::SHADOW_IN);
    scrolled->set_size_request(300, 200);
    scrolled->add(list_);
    row->pack_start(*scrolled, true, true);

    // Wraps a button's action so that its failures end in guarded(). The step is captured by value
    // because the wrapper is called long after this constructor has returned.
    const auto guard = [this](std::function<void()> step) { return [this, step] { guarded(step); }; };
    row->pack_start(*gui::make_list_buttons({{"list-add", tr("Add"), guard([this] { on_add_clicked(); })},
                                             {"document-properties", tr("Edit"), guard([this] { on_edit(); })},
                                             {"edit-delete", tr("Delete"), guard([this] { on_delete(); })},
                                             {"go-up", tr("Move Up"), guard([this] { on_move(-1); })},
                                             {"go-down", tr("Move Down"), guard([this] { on_move(1); })}},
                                            3),
                    false, false);
    // Selecting the first row at the start gives Edit, Delete and the move buttons a tool to work
    // on.
    list_.select(0);
}

// Catches everything, whatever its type, because an exception must not travel out of a button's
// signal handler into the toolkit's main loop.
void CustomToolManagerDialog::guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (...) {
        log_error(std::current_exception(), describe_failure(std::current_exception()));
    }
}

// Asks for the properties of a new tool and creates it. The helper object rebuilds the list on
// every way out: cancelling, success or an exception from create().
void CustomToolManagerDialog::on_add_clicked() {
    EditCustomToolDialog dialog(this);
    auto properties = dialog.run_for_properties();
    // The list follows whatever happened, a failure included.
    struct Refresh {
        CustomToolList& list;
        ~Refresh() { list.refresh(); }
    } refresh{list_};
    if (!properties) return;
    std::string name;
    CustomToolProperties rest;
    // The manager takes the name as an argument of its own, so it is split from the other pairs,
    // which keep their order.
    for (auto& [key, value] : *properties) {
        if (key == "Name") name = value;
        else rest.emplace_back(key, value);
    }
    auto tool = manager_.create(name, rest);
    list_.refresh();
    list_.select_by_name(tool->key());
}

// Edits the selected tool. The local pointer keeps the tool alive while the dialog, which gets
// only a raw pointer, is open.
void CustomToolManagerDialog::on_edit() {
    auto key = list_.get_selected();
    if (!key) return;
    auto tool = manager_.get_tool(*key);
    if (!tool) return;
    EditCustomToolDialog dialog(this, tool.get());
    auto properties = dialog.run_for_properties();
    struct Refresh {
        CustomToolList& list;
        std::string key;
        // Runs on each way out after the dialog has closed, so the rows show the tool as update()
        // left it, even if write() then throws. An exception leaving a destructor would end the
        // program, so a key that no longer has a row is swallowed here and the list stays without
        // this selection.
        ~Refresh() {
            list.refresh();
            try {
                list.select_by_name(key);
            } catch (const std::invalid_argument&) {
            }
        }
    } refresh{list_, *key};
    if (!properties) return;
    // The tool in memory changes first, then write() stores it.
    tool->update(*properties);
    tool->write();
}

// Removes the selected tool without asking, then selects the first row, since the deleted key can
// no longer be found.
void CustomToolManagerDialog::on_delete() {
    auto key = list_.get_selected();
    if (!key) return;
    manager_.remove(*key);
    list_.refresh();
    list_.select(0);
}

// Moves the selected tool by step places, -1 for up and 1 for down. The position comes from the
// manager's order and not from the row number, as the two can differ. A tool at position 3 moved
// up gets the target 2.
void CustomToolManagerDialog::on_move(int step) {
    auto key = list_.get_selected();
    if (!key) return;
    auto position = manager_.index(*key);
    if (!position) return;
    long target = long(*position) + step;
    manager_.reorder(*key, target);
    list_.refresh();
    // Rows are the valid tools; select the moved one wherever it went.
    try {
        list_.select_by_name(*key);
    } catch (const std::invalid_argument&) {
    }
}

// ---- EditCustomToolDialog

EditCustomToolDialog::EditCustomToolDialog(Gtk::Widget* parent, const CustomTool* tool)
    : Dialog(parent, tr("Edit Custom Tool"), {.state_name = "EditCustomToolDialog", .help = ":Help:Custom Tools"}),
      iconbutton_("system-run", tool ? tool->get_pixbuf(Gtk::ICON_SIZE_DIALOG) : stock_execute(Gtk::ICON_SIZE_DIALOG)) {
    vbox().set_spacing(12);
    // Without a tool the dialog starts with empty texts, which is how the add step uses it.
    ValueMap values{{"Name", tool ? tool->name() : ""},
                    {"Comment", tool ? tool->comment() : ""},
                    {"X-Quenzo-ExecTool", tool ? tool->execcmd() : ""}};
    add_form({{"Name", "string", tr("Name")},
              {"Comment", "string", tr("Description")},
              {"X-Quenzo-ExecTool", "string", tr("Command")}},
             values, {}, false);

    // The table adds the colon to the label.
    iconbutton_.set_halign(Gtk::ALIGN_START);
    input_table_factory({InputTableRow::labelled(tr("Icon"), {&iconbutton_})}, form());
    if (tool) {
        // An empty icon or the default one needs no handling, because the button already shows the
        // right image. Otherwise "/home/me/run.png" is set as a file if it exists, while
        // "utilities-terminal" has no slash and is kept as a name.
        if (auto icon = tool->get("Icon"); icon && !icon->empty() && *icon != CustomToolDict::STOCK_EXECUTE) {
            if (icon->find_first_of("/\\") != std::string::npos && LocalFile(FilePath(*icon)).exists()) {
                iconbutton_.set_file(std::make_shared<LocalFile>(FilePath(*icon)));
            } else {
                // A themed icon (or a file gone missing) stays the tool's
                // icon unless the user chooses a file.
                dialogs_log.debug("Could not load: %s", *icon);
                kept_icon_ = *icon;
            }
        }
    }

    // These inputs are added in a second step so that they come below the icon row, and their
    // values are set once they exist.
    form()->add_inputs({{BOOL_KEYS[0], "bool", tr("Command does not modify data")},
                        {BOOL_KEYS[1], "bool", tr("Output should replace current selection")},
                        {BOOL_KEYS[2], "bool", tr("Show in the toolbar")}});
    form()->update({{BOOL_KEYS[0], tool ? tool->isreadonly() : false},
                    {BOOL_KEYS[1], tool ? tool->replaceselection() : false},
                    {BOOL_KEYS[2], tool ? tool->showintoolbar() : false}});

    add_help_text(join({tr("The following parameters will be substituted"), tr("in the command when it is executed:"),
                        "<tt>", tr("<b>%f</b> the page source as a temporary file"),
                        tr("<b>%d</b> the attachment directory of the current page"),
                        tr("<b>%s</b> the real page source file (if any)"), tr("<b>%p</b> the page name"),
                        tr("<b>%n</b> the notebook location (file or folder)"),
                        tr("<b>%D</b> the document root (if any)"),
                        tr("<b>%t</b> the selected text or word under cursor"),
                        tr("<b>%T</b> the selected text including wiki formatting"), "</tt>",
                        tr("Each value reaches the command as text: as one whole argument,"),
                        tr("quoted for its place in a shell command line (sh -c),"),
                        tr("or percent-encoded in an address (https://, file://, mailto:, tel:)."),
                        tr("Joined with other text in an argument of another program it is"),
                        tr("refused, and the message gives the command written to run."),
                        tr("A tool whose own code evaluates its arguments (eval, arithmetic,"),
                        tr("source, printf -v names) runs what they hold, as any script does.")},
                       "\n"));
    show_all();
}

bool EditCustomToolDialog::do_response_ok() {
    // A tool without name or command would be invalid and vanish.
    bool valid = true;
    // Checks both fields before returning, so that each empty one is marked in the same attempt.
    for (const char* required : {"Name", "X-Quenzo-ExecTool"}) {
        auto* entry = static_cast<InputEntry*>(form()->widgets.at(required));
        if (entry->get_text().empty()) {
            entry->set_input_valid(false, true);
            valid = false;
        }
    }
    if (!valid) return false;
    CustomToolProperties properties;
    // The cast is unchecked, so this list may hold only keys that were added to the form as
    // "string" inputs.
    for (const char* key : {"Name", "Comment", "X-Quenzo-ExecTool"})
        properties.emplace_back(key, static_cast<InputEntry*>(form()->widgets.at(key))->get_text());
    for (const char* key : BOOL_KEYS) properties.emplace_back(key, form()->get(key).truthy() ? "true" : "false");
    // A file chosen by the user wins over the kept icon. The key is given in either case, with an
    // empty value when there is no icon to keep.
    if (const auto& file = iconbutton_.get_file()) properties.emplace_back("Icon", file->path());
    else properties.emplace_back("Icon", kept_icon_.value_or(""));
    result = properties;
    return true;
}

// do_response_ok() stores exactly this vector type in the result, and the cast must name the same
// type. After a cancel the value holds no such vector, the cast gives null and the caller gets
// nothing.
std::optional<CustomToolProperties> EditCustomToolDialog::run_for_properties() {
    std::any value = run();
    if (auto* properties = std::any_cast<CustomToolProperties>(&value)) return *properties;
    return std::nullopt;
}

}  // namespace quenzo::gui
