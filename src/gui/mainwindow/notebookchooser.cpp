/*
 * Shows the known notebooks and lets the user choose, add or drop one. The tree view and the
 * default combo box of the chooser share one model, whose rows hold the same records as the list
 * behind it, so a change of rows shows in both. Edits stay in the rows until write() rebuilds the
 * list from them and saves it; adding a notebook or changing the default passes through write() as
 * well, and so also saves any reordering or removal made before. Dialog results travel as std::any
 * and are unpacked by type in the callers.
 */
#include "gui/mainwindow/notebookchooser.h"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <stdexcept>

#include "base/error.h"
#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "config/manager.h"
#include "gui/inputentry.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "templates/lookup.h"

namespace quenzo::gui {

namespace {

const Logger chooser_log("quenzo.gui.notebookchooser");

// Used as a set of characters, not as a sequence: either kind of slash ends a part.
constexpr const char* SEPARATORS = "/\\";

std::string markup_escape(const std::string& text) { return Glib::Markup::escape_text(text); }

// The colour chosen from this goes into a row's stored markup, so rows already built keep theirs
// if the preference changes.
bool prefer_dark_theme() {
    auto preferences = ConfigManager().preferences();
    return (*preferences)["GtkInterface"].get("prefer-dark-theme", Value(false)).truthy();
}

Glib::RefPtr<Gdk::Pixbuf> notebook_icon(const NotebookInfo& info) {
    if (!info.icon) return {};
    std::string path = info.icon->starts_with("file://") ? FilePath(*info.icon).path() : *info.icon;
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return {};
    // These sizes stand if the lookup finds nothing for the icon size.
    int width = 16, height = 16;
    Gtk::IconSize::lookup(Gtk::ICON_SIZE_BUTTON, width, height);
    try {
        return Gdk::Pixbuf::create_from_file(path, width, height);
    } catch (const Glib::Error& e) {
        chooser_log.debug("No icon for notebook %s: %s", info.uri, e.what());
        return {};
    }
}

// Trailing separators are dropped first, or the last part would be empty: "~/Notebooks/Notes/"
// gives "Notes". Text with no separator left is returned whole, and a lone "/" gives an empty
// string.
std::string last_part(const std::string& folder) {
    std::string stripped = strip(folder, SEPARATORS);
    auto slash = stripped.find_last_of(SEPARATORS);
    return slash == std::string::npos ? stripped : stripped.substr(slash + 1);
}

// The folder of the text without its last part. Only trailing separators
// go, so that an absolute path keeps its root.
std::string parent_part(const std::string& folder) {
    std::string stripped = rstrip(folder, SEPARATORS);
    auto slash = stripped.find_last_of(SEPARATORS);
    return slash == std::string::npos ? std::string() : stripped.substr(0, slash);
}

// Rows are matched by comparing URI text, so a plain path would never match its notebook's row; it
// is refused here instead.
void require_file_uri(const std::string& uri) {
    if (!uri.starts_with("file://")) throw std::invalid_argument("Not a file URI: " + uri);
}

}  // namespace

// ---- NotebookTreeModel

const NotebookTreeModel::Columns& NotebookTreeModel::columns() {
    // One record serves all models and views, because each column object carries the index that
    // this record gave it. Being a function static, it is built on first use, before the first
    // model hands it to its base class.
    static const Columns columns;
    return columns;
}

Glib::RefPtr<NotebookTreeModel> NotebookTreeModel::create(std::shared_ptr<NotebookInfoList> notebooks) {
    // A caller that passes its own list shares it with the model, so write() changes that same
    // object.
    if (!notebooks) notebooks = std::make_shared<NotebookInfoList>(get_notebook_list());
    return Glib::RefPtr<NotebookTreeModel>(new NotebookTreeModel(std::move(notebooks)));
}

NotebookTreeModel::NotebookTreeModel(std::shared_ptr<NotebookInfoList> notebooks)
    : Gtk::ListStore(columns()), notebooks_(std::move(notebooks)) {
    // While this is set, write() returns at once; a save in the middle of the loop would replace
    // the list with just the rows added so far.
    filling_ = true;
    for (const auto& info : *notebooks_) append_row(info);
    filling_ = false;
}

// Name and location are escaped because the result is parsed as Pango markup: an unescaped "&" or
// "<" in a folder name would make the row's text invalid. A notebook without a name gets an empty
// first line, which keeps the location on the second.
std::string NotebookTreeModel::row_markup(const NotebookInfo& info) {
    const char* colour = prefer_dark_theme() ? "#9A9996" : "#5E5C64";
    std::string location = info.uri.starts_with("file://") ? FilePath(info.uri).path() : info.uri;
    return format("<b>%s</b>\n<span foreground=\"%s\" size=\"small\">%s</span>",
                  markup_escape(info.name.value_or("")), colour, markup_escape(location));
}

void NotebookTreeModel::append_row(const NotebookInfoPtr& info) {
    // append() inserts an empty row, and views learn of it before the values below arrive. Code
    // that reads a row's record should therefore allow for null.
    auto row = *append();
    row[columns().name] = info->name.value_or("");
    row[columns().text] = row_markup(*info);
    row[columns().pixbuf] = notebook_icon(*info);
    row[columns().info] = info;
}

// The comparison is exact, with no normalising of the URI, and rows without a record are passed
// over.
std::optional<Gtk::TreeIter> NotebookTreeModel::get_iter_for_notebook(const std::string& uri) const {
    for (const auto& row : children()) {
        NotebookInfoPtr info = row[columns().info];
        if (info && info->uri == uri) return row;
    }
    return std::nullopt;
}

int NotebookTreeModel::append_notebook(const std::string& uri, const std::optional<std::string>& name) {
    require_file_uri(uri);
    NotebookInfoPtr info;
    // A folder whose configuration yields nothing still gets a row, from a record that holds just
    // the URI. A name given by the caller then replaces the one that was read.
    if (auto read = get_notebook_info(FilePath(uri))) info = read;
    else info = std::make_shared<NotebookInfo>(uri);
    if (name) info->name = *name;
    append_row(info);
    write();
    return int(children().size()) - 1;
}

// The default is found by URI rather than by pointer, so it need not be the same object as the
// row's record. No default and a default that has no row both give nullopt.
std::optional<Gtk::TreeIter> NotebookTreeModel::get_iter_for_default() const {
    const auto& current = notebooks_->default_notebook();
    if (!current) return std::nullopt;
    return get_iter_for_notebook(current->uri);
}

void NotebookTreeModel::set_default_from_iter(const Gtk::TreeIter* iter) {
    // Both a null pointer and an iterator that points to no row clear the default. Otherwise the
    // list shares the row's own record.
    if (iter && *iter) {
        NotebookInfoPtr info = (**iter)[columns().info];
        notebooks_->default_notebook() = info;
    } else {
        notebooks_->default_notebook() = nullptr;
    }
    write();
}

void NotebookTreeModel::write() {
    if (filling_) return;
    auto& records = notebooks_->records();
    // The records are rebuilt from scratch, which is how a dragged row gets its new place and an
    // erased one disappears. The default is kept apart from them and is not touched here.
    records.clear();
    for (const auto& row : children()) records.push_back(row[columns().info]);
    notebooks_->write();
}

// ---- NotebookTreeView

NotebookTreeView::NotebookTreeView(Glib::RefPtr<NotebookTreeModel> model)
    : model_(model ? std::move(model) : NotebookTreeModel::create()) {
    set_model(model_);
    get_selection()->set_mode(Gtk::SELECTION_BROWSE);
    set_rules_hint(true);
    set_reorderable(true);
    set_enable_search(true);
    // Typing searches the plain name, since the visible column holds markup whose tags would
    // otherwise be matched.
    set_search_column(NotebookTreeModel::columns().name);

    int width = 16, height = 16;
    Gtk::IconSize::lookup(Gtk::ICON_SIZE_MENU, width, height);
    auto* icon_column = Gtk::make_managed<Gtk::TreeViewColumn>();
    auto* icon_cell = Gtk::make_managed<Gtk::CellRendererPixbuf>();
    icon_column->pack_start(*icon_cell, false);
    icon_column->add_attribute(icon_cell->property_pixbuf(), NotebookTreeModel::columns().pixbuf);
    icon_column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    // Twice the icon width leaves a margin around it: an icon 16 pixels wide gets a column of 32.
    icon_column->set_fixed_width(2 * width);
    append_column(*icon_column);

    auto* text_column = Gtk::make_managed<Gtk::TreeViewColumn>(tr("Notebook"));
    auto* text_cell = Gtk::make_managed<Gtk::CellRendererText>();
    text_cell->property_ellipsize() = Pango::ELLIPSIZE_END;
    text_column->pack_start(*text_cell, true);
    text_column->add_attribute(text_cell->property_markup(), NotebookTreeModel::columns().text);
    text_column->set_expand(true);
    text_column->set_sort_column(NotebookTreeModel::columns().name);
    // Two lines of text, for the name and the location that row_markup() puts below it.
    text_cell->set_fixed_height_from_font(2);
    append_column(*text_column);
}

NotebookInfoPtr NotebookTreeView::get_selected() const {
    // The cast only reaches the non-const selection, from which an iterator can be read; nothing
    // is changed.
    auto iter = const_cast<NotebookTreeView*>(this)->get_selection()->get_selected();
    if (!iter) return nullptr;
    return (*iter)[NotebookTreeModel::columns().info];
}

// ---- Combo boxes

NotebookComboBox::NotebookComboBox(Glib::RefPtr<NotebookTreeModel> model, const std::optional<std::string>& current)
    : model_(model ? std::move(model) : NotebookTreeModel::create()) {
    set_model(model_);
    auto* cell = Gtk::make_managed<Gtk::CellRendererText>();
    pack_start(*cell, true);
    add_attribute(cell->property_text(), NotebookTreeModel::columns().name);
    if (current) set_notebook(*current);
}

void NotebookComboBox::set_default_active() {
    if (auto iter = model_->get_iter_for_default()) set_active(*iter);
    else set_active(-1);
}

void NotebookComboBox::set_notebook(const std::string& uri, bool append) {
    require_file_uri(uri);
    if (auto iter = model_->get_iter_for_notebook(uri)) {
        set_active(*iter);
    } else if (append) {
        // append_notebook() writes the list before the new row becomes active.
        set_active(model_->append_notebook(uri));
    } else {
        set_active(-1);
    }
}

std::optional<std::string> NotebookComboBox::get_notebook() const {
    auto iter = get_active();
    if (!iter) return std::nullopt;
    NotebookInfoPtr info = (*iter)[NotebookTreeModel::columns().info];
    return info ? std::optional(info->uri) : std::nullopt;
}

DefaultNotebookComboBox::DefaultNotebookComboBox(Glib::RefPtr<NotebookTreeModel> model)
    : NotebookComboBox(std::move(model)) {
    // The handler is connected after the stored default has been selected, so showing that default
    // does not count as a choice by the user.
    updating_ = true;
    set_default_active();
    updating_ = false;
    signal_changed().connect([this] { on_changed_default(); });
}

void DefaultNotebookComboBox::on_changed_default() {
    if (updating_) return;
    // The box also reports changes of its rows (a removal); only a change
    // of the default itself is written.
    auto chosen = get_notebook();
    const auto& current = model_->notebooks().default_notebook();
    // Both sides are optional URIs, so "nothing selected" equals "no default" and that case writes
    // nothing either.
    if (chosen == (current ? std::optional(current->uri) : std::nullopt)) return;
    auto iter = get_active();
    model_->set_default_from_iter(iter ? &iter : nullptr);
}

// ---- Creating notebooks

void create_notebook(const NewNotebookSettings& settings) {
    init_notebook(LocalFolder(FilePath(settings.folder)), settings.name, settings.default_page_template,
                  settings.file_format);
}

namespace {
// Turns the typed folder, which may start with "~", into the URI form that append_notebook()
// demands.
std::string folder_uri(const std::string& folder) { return LocalFolder(FilePath(folder)).uri(); }
}  // namespace

// ---- AddNotebookDialog

AddNotebookDialog::AddNotebookDialog(Gtk::Widget* parent)
    : Dialog(parent, tr("Add Notebook"), {.state_name = "AddNotebookDialog"}) {
    add_text(tr("Please select a name and a folder for the notebook."));
    ValueList formats{ValueList{"quenzo-wiki", tr("Quenzo Wiki")}, ValueList{"markdown", tr("Markdown")}};
    ValueList templates;
    for (const auto& [name, file] : list_templates("wiki")) templates.emplace_back(name);
    // Keeps the choice from being empty when no wiki templates are found, and matches the preset
    // value below.
    if (templates.empty()) templates.push_back("Default");
    const std::string name = "Notes";
    add_form({{"name", "string", tr("Name")},
              {"folder", "dir", tr("Folder")},
              {"file_format", "choice", tr("Default file format") + " (" + tr("Experimental") + ")", formats},
              {"default_page_template", "choice", tr("Page template"), templates}},
             {{"name", name}, {"folder", "~/Notebooks/" + name}, {"file_format", "quenzo-wiki"},
              {"default_page_template", "Default"}});
    add_help_text(tr("To create a new notebook you need to select an empty folder.\n"
                     "Of course you can also select an existing quenzo notebook folder.\n"));

    auto* name_entry = dynamic_cast<Gtk::Entry*>(form()->widgets.at("name"));
    auto* folder_entry = dynamic_cast<Gtk::Entry*>(form()->widgets.at("folder"));
    // The flag is read when the signal fires: a change made inside set_text() counts as the
    // program's, any other as the user's. The handlers are connected after add_form() has put in
    // the start values, so those do not count as typed.
    name_entry->signal_changed().connect([this] { on_name_changed(!updating_); });
    folder_entry->signal_changed().connect([this] { on_folder_changed(!updating_); });
    // Must come before on_name_changed(), which builds the folder from it. The start folder
    // "~/Notebooks/Notes" gives "~/Notebooks".
    folder_parent_ = parent_part(text("folder"));
    on_name_changed(false);
    on_folder_changed(false);
}

std::string AddNotebookDialog::text(const std::string& input) const {
    return static_cast<const InputEntry*>(form()->widgets.at(input))->get_text();
}

// The other entry's handler runs inside this call and sees the flag. Writing to the widget
// directly would mark the field as set by the user and stop it from following.
void AddNotebookDialog::set_text(const std::string& input, const std::string& value) {
    updating_ = true;
    static_cast<InputEntry*>(form()->widgets.at(input))->set_text(value);
    updating_ = false;
}

// Once the user has edited the folder, the name no longer moves it. Until then, typing "Work" with
// the parent "~/Notebooks" gives "~/Notebooks/Work".
void AddNotebookDialog::on_name_changed(bool by_user) {
    if (by_user) name_set_ = true;
    if (folder_set_) return;
    // The parent is the start folder's, not that of the text shown now:
    // with an empty name that text ends in the parent itself, and each
    // emptied name took one more level away.
    const std::string name = text("name");
    // With no parent the name stands alone, as a leading "/" would place the notebook under the
    // root.
    set_text("folder", folder_parent_.empty() ? name : folder_parent_ + "/" + name);
}

void AddNotebookDialog::on_folder_changed(bool by_user) {
    if (by_user) folder_set_ = true;
    std::string folder = text("folder");
    if (!folder.empty()) {
        try {
            // If the folder already holds a notebook, its own name goes into the name entry, even
            // over one the user typed. This runs on each change of the text, so half-typed paths
            // that FilePath rejects are expected and merely logged.
            if (auto info = get_notebook_info(FilePath(folder)); info && info->name) {
                set_text("name", *info->name);
                return;
            }
        } catch (const std::exception& e) {
            chooser_log.debug("Not a notebook folder: %s (%s)", folder, e.what());
        }
    }
    // Typing the folder "/home/me/Work" fills in "Work", as long as the user has not edited the
    // name.
    if (!name_set_) set_text("name", last_part(folder));
}

bool AddNotebookDialog::do_response_ok() {
    NewNotebookSettings settings{text("name"), text("folder"), form()->get("default_page_template").to_string(),
                                 form()->get("file_format").to_string()};
    if (settings.name.empty()) return false;
    // Refused here, where the user can mend it: a relative folder would be
    // taken relative to wherever the program was started, and failed later
    // with no dialog to show it in.
    if (strip(settings.folder).empty()) throw Error(tr("Please choose a folder for the notebook"));
    // The path is built only for its check; the settings keep the folder as typed.
    try {
        (void)FilePath(settings.folder);
    } catch (const std::invalid_argument&) {
        throw Error(tr("Please choose a full folder path"),
                    format(tr("\"%s\" is not a full path: it should start with \"/\" or \"~\"."), settings.folder));
    }
    result = settings;
    return true;
}

std::optional<NewNotebookSettings> AddNotebookDialog::run_for_settings() {
    std::any value = run();
    // The pointer form of any_cast gives null for an empty value, as after a cancel, where the
    // reference form would throw. The type must be exactly the one do_response_ok() stored.
    if (auto* settings = std::any_cast<NewNotebookSettings>(&value)) return *settings;
    return std::nullopt;
}

// ---- NotebookDialog

NotebookDialog::NotebookDialog(Gtk::Widget* parent, Callback callback, std::shared_ptr<NotebookInfoList> notebooks)
    : Dialog(parent, tr("Open Notebook"),
             {.state_name = "NotebookDialog", .help = ":Help:Notebooks", .defaultwindowsize = {500, 400}}),
      model_(NotebookTreeModel::create(std::move(notebooks))),
      treeview_(model_),
      combobox_(model_),
      callback_(std::move(callback)) {
    if (auto banner = data_file("globe_banner_small.png")) {
        auto* image = Gtk::make_managed<Gtk::Image>(banner->path());
        image->set_halign(Gtk::ALIGN_START);
        vbox().pack_start(*image, false, false);
    }

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    vbox().pack_start(*row, true, true);
    auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    scrolled->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scrolled->set_shadow_type(Gtk::SHADOW_IN);
    scrolled->add(treeview_);
    row->pack_start(*scrolled, true, true);
    treeview_.signal_row_activated().connect([this](const Gtk::TreePath&, Gtk::TreeViewColumn*) { response_ok(); });

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    row->pack_start(*buttons, false, false);
    auto add_button = [&](const std::string& label, void (NotebookDialog::*handler)()) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        auto* text = Gtk::make_managed<Gtk::Label>(label, true);
        text->set_xalign(0);
        button->add(*text);
        // Exceptions are caught here because they must not unwind through GTK's C signal code.
        // Errors from creating a notebook are thus reported and the dialog stays usable.
        button->signal_clicked().connect([this, handler] {
            try {
                (this->*handler)();
            } catch (...) {
                exception_handler("Exception in notebook dialog");
            }
        });
        buttons->pack_start(*button, false, false);
    };
    add_button(tr("_Add"), &NotebookDialog::do_add_notebook);
    add_button(tr("_Remove"), &NotebookDialog::do_remove_notebook);

    auto* default_row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    vbox().pack_start(*default_row, false, false);
    default_row->pack_start(*Gtk::make_managed<Gtk::Label>(tr("Default notebook") + ": "), false, false);
    combobox_.set_valign(Gtk::ALIGN_CENTER);
    default_row->pack_start(combobox_, false, false);
    auto* clear = Gtk::make_managed<Gtk::Button>();
    clear->add(*Gtk::make_managed<Gtk::Image>("edit-clear", Gtk::ICON_SIZE_MENU));
    clear->set_tooltip_text(tr("Clear"));
    clear->set_valign(Gtk::ALIGN_CENTER);
    clear->set_relief(Gtk::RELIEF_NONE);
    // Clearing sets the box to no row; its change handler then clears the default in the list and
    // writes it.
    clear->signal_clicked().connect([this] { do_clear_default(); });
    default_row->pack_start(*clear, false, false);

    show_all();
    treeview_.grab_focus();
}

void NotebookDialog::do_add_notebook() {
    AddNotebookDialog dialog(this);
    auto settings = dialog.run_for_settings();
    if (!settings) return;
    // Creation comes first: if it throws, no row is added, and once it succeeds append_notebook()
    // can read the new configuration.
    create_notebook(*settings);
    int position = model_->append_notebook(folder_uri(settings->folder), settings->name);
    treeview_.get_selection()->select(Gtk::TreePath(std::to_string(position)));
}

void NotebookDialog::do_remove_notebook() {
    // Erases the row alone; the notebook's folder stays on disk.
    if (auto iter = treeview_.get_selection()->get_selected()) model_->erase(iter);
}

bool NotebookDialog::do_response_ok() {
    // Reordering and removals are kept now.
    model_->write();
    NotebookInfoPtr info = treeview_.get_selected();
    // With no row selected, for example after the last was removed, the rows have already been
    // saved but OK is not accepted.
    if (!info) return false;
    // A copy, so the result does not depend on the model, which goes away with the dialog.
    result = NotebookInfo(*info);
    if (callback_) callback_(*info);
    return true;
}

// ---- prompt_notebook

std::optional<NotebookInfo> prompt_notebook() {
    auto notebooks = std::make_shared<NotebookInfoList>(get_notebook_list());
    if (notebooks->empty()) {
        AddNotebookDialog dialog(nullptr);
        auto settings = dialog.run_for_settings();
        if (!settings) return std::nullopt;
        create_notebook(*settings);
        std::string uri = folder_uri(settings->folder);
        // No model exists on this path, so the record is added to the list and saved directly.
        notebooks->append(std::make_shared<NotebookInfo>(uri, settings->name));
        notebooks->write();
        return NotebookInfo(uri, settings->name);
    }
    // The list loaded above is handed over, which saves the model from reading it again.
    NotebookDialog dialog(nullptr, {}, notebooks);
    std::any value = dialog.run();
    if (auto* info = std::any_cast<NotebookInfo>(&value)) return *info;
    return std::nullopt;
}

}  // namespace quenzo::gui
