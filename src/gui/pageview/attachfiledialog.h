#pragma once
// Bringing outside files into a page's attachments folder. One operation,
// attach_file(), does the copying for the attach and insert-image dialogs;
// when a file of that name is there already it asks the user, through
// PromptExistingFileDialog, for another name or for leave to overwrite.
// AttachFileDialog picks files, attaches each and links to them at the
// cursor.
//
//   AttachFileDialog(window, buffer, notebook, page.path()).run();
//
// Overwriting never removes the old file before the new one is complete:
// the copy goes to a side file that replaces the old one only once it is
// whole, so a failed copy leaves the attachment as it was.

#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <memory>
#include <vector>

#include "gui/filedialog.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/path.h"

namespace quenzo {
class Notebook;
}

namespace quenzo::gui {

// The copy of `file` in the page's attachments folder, or null when the user
// cancelled the name prompt. A file that already is that copy comes back as
// it is: nothing is copied or asked. `widget` is the prompt's parent.
FilePtr attach_file(Gtk::Widget* widget, Notebook& notebook, const Path& path, const FilePtr& file);

// Copies `source` over the existing `target` through a side file in the
// target's folder; the old file is replaced only when the copy succeeded.
void replace_file_by_copy(const File& source, const File& target);

// Asks what to do about an existing file: another name in its folder
// (proposed numbered, "a-001.txt"), overwrite, or cancel.
class PromptExistingFileDialog : public Dialog {
public:
    PromptExistingFileDialog(Gtk::Widget* parent, FilePtr file);

    // The file to write to: the existing one (overwrite), a new one in its
    // folder, or null when cancelled.
    FilePtr run_file() {
        run();
        return result_as<FilePtr>();
    }

    // Valid: not empty, below the folder, and nothing there yet.
    bool name_valid(const std::string& name) const;
    // The "_Browse" and "Overwrite" buttons, for callers and tests.
    void browse();
    void overwrite();

    static constexpr int RESPONSE_BROWSE = 1;
    static constexpr int RESPONSE_OVERWRITE = 2;

protected:
    bool do_response_ok() override;
    void on_response(int response_id) override;
    void on_show() override;

private:
    void select_name_before_extension();

    FolderPtr folder_;
    FilePtr old_file_;
};

class AttachFileDialog : public FileDialog {
public:
    AttachFileDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer, std::shared_ptr<Notebook> notebook,
                     Path path, FilePtr file = nullptr);

    // Attaches the files in order and links each at the cursor, one blank
    // between links. False when every one was cancelled. A failed copy
    // passes on; links made before it stay.
    bool attach_files(const std::vector<FilePtr>& files);

protected:
    bool do_response_ok() override;

private:
    Glib::RefPtr<TextBuffer> buffer_;
    std::shared_ptr<Notebook> notebook_of_page_;
    Path path_;
};

}  // namespace quenzo::gui
