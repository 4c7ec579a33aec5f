#pragma once
// Inserts the contents of a text file at the cursor as plain text (URLs in
// it become links).
//
//   InsertTextFromFileDialog(window, buffer, notebook, page.path()).run();

#include <memory>

#include "gui/filedialog.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/path.h"

namespace quenzo::gui {

class InsertTextFromFileDialog : public FileDialog {
public:
    InsertTextFromFileDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer,
                             std::shared_ptr<Notebook> notebook, const Path& path);

    // Reads the file as text and inserts it; a file that is no text fails
    // before anything changes.
    void insert_file(const File& file);

protected:
    bool do_response_ok() override;

private:
    Glib::RefPtr<TextBuffer> buffer_;
};

}  // namespace quenzo::gui
