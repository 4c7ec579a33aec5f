#pragma once
// Picks an image file and inserts it at the cursor, optionally copying it
// into the page's attachments folder first, so that the page keeps working
// when the original moves. The choice "Attach image first" is remembered per
// notebook.
//
//   InsertImageDialog(window, buffer, notebook, page.path()).run();

#include <gtkmm/checkbutton.h>

#include <memory>

#include "gui/filedialog.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/path.h"

namespace quenzo::gui {

class InsertImageDialog : public FileDialog {
public:
    InsertImageDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer, std::shared_ptr<Notebook> notebook,
                      Path path, FilePtr file = nullptr);

    Gtk::CheckButton& attach_button() { return attach_button_; }

    // Inserts the image (attaching it first when the box is on). False when
    // the attach prompt was cancelled; "File type not supported" when it is
    // no image.
    bool insert_image(const FilePtr& file);

protected:
    bool do_response_ok() override;

private:
    Glib::RefPtr<TextBuffer> buffer_;
    std::shared_ptr<Notebook> notebook_of_page_;
    Path path_;
    Gtk::CheckButton attach_button_;
};

}  // namespace quenzo::gui
