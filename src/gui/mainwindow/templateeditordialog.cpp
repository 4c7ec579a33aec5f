/*
 * Lists the templates of all categories in a tree and lets the user view, copy, edit or remove the
 * selected one. A template row carries two paths, the place of the user's copy and the file that
 * serves by default, and the handlers choose between them by testing whether the user's copy is on
 * disk. Selection changes drive the button states. The handlers run inside guarded(), which turns
 * an exception into a log line, and those that change files finish with refresh(), which rebuilds
 * the whole list from disk.
 */
#include "gui/mainwindow/templateeditordialog.h"

#include <gtkmm/label.h>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "config/basedirs.h"
#include "gui/open.h"
#include "newfs/errors.h"
#include "newfs/local.h"
#include "newfs/trash.h"
#include "templates/lookup.h"

namespace quenzo::gui {

namespace {

const Logger template_editor_log("quenzo.gui.templateeditor");

constexpr const char* MORE_TEMPLATES_URL = "https://quenzo.org/templates";

// Tree cells hold plain strings, so a file column that was left unset reads as empty; this turns
// it back into nullopt.
std::optional<FilePath> path_of(const Glib::ustring& text) {
    if (text.empty()) return std::nullopt;
    return FilePath(text.raw());
}

// False for nullopt as well as for a missing file, so callers need no separate test for a path
// before asking.
bool exists(const std::optional<FilePath>& path) { return path && LocalFile(path->path()).exists(); }

// The first data folder that has the file: the user's copy comes first.
std::optional<FilePath> default_file(const std::string& category, const std::string& file_name) {
    for (const FolderPtr& data : template_data_dirs()) {
        LocalFile file(data->path() + "/templates/" + category + "/" + file_name);
        if (file.exists()) return FilePath(file.path());
    }
    // Leaves the row's default_file cell unset, which get_selected() reports as nullopt.
    return std::nullopt;
}

void copy_file(const FilePath& source, const FilePath& target) { LocalFile(source.path()).copyto(LocalFile(target.path())); }

}  // namespace

// ---- List ----------------------------------------------------------------------

TemplateListView::TemplateListView() : store_(Gtk::TreeStore::create(columns_)) {
    // The store was created from columns_ in the initializer list, so columns_ has to stay
    // declared before store_ in the class.
    set_model(store_);
    set_headers_visible(false);
    append_column("", columns_.text);
}

// Only composes the path; nothing is created here. The rows' user files and the Browse button both
// start from it, so they agree on the place.
FilePath TemplateListView::user_templates_folder() {
    const std::vector<std::string> names{std::string(kProductFolder), "templates"};
    return FilePath(basedirs()->XDG_DATA_HOME->path()).get_childpath(names);
}

// Empties the store first, so iterators, tree paths and the selection taken before the call no
// longer hold afterwards.
void TemplateListView::refresh() {
    store_->clear();
    const FilePath user_folder = user_templates_folder();
    for (const std::string& category : list_template_categories()) {
        Gtk::TreeRow category_row = *store_->append();
        category_row[columns_.text] = category;
        for (const auto& [name, file_name] : list_templates(category)) {
            Gtk::TreeRow row = *store_->append(category_row.children());
            row[columns_.text] = name;
            // Stored whether or not the file exists, because on_edit() needs to know where to
            // create it. Category "html" with file "Default.html" gives "html/Default.html" below
            // the user's templates folder.
            row[columns_.user_file] = user_folder.get_childpath(category + "/" + file_name).path();
            if (auto file = default_file(category, file_name)) row[columns_.default_file] = file->path();
        }
    }
    // Rows appended to an emptied store start collapsed, so the templates would be hidden below
    // their categories without this.
    expand_all();
}

// Depth 0 is a category row and depth 1 a template. A template row has its user file set, so
// callers test the first half of the pair to learn whether a template is selected.
std::pair<std::optional<FilePath>, std::optional<FilePath>> TemplateListView::get_selected() {
    Gtk::TreeIter iter = get_selection()->get_selected();
    if (!iter || !store_->iter_depth(iter)) return {std::nullopt, std::nullopt};
    return {path_of((*iter)[columns_.user_file]), path_of((*iter)[columns_.default_file])};
}

// The path is a position in the current store: one taken from find() is good until the next
// refresh().
void TemplateListView::select(const Gtk::TreePath& path) {
    get_selection()->select(path);
    scroll_to_row(path);
}

// Compares the name shown in the list, not the file name with its extension; the first match wins.
Gtk::TreePath TemplateListView::find(const std::string& category, const std::string& name) {
    for (const Gtk::TreeRow& category_row : store_->children()) {
        if (category_row[columns_.text] != category) continue;
        for (const Gtk::TreeRow& row : category_row.children())
            if (row[columns_.text] == name) return store_->get_path(row);
    }
    return {};
}

// ---- Name prompt ------------------------------------------------------------------

PromptNameDialog::PromptNameDialog(Gtk::Widget* parent)
    : Dialog(parent, tr("Copy Template"), {.state_name = "PromptNameDialog"}) {
    // The key "name" is the one do_response_ok() reads the input by; the two must stay equal.
    add_form({{"name", "string", tr("Name")}});
}

std::optional<std::string> PromptNameDialog::run() {
    Dialog::run();
    // The pointer form of any_cast gives null instead of throwing when result holds no string,
    // that is, when do_response_ok() has not stored one.
    if (auto* name = std::any_cast<std::string>(&result)) return *name;
    return std::nullopt;
}

// A null input counts as an empty name. An empty name returns false before result is touched, so
// run() cannot hand out an empty string.
bool PromptNameDialog::do_response_ok() {
    const std::string name = get_input("name").is_null() ? std::string() : get_input("name").to_string();
    if (name.empty()) return false;
    result = name;
    return true;
}

// ---- Dialog -------------------------------------------------------------------------

TemplateEditorDialog::TemplateEditorDialog(Gtk::Widget* parent)
    : Dialog(parent, tr("Templates"),
             {.state_name = "TemplateEditorDialog",
              .buttons = Gtk::BUTTONS_CLOSE,
              .help = "Help:Templates",
              .defaultwindowsize = {400, 450}}),
      view_button_(tr("_View"), true),
      copy_button_(tr("_Copy"), true),
      edit_button_(tr("_Edit"), true),
      remove_button_(tr("_Remove"), true),
      browse_button_(tr("Browse")),
      more_templates_(MORE_TEMPLATES_URL, tr("Get more templates online")) {
    add_text("<b>" + tr("Templates") + "</b>");

    auto* hbox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    hbox->pack_start(*ScrolledWindow(view_), true, true);
    auto* buttons = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 5));
    // The first entry spells out std::pair to give the list its element type; the braces after it
    // convert to that type. The handlers can share one loop because they have the same signature.
    for (auto [button, handler] : {std::pair{&view_button_, &TemplateEditorDialog::on_view},
                                   {&copy_button_, &TemplateEditorDialog::on_copy},
                                   {&edit_button_, &TemplateEditorDialog::on_edit},
                                   {&remove_button_, &TemplateEditorDialog::on_remove_clicked}}) {
        // A button made from text keeps it in a child label, centred by default; aligning the
        // label lines the texts up at the left of the column.
        if (auto* label = dynamic_cast<Gtk::Label*>(button->get_child())) {
            label->set_xalign(0);
            label->set_halign(Gtk::ALIGN_START);
        }
        button->signal_clicked().connect(sigc::mem_fun(*this, handler));
        buttons->pack_start(*button, false, false);
    }
    hbox->pack_start(*buttons, false, false);
    vbox().pack_start(*hbox, true, true);

    more_templates_.set_halign(Gtk::ALIGN_START);
    vbox().pack_start(more_templates_, false, false);

    browse_button_.signal_clicked().connect(sigc::mem_fun(*this, &TemplateEditorDialog::on_browse));
    add_extra_button(browse_button_, true);

    view_.get_selection()->signal_changed().connect(sigc::mem_fun(*this, &TemplateEditorDialog::update_buttons));
    view_.refresh();
    // Sets the first button state outright, whether or not filling the list emitted a selection
    // change.
    update_buttons();
}

void TemplateEditorDialog::update_buttons() {
    const auto [user_file, default_file] = view_.get_selected();
    const bool is_template = user_file.has_value();
    for (Gtk::Button* button : {&view_button_, &copy_button_, &edit_button_, &remove_button_})
        button->set_sensitive(is_template);
    // Remove needs more than a template row: without a user's copy on disk there is only the
    // shipped file, which is left alone.
    if (is_template && !exists(user_file)) remove_button_.set_sensitive(false);
}

template <class F>
void TemplateEditorDialog::guarded(const char* what, F&& work) {
    // The handlers are called from GTK signals, so the catch-all keeps exceptions from travelling
    // out into the main loop. Work after the throwing step, such as the refresh, is skipped.
    try {
        work();
    } catch (...) {
        template_editor_log.error("%s failed: %s", what, describe_failure(std::current_exception()));
    }
}

void TemplateEditorDialog::on_view() {
    guarded("View template", [this] {
        const auto [user_file, default_file] = view_.get_selected();
        if (!user_file) return;
        // The user's copy wins over the default file; when neither is there, nothing is opened.
        const std::optional<FilePath> file = exists(user_file) ? user_file : default_file;
        if (file) open_file(this, *file);
    });
}

void TemplateEditorDialog::on_copy() {
    guarded("Copy template", [this] {
        const auto [user_file, default_file] = view_.get_selected();
        if (!user_file) return;
        const std::optional<FilePath> source = exists(user_file) ? user_file : default_file;
        if (!source) return;
        // The prompt comes before any file is touched, so cancelling leaves the disk as it was.
        const std::optional<std::string> name = PromptNameDialog(this).run();
        if (!name) return;
        // The copy keeps the template's type, in the user's folder of its category.
        const std::string& file_name = user_file->basename();
        // The extension starts at the last dot: "Default.html" has it at 7 and gives ".html",
        // "a.tar.gz" gives ".gz", and a name without a dot gives none.
        const auto dot = file_name.rfind('.');
        const std::string extension = dot == std::string::npos ? std::string() : file_name.substr(dot);
        // Built from the user path even when the source is a shipped file. Copying "Default.html"
        // as "Report" writes "Report.html" to the user's folder.
        const FilePath target = user_file->parent()->get_childpath(*name + extension);
        copy_file(*source, target);
        view_.refresh();
    });
}

void TemplateEditorDialog::on_edit() {
    guarded("Edit template", [this] {
        const auto [user_file, default_file] = view_.get_selected();
        if (!user_file) return;
        // Copies only while the user has no file yet; without the exists() test each edit would
        // start over from the default file.
        if (!exists(user_file) && default_file) copy_file(*default_file, *user_file);
        edit_file(this, *user_file, true);
        view_.refresh();
    });
}

void TemplateEditorDialog::on_remove_clicked() {
    guarded("Remove template", [this] {
        const auto [user_file, default_file] = view_.get_selected();
        // Asked again because the file may have gone since the buttons were last updated; a
        // category row ends here too.
        if (!exists(user_file)) return;
        LocalFile file(user_file->path());
        // Only a missing trash facility leads to deletion for good. Other trash failures go on to
        // guarded() without reaching remove().
        try {
            TrashHelper().trash(file);
        } catch (const TrashNotSupportedError&) {
            file.remove();
        }
        // Looks the default file up again, so the row no longer points at the removed copy.
        view_.refresh();
    });
}

void TemplateEditorDialog::on_browse() {
    guarded("Browse templates", [this] { open_folder_prompt_create(this, TemplateListView::user_templates_folder()); });
}

}  // namespace quenzo::gui
