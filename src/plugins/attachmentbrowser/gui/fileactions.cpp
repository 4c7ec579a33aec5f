/*
 * Asks the user and then trashes or renames a single file, and supplies a generic icon for files.
 * Deleting and renaming go the same way: existing_local_file() makes sure a file is there,
 * check_name_inside() refuses names that lead out of the notebook, a dialog asks, and only then is
 * the disk touched. FileRenameDialog itself moves nothing: it checks the name on every edit and
 * again on OK, and leaves the target in new_file() for rename_file() to use.
 */
#include "plugins/attachmentbrowser/gui/fileactions.h"

#include <gtkmm/box.h>

#include <filesystem>
#include <stdexcept>

#include "base/i18n.h"
#include "base/strings.h"
#include "gui/icons.h"
#include "gui/messagedialogs.h"
#include "newfs/errors.h"
#include "newfs/trash.h"

namespace quenzo::gui {

namespace {

// The existing regular file at the path, else FileNotFoundError.
std::shared_ptr<LocalFile> existing_local_file(const FilePath& path) {
    // What is found may also be a folder; the cast then gives null, so a folder is reported as not
    // found just like a missing file.
    FSObjectPtr object = localFileOrFolder(path);
    auto file = std::dynamic_pointer_cast<LocalFile>(object);
    if (!file) throw FileNotFoundError(path);
    return file;
}

// Looks at the path itself without following a link, so a link whose target is gone still counts
// as a taken name. A path that cannot be examined gives false instead of an exception.
bool anything_at(const FilePath& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path.path(), error));
}

}  // namespace

void delete_file(Gtk::Widget* widget, const FilePath& path) {
    auto file = existing_local_file(path);
    // A file that a link of the notebook leads to elsewhere is refused
    // before the user is asked, not after the yes.
    file->check_name_inside();
    QuestionDialog question(widget, format(tr("Are you sure you want to delete the file '%s'?"), file->basename()), {},
                            tr("Delete file"));
    if (question.run()) TrashHelper().trash(*file);
}

void rename_file(Gtk::Widget* widget, const FilePath& path) {
    auto file = existing_local_file(path);
    file->check_name_inside();
    FileRenameDialog dialog(widget, *file);
    if (dialog.run().has_value()) file->moveto(*dialog.new_file());
}

Glib::RefPtr<Gdk::Pixbuf> render_file_icon(Gtk::Widget&, int size) {
    Glib::RefPtr<Gdk::Pixbuf> icon = render_stock_icon("gtk-file", size == 16 ? Gtk::ICON_SIZE_MENU : Gtk::ICON_SIZE_DND);
    // Only ever scales down: an icon smaller than asked for is returned as it is, and so is a null
    // one.
    if (icon && (icon->get_width() > size || icon->get_height() > size))
        icon = icon->scale_simple(size, size, Gdk::INTERP_BILINEAR);
    return icon;
}

FileRenameDialog::FileRenameDialog(Gtk::Widget* parent, const LocalFile& file)
    : Dialog(parent, tr("Rename file"),
             {.state_name = "FileRenameDialog", .use_default_button = true, .defaultwindowsize = {380, 100}}),
      old_file_(std::static_pointer_cast<LocalFile>(file.clone())),
      new_file_(old_file_) {
    set_modal(true);
    entry_.set_text(file.basename());
    vbox().pack_start(entry_, false, false);
    // Keeps the show_all() below from showing the label while it has no message.
    error_label_.set_no_show_all(true);
    vbox().pack_start(error_label_, false, false);
    set_response_sensitive(Gtk::RESPONSE_OK, false);
    // Connected after the entry has its first text: the current name is taken by the file itself,
    // so checking it would open the dialog with an error.
    entry_.signal_changed().connect([this] { on_entry_changed(); });
    show_all();
}

bool FileRenameDialog::ok_sensitive() {
    Gtk::Widget* ok = get_widget_for_response(Gtk::RESPONSE_OK);
    return ok && ok->get_sensitive();
}

std::string FileRenameDialog::check_name(const std::string& name) const {
    if (name.empty()) return tr("File name should not be blank.");
    const FilePath folder = *old_file_->parent();
    std::optional<FilePath> target;
    try {
        target = folder.get_abspath(name);
    } catch (const std::invalid_argument&) {
        // Not a path at all: no file can have that name here.
    }
    // Both tests are needed: "sub/a.txt" lies inside the folder but is not a plain name, while a
    // name that could not be made into a path leaves target empty and so counts as outside.
    const bool inside = target && target->ischild(folder);
    if (inside && anything_at(*target)) return tr("A file with that name already exists.");
    const bool plain = name.find('/') == std::string::npos && name != ".." && !name.starts_with("../");
    if (!plain || !inside) return tr("File name should not contain path declaration.");
    return {};
}

void FileRenameDialog::on_entry_changed() {
    std::string message = check_name(entry_.get_text());
    if (message.empty()) {
        error_label_.hide();
    } else {
        error_label_.set_text(message);
        error_label_.show();
    }
    set_response_sensitive(Gtk::RESPONSE_OK, message.empty());
}

bool FileRenameDialog::do_response_ok() {
    const std::string name = entry_.get_text();
    // Enter may press OK while it is insensitive: the name is checked again.
    if (!check_name(name).empty()) return false;
    new_file_ = std::make_shared<LocalFile>(old_file_->parent()->get_childpath(name));
    result = new_file_->path();
    return true;
}

}  // namespace quenzo::gui
