#pragma once
// A button that shows an image and lets the user choose another image file
// for it, e.g. a notebook's icon in its properties.

#include <gdkmm/pixbuf.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>

#include <string>

#include "newfs/base.h"

namespace quenzo::gui {

class IconChooserButton : public Gtk::Button {
public:
    // Shows the pixbuf, else the named icon at dialog size, until a file is
    // chosen; "image-missing" by default.
    explicit IconChooserButton(const std::string& icon_name = "image-missing",
                               Glib::RefPtr<Gdk::Pixbuf> pixbuf = {});

    // Shows the image scaled to the dialog icon size; an image that cannot
    // be read keeps the file and shows the missing-image icon.
    void set_file(FilePtr file);
    // The chosen file, or null.
    const FilePtr& get_file() const { return file_; }

protected:
    // Opens the file dialog with the image filter, the current file chosen.
    void on_clicked() override;

private:
    Gtk::Image image_;
    FilePtr file_;
};

}  // namespace quenzo::gui
