#pragma once
// The one file chooser of the system: a Dialog around the toolkit's file
// chooser widget, so it shares the base's buttons, help, remembered size and
// response handling, and adds an image preview, filters, shortcuts to the
// notebook's folders and a memory of the last folder used.
//
//   FileDialog dialog(window, tr("Insert Image"), Gtk::FILE_CHOOSER_ACTION_OPEN,
//                     {.state_name = "InsertImageDialog"});
//   dialog.add_filter_images();
//   dialog.load_last_folder();
//   FilePtr file = dialog.run_file();   // null when cancelled
//
// result holds, by action: a FolderPtr for the folder actions; for open and
// save a FilePtr, or a std::vector<FilePtr> with multiple selection. OK
// without a choice keeps the dialog open.

#include <gtkmm/filechooserwidget.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/image.h>

#include <optional>
#include <string>
#include <vector>

#include "gui/dialog.h"
#include "newfs/base.h"

namespace quenzo {
class Notebook;
class Path;
}  // namespace quenzo

namespace quenzo::gui {

class FileDialog : public Dialog {
public:
    // The state section defaults to "FileDialog"; a derived dialog passes its
    // own class name. The default size is 500 by 400. Without options.button
    // OK reads "_Open" or "_Save" by the action.
    FileDialog(Gtk::Widget* parent, const std::string& title,
               Gtk::FileChooserAction action = Gtk::FILE_CHOOSER_ACTION_OPEN, DialogOptions options = {},
               bool multiple = false);

    // Callers may add filters or an extra widget to it directly.
    Gtk::FileChooserWidget& filechooser() { return filechooser_; }
    Gtk::Image& preview_widget() { return preview_widget_; }

    // std::logic_error "Could not set folder: %s" when the chooser refuses.
    void set_current_dir(const Folder& folder);
    // Opens where a dialog of this class was last accepted in this notebook;
    // a folder that has gone is only logged.
    void load_last_folder();
    void save_last_folder();
    // The notebook folder and, with a page, the folder of its file; ones the
    // chooser refuses (already there) are skipped.
    void add_shortcut(Notebook& notebook, const Path* path = nullptr);
    // Preselects a file or folder; std::logic_error "Could not set file: %s"
    // when the chooser refuses.
    void set_file(const FSObjectBase& file);

    // The chosen file or folder, or null; std::logic_error on a dialog with
    // multiple selection.
    FilePtr get_file() const;
    FolderPtr get_dir() const;
    std::vector<FilePtr> get_files() const;

    // Adds "All Files" first when there is no filter yet; selects the new
    // filter and returns it.
    Glib::RefPtr<Gtk::FileFilter> add_filter(const std::string& name, const std::string& pattern);
    // Every format the image loader reads, and "image/*".
    Glib::RefPtr<Gtk::FileFilter> add_filter_images();

    // run() with the result taken as its type.
    FilePtr run_file() {
        run();
        return result_as<FilePtr>();
    }
    std::vector<FilePtr> run_files() {
        run();
        return result_as<std::vector<FilePtr>>();
    }
    FolderPtr run_dir() {
        run();
        return result_as<FolderPtr>();
    }

    // Shows images of at most 128 by 128 at their own size, larger ones
    // scaled down to fit; anything else switches the preview off.
    void update_preview();
    void preview_file(const std::string& filename);

protected:
    bool do_response_ok() override;
    // For a save: true when `file` does not exist yet or the user agreed to
    // replace it. The toolkit asks this only in its own dialog, never for a
    // chooser embedded here, so the question is ours.
    bool overwrite_confirmed(const File& file);

private:
    Glib::RefPtr<Gtk::FileFilter> select_new_filter(const Glib::RefPtr<Gtk::FileFilter>& filter);
    void check_single(const char* what) const;

    Gtk::FileChooserAction action_;
    Gtk::FileChooserWidget filechooser_;
    Gtk::Image preview_widget_;
};

}  // namespace quenzo::gui
