/*
 * Puts the toolkit's file chooser inside a Dialog and turns what is selected there into file and
 * folder objects. Pressing OK and activating a file in the chooser both end in do_response_ok(),
 * which stores the selection in `result` or keeps the dialog open. Moving the selection refreshes
 * a small image preview beside the list. The last folder travels between runs through the dialog's
 * uistate(), but only when load_last_folder() and save_last_folder() are called; the constructor
 * calls neither.
 */
#include "gui/filedialog.h"

#include <gdkmm/pixbuf.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "config/definitions.h"
#include "gui/messagedialogs.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "notebook/page.h"
#include "notebook/path.h"

namespace quenzo::gui {

namespace {

const Logger filedialog_log("quenzo.gui.filedialog");

// Longest side of a preview, in pixels.
constexpr int PREVIEW_SIZE = 128;

// Fills in what the caller left open before Dialog sees the options. A state_name still at its
// default becomes "FileDialog", so file dialogs do not share a section with plain ones; the
// default size is replaced even if the caller set one.
DialogOptions file_dialog_options(DialogOptions options, Gtk::FileChooserAction action) {
    if (options.state_name == DialogOptions{}.state_name) options.state_name = "FileDialog";
    options.defaultwindowsize = {500, 400};
    // Enter in the chooser's location field presses the default button.
    options.use_default_button = true;
    // The folder actions get no label here and keep the standard "_OK".
    if (!options.button) {
        if (action == Gtk::FILE_CHOOSER_ACTION_OPEN) options.button = tr("_Open");
        else if (action == Gtk::FILE_CHOOSER_ACTION_SAVE) options.button = tr("_Save");
    }
    return options;
}

}  // namespace

FileDialog::FileDialog(Gtk::Widget* parent, const std::string& title, Gtk::FileChooserAction action,
                       DialogOptions options, bool multiple)
    : Dialog(parent, title, file_dialog_options(std::move(options), action)), action_(action), filechooser_(action) {
    // overwrite_confirmed() reads this flag back and asks the question itself, so switching it off
    // on the chooser also silences that question.
    filechooser_.set_do_overwrite_confirmation(true);
    filechooser_.set_select_multiple(multiple);
    filechooser_.signal_file_activated().connect([this] { response_ok(); });
    filechooser_.set_preview_widget(preview_widget_);
    filechooser_.signal_update_preview().connect([this] { update_preview(); });
    vbox().pack_start(filechooser_, true, true);
}

void FileDialog::update_preview() { preview_file(filechooser_.get_preview_filename()); }

// Every failure, the two thrown here included, lands in the one handler that hides the preview, so
// a bad file never disturbs the dialog.
void FileDialog::preview_file(const std::string& filename) {
    try {
        if (filename.empty()) throw std::runtime_error("no file");
        int width = 0, height = 0;
        // Only the header is read here.
        if (!gdk_pixbuf_get_file_info(filename.c_str(), &width, &height)) throw std::runtime_error("not an image");
        // The scaling overload would also enlarge, so small images are loaded as they are: 64x32
        // stays 64x32, while 512x256 becomes 128x64.
        const Glib::RefPtr<Gdk::Pixbuf> pixbuf =
            width <= PREVIEW_SIZE && height <= PREVIEW_SIZE
                ? Gdk::Pixbuf::create_from_file(filename)
                : Gdk::Pixbuf::create_from_file(filename, PREVIEW_SIZE, PREVIEW_SIZE, true);
        preview_widget_.set(pixbuf);
        filechooser_.set_preview_widget_active(true);
    } catch (...) {
        // Folders, other files and unreadable images just show no preview.
        filechooser_.set_preview_widget_active(false);
    }
}

void FileDialog::set_current_dir(const Folder& folder) {
    if (!filechooser_.set_current_folder_uri(folder.uri()))
        throw std::logic_error(format("Could not set folder: %s", folder.uri()));
}

// A null or empty value leaves the chooser where it is. Unlike set_current_dir(), a folder that
// cannot be set is only logged, since a remembered folder may well have been removed since.
void FileDialog::load_last_folder() {
    uistate().define("last_folder_uri", std::make_shared<String>(Value(), true));
    const Value uri = uistate()["last_folder_uri"];
    if (uri.is_null() || uri.as_string().empty()) return;
    bool gone = false;
    try {
        gone = !LocalFolder(uri.as_string()).exists();
    } catch (const std::exception&) {
        // Not a local folder: the chooser decides.
    }
    // The chooser finds a missing folder only later, while loading it.
    if (gone || !filechooser_.set_current_folder_uri(uri.as_string()))
        filedialog_log.warning("Could not set current folder to: %s", uri.as_string());
}

// Defines the key again so that it works without load_last_folder() before it. With no current
// folder a null is stored, which the next load skips.
void FileDialog::save_last_folder() {
    uistate().define("last_folder_uri", std::make_shared<String>(Value(), true));
    const std::string uri = filechooser_.get_current_folder_uri();
    uistate().set("last_folder_uri", uri.empty() ? Value() : Value(uri));
}

// Offers the notebook's folder and, with a path, the folder that holds the page's source file.
void FileDialog::add_shortcut(Notebook& notebook, const Path* path) {
    std::vector<std::string> uris{notebook.folder()->uri()};
    if (path) {
        if (FilePtr file = notebook.get_page(*path)->source_file()) uris.push_back(file->parent()->uri());
    }
    std::vector<Glib::ustring> present = filechooser_.list_shortcut_folder_uris();
    for (const std::string& uri : uris) {
        // This toolkit version takes a shortcut twice; the side bar would
        // show it twice.
        if (std::find(present.begin(), present.end(), uri) != present.end()) continue;
        // Recorded at once because both entries can be the same folder, as for a page whose file
        // lies directly in the notebook's folder.
        present.push_back(uri);
        try {
            filechooser_.add_shortcut_folder_uri(uri);
        } catch (const Glib::Error&) {
            // Already a shortcut, most likely.
        }
    }
}

void FileDialog::set_file(const FSObjectBase& file) {
    if (!filechooser_.set_uri(file.uri())) throw std::logic_error(format("Could not set file: %s", file.uri()));
}

// With multiple selection the single getters would return one file and silently drop the others,
// so they refuse; `what` names the method to call instead.
void FileDialog::check_single(const char* what) const {
    if (filechooser_.get_select_multiple())
        throw std::logic_error(format("Multiple files selected, use %s() instead", what));
}

// Null when nothing is selected or the selection has no local path.
FilePtr FileDialog::get_file() const {
    check_single("get_files");
    const std::string name = filechooser_.get_filename();
    return name.empty() ? nullptr : std::make_shared<LocalFile>(name);
}

FolderPtr FileDialog::get_dir() const {
    check_single("get_files");
    const std::string name = filechooser_.get_filename();
    return name.empty() ? nullptr : std::make_shared<LocalFolder>(name);
}

std::vector<FilePtr> FileDialog::get_files() const {
    std::vector<FilePtr> files;
    for (const std::string& name : filechooser_.get_filenames()) files.push_back(std::make_shared<LocalFile>(name));
    return files;
}

// The first filter brings "All Files" in ahead of it, so the user can always widen the list. The
// filter added last is the one in effect.
Glib::RefPtr<Gtk::FileFilter> FileDialog::select_new_filter(const Glib::RefPtr<Gtk::FileFilter>& filter) {
    if (filechooser_.list_filters().empty()) {
        auto all = Gtk::FileFilter::create();
        all->set_name(tr("All Files"));
        all->add_pattern("*");
        filechooser_.add_filter(all);
    }
    filechooser_.add_filter(filter);
    filechooser_.set_filter(filter);
    return filter;
}

Glib::RefPtr<Gtk::FileFilter> FileDialog::add_filter(const std::string& name, const std::string& pattern) {
    auto filter = Gtk::FileFilter::create();
    filter->set_name(name);
    filter->add_pattern(pattern);
    return select_new_filter(filter);
}

// A file passes if either rule matches, so image types that the pixbuf loaders cannot read are
// listed too, just without a preview.
Glib::RefPtr<Gtk::FileFilter> FileDialog::add_filter_images() {
    auto filter = Gtk::FileFilter::create();
    filter->set_name(tr("Images"));
    filter->add_pixbuf_formats();
    filter->add_mime_type("image/*");
    return select_new_filter(filter);
}

// The type held in `result` depends on the mode: FolderPtr for the folder actions, a vector of
// FilePtr with multiple selection, else FilePtr. result_as() must ask for exactly that type, or it
// yields an empty value.
bool FileDialog::do_response_ok() {
    if (action_ == Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER || action_ == Gtk::FILE_CHOOSER_ACTION_CREATE_FOLDER) {
        FolderPtr folder = get_dir();
        result = folder;
        return folder != nullptr;
    }
    if (filechooser_.get_select_multiple()) {
        std::vector<FilePtr> files = get_files();
        const bool chosen = !files.empty();
        result = std::move(files);
        return chosen;
    }
    FilePtr file = get_file();
    // A folder typed in the location field is opened, as the toolkit's own
    // file dialogs do, rather than taken for the file.
    if (file && std::filesystem::is_directory(file->path())) {
        filechooser_.set_current_folder(file->path());
        return false;
    }
    // Declining to replace keeps the dialog open with `result` untouched, so another name can be
    // chosen.
    if (file && !overwrite_confirmed(*file)) return false;
    result = file;
    return file != nullptr;
}

// True means go ahead: without asking when not saving, when the chooser's flag is off or when the
// file does not exist yet, else as the user answers.
bool FileDialog::overwrite_confirmed(const File& file) {
    if (action_ != Gtk::FILE_CHOOSER_ACTION_SAVE || !filechooser_.get_do_overwrite_confirmation() || !file.exists())
        return true;
    const FolderPtr folder = file.parent();
    return QuestionDialog(this,
                          format(tr("A file named \"%s\" already exists. Do you want to replace it?"), file.basename()),
                          format(tr("The file already exists in \"%s\". Replacing it will overwrite its contents."),
                                 folder ? folder->path() : file.path()),
                          tr("Replace File"))
        .run();
}

}  // namespace quenzo::gui
