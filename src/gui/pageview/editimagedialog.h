#pragma once
// Edits an image of the page in place: its file, the link it leads to, its
// alternate text, its size and its id. The size fields keep the picture's
// aspect ratio, and the image stores only the one dimension the user set
// last, so that the other follows the picture if the file changes. OK
// replaces the image in one undo step.
//
//   EditImageDialog(window, buffer, notebook, page.path()).run();
//
// There must be an image at the cursor or just before it.

#include <gtkmm/spinbutton.h>

#include <memory>
#include <optional>

#include "gui/dialog.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/path.h"

namespace quenzo::gui {

class FileEntry;
class LinkEntry;

class EditImageDialog : public Dialog {
public:
    EditImageDialog(Gtk::Widget* parent, Glib::RefPtr<TextBuffer> buffer, std::shared_ptr<Notebook> notebook,
                    Path path);

    // The image's attributes as they would be stored now ("width" or
    // "height" only when set).
    const Attributes& image_data() const { return image_data_; }

    // "_Reset Size": back to the picture's natural size.
    void reset_dimensions();
    void do_file_changed();
    void do_width_changed();
    void do_height_changed();

    Gtk::SpinButton& width_button() const;
    Gtk::SpinButton& height_button() const;

protected:
    bool do_response_ok() override;

private:
    FileEntry& file_entry() const;
    LinkEntry& link_entry() const;
    std::optional<std::string> href_for_storage() const;

    Glib::RefPtr<TextBuffer> buffer_;
    std::shared_ptr<Notebook> notebook_of_page_;
    Path path_;
    Attributes image_data_;
    int image_offset_ = 0;
    // Width over height of the picture; unknown while its size is unread.
    std::optional<double> ratio_;
    bool block_ = false;
};

}  // namespace quenzo::gui
