#include "gui/pageview/attachfiledialog.h"

#include <glibmm/main.h>

#include <stdexcept>

#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "gui/inputentry.h"
#include "gui/open.h"
#include <glibmm/markup.h>
#include "newfs/local.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"

namespace quenzo::gui {

namespace {

const Logger attach_log("quenzo.gui.pageview.attachfile");

// Where the name before the extension ends: the last dot, unless that dot
// leads the name (".bashrc" has no extension to keep).
long name_end_before_extension(const Glib::ustring& name) {
    const auto dot = name.rfind('.');
    if (dot == Glib::ustring::npos || dot == 0) return long(name.size());
    return long(dot);
}

}  // namespace

void replace_file_by_copy(const File& source, const File& target) {
    const FolderPtr folder = target.parent();
    // A hidden name, so that the attachment list does not show it for the
    // moment it exists.
    const FilePtr side = folder->new_file(target.basename() + std::string(AtomicWriteContext::SIDE_FILE_SUFFIX));
    try {
        source.copyto(*side);
    } catch (...) {
        if (side->exists()) side->remove(false);
        throw;
    }
    if (fs_isinstance<LocalFSObjectBase>(target) && fs_isinstance<LocalFSObjectBase>(*side)) {
        // One rename: the old file is there until the new one takes its place.
        try {
            replace_file(*side, target);
        } catch (...) {
            side->remove(false);
            throw;
        }
        target.report_changed(target);
        return;
    }
    // Other stores have no replacing rename: the old file steps aside and
    // comes back when the new one cannot take its place.
    FSObjectPtr old;
    try {
        old = set_aside(target, "~");
    } catch (...) {
        side->remove(false);
        throw;
    }
    try {
        side->moveto(target);
    } catch (...) {
        old->moveto(target);
        side->remove(false);
        throw;
    }
    old->remove(false);
}

FilePtr attach_file(Gtk::Widget* widget, Notebook& notebook, const Path& path, const FilePtr& file) {
    const auto folder = notebook.get_attachments_dir(path);
    FilePtr dest = folder->file(file->basename());
    if (dest->isequal(*file)) return file;
    notebook.check_write_target(*dest);
    if (dest->exists()) {
        dest = PromptExistingFileDialog(widget, dest).run_file();
        if (!dest) return nullptr;
        if (dest->exists()) {
            replace_file_by_copy(*file, *dest);
            return dest;
        }
    }
    file->copyto(*dest);
    return dest;
}

PromptExistingFileDialog::PromptExistingFileDialog(Gtk::Widget* parent, FilePtr file)
    : Dialog(parent, tr("File Exists"), {.state_name = "PromptExistingFileDialog", .buttons = Gtk::BUTTONS_NONE}),
      folder_(file->parent()),
      old_file_(std::move(file)) {
    auto* browse_button = Gtk::manage(new Gtk::Button(tr("_Browse"), true));
    browse_button->signal_clicked().connect([this] { response(RESPONSE_BROWSE); });
    action_area().pack_start(*browse_button, false, true);
    action_area().set_child_secondary(*browse_button, true);
    add_button(tr("Overwrite"), RESPONSE_OVERWRITE);
    add_button(tr("_Cancel"), Gtk::RESPONSE_CANCEL);
    add_button(tr("_OK"), Gtk::RESPONSE_OK);
    no_ok_action_ = false;

    const std::string name_markup = "<b>\"" + Glib::Markup::escape_text(old_file_->basename()) + "\"</b>";
    add_help_text(format(tr("A file with the name %s already exists."), name_markup) + "\n" +
                  tr("You can use another name or overwrite the existing file."));

    const std::string proposed = folder_->new_file(old_file_->basename())->basename();
    InputForm& form = add_form({{"name", "string", tr("Filename"),
                                 InputCheck([this](const std::string& name) { return name_valid(name); })}},
                               {{"name", proposed}});
    auto* entry = dynamic_cast<InputEntry*>(form.widgets.at("name"));
    // The toolkit selects the whole text as the entry takes the focus;
    // selecting the name only once that is done keeps the extension.
    entry->signal_focus_in_event().connect(
        [this](GdkEventFocus*) {
            // Tracked: the prompt may be gone before the idle call.
            Glib::signal_idle().connect(sigc::track_obj(
                [this] {
                    if (!destroyed()) select_name_before_extension();
                    return false;
                },
                *this));
            return false;
        },
        true);
}

void PromptExistingFileDialog::on_show() {
    Dialog::on_show();
    // The entry has the focus from the start; a window that is not yet
    // active sends no focus-in for it.
    form()->widgets.at("name")->grab_focus();
    select_name_before_extension();
}

void PromptExistingFileDialog::select_name_before_extension() {
    auto* entry = dynamic_cast<InputEntry*>(form()->widgets.at("name"));
    entry->select_region(0, int(name_end_before_extension(entry->Gtk::Entry::get_text())));
}

bool PromptExistingFileDialog::name_valid(const std::string& name) const {
    if (name.empty()) return false;
    try {
        return !folder_->file(name)->exists() && !folder_->folder(name)->exists();
    } catch (const std::invalid_argument&) {
        // Names that lead out of the folder ("..", "../x").
        return false;
    }
}

void PromptExistingFileDialog::browse() { open_folder(this, *folder_); }

void PromptExistingFileDialog::overwrite() { response(RESPONSE_OVERWRITE); }

bool PromptExistingFileDialog::do_response_ok() {
    const std::string name = get_input("name").is_null() ? std::string() : get_input("name").as_string();
    if (!name_valid(name)) return false;
    result = folder_->file(name);
    attach_log.info("Selected %s", std::any_cast<FilePtr>(result)->path());
    return true;
}

void PromptExistingFileDialog::on_response(int response_id) {
    if (response_id == RESPONSE_BROWSE) {
        browse();
        return;
    }
    if (response_id == RESPONSE_OVERWRITE) {
        result = old_file_;
        attach_log.info("Overwriting %s", old_file_->path());
    }
    Dialog::on_response(response_id);
}

AttachFileDialog::AttachFileDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer,
                                   std::shared_ptr<Notebook> notebook, Path path, FilePtr file)
    : FileDialog(parent, tr("Attach File"), Gtk::FILE_CHOOSER_ACTION_OPEN, {.state_name = "AttachFileDialog"}, true),
      buffer_(std::move(buffer)),
      notebook_of_page_(std::move(notebook)),
      path_(std::move(path)) {
    add_shortcut(*notebook_of_page_, &path_);
    if (file) set_file(*file);
    else load_last_folder();
}

bool AttachFileDialog::attach_files(const std::vector<FilePtr>& files) {
    bool attached = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FilePtr dest = attach_file(this, *notebook_of_page_, path_, files[i]);
        if (!dest) continue;
        attached = true;
        const std::string text = notebook_of_page_->relative_filepath(*dest, path_).value_or(dest->uri());
        buffer_->insert_link_at_cursor(text, text);
        if (i + 1 < files.size()) buffer_->insert_at_cursor(" ");
    }
    return attached;
}

bool AttachFileDialog::do_response_ok() {
    const std::vector<FilePtr> files = get_files();
    if (files.empty()) return false;
    save_last_folder();
    if (!attach_files(files)) return false;
    result = files;
    return true;
}

}  // namespace quenzo::gui
