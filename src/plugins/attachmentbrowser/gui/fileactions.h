#pragma once
// What the attachment browser does to one file on the user's request:
// rename it (within its own folder only) and move it to the desktop trash,
// each after asking; and the generic file icon that stands in where the
// desktop has no icon for a type. The widget passed is the parent of the
// dialogs.
//
// Main thread only.

#include <gdkmm/pixbuf.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>

#include "gui/dialog.h"
#include "newfs/local.h"

namespace quenzo::gui {

// Asks "Are you sure you want to delete the file '%s'?" and on yes moves
// the file to the trash (its emptied parent folders go too).
// FileNotFoundError when no file is there; OutsideNotebookError, before
// asking, when a link of an open notebook leads the name out of it; the
// trash's own errors (TrashNotSupportedError, TrashCancelledError) reach
// the caller.
void delete_file(Gtk::Widget* widget, const FilePath& file);

// Runs FileRenameDialog and on OK moves the file to the new name in its
// folder. FileNotFoundError when no file is there; OutsideNotebookError,
// before asking, as for delete_file.
void rename_file(Gtk::Widget* widget, const FilePath& file);

// The toolkit's generic file icon at 16, 32, 64 or 128 pixels (the menu
// size for 16, the drag-and-drop size otherwise, scaled down to fit).
Glib::RefPtr<Gdk::Pixbuf> render_file_icon(Gtk::Widget& widget, int size);

// Asks for a new name for a file. OK stays insensitive until the name is
// valid: not blank, not taken in the folder, and a plain name that stays
// in the folder (no "/" and no "..").
class FileRenameDialog : public Dialog {
public:
    FileRenameDialog(Gtk::Widget* parent, const LocalFile& file);

    const std::shared_ptr<LocalFile>& old_file() const { return old_file_; }
    // The old file until OK sets the file of the new name.
    const std::shared_ptr<LocalFile>& new_file() const { return new_file_; }

    Gtk::Entry& entry() { return entry_; }
    Gtk::Label& error_label() { return error_label_; }
    // Whether OK may be pressed now.
    bool ok_sensitive();

protected:
    bool do_response_ok() override;

private:
    // The message for an invalid name; empty for a valid one.
    std::string check_name(const std::string& name) const;
    void on_entry_changed();

    std::shared_ptr<LocalFile> old_file_;
    std::shared_ptr<LocalFile> new_file_;
    Gtk::Entry entry_;
    Gtk::Label error_label_;
};

}  // namespace quenzo::gui
