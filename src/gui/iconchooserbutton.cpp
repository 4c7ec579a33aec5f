/*
 * A button whose picture stands for a chosen image file. A click runs the file dialog and hands an
 * accepted file to set_file(), which remembers it and shows it scaled down to the dialog icon
 * size.
 */
#include "gui/iconchooserbutton.h"

#include <gtkmm/icontheme.h>

#include <algorithm>

#include "base/i18n.h"
#include "base/log.h"
#include "gui/filedialog.h"
#include "gui/images.h"
#include "newfs/local.h"

namespace quenzo::gui {

namespace {

const Logger iconchooserbutton_log("quenzo.gui.iconchooserbutton");

int dialog_icon_size() {
    // These values stay in place when the lookup fails.
    int width = 48, height = 48;
    Gtk::IconSize::lookup(Gtk::ICON_SIZE_DIALOG, width, height);
    return std::max(width, height);
}

}  // namespace

// The picture given here is only shown: get_file() stays null until set_file() is called.
IconChooserButton::IconChooserButton(const std::string& icon_name, Glib::RefPtr<Gdk::Pixbuf> pixbuf) {
    if (pixbuf)
        image_.set(pixbuf);
    else
        image_.set_from_icon_name(icon_name, Gtk::ICON_SIZE_DIALOG);
    add(image_);
    image_.show();
}

// Null forgets the file but leaves the picture. The file is stored before loading, so a failed
// load does not lose it.
void IconChooserButton::set_file(FilePtr file) {
    file_ = std::move(file);
    if (!file_) return;
    try {
        int size = dialog_icon_size();
        auto pixbuf = image_file_load_pixels(LocalFile(file_->path()), -1, -1, true);
        // The cap of 1.0 keeps small images from being enlarged. With size 48, a 96 by 32 image
        // gets scale 0.5 and becomes 48 by 16; a very thin one keeps at least one pixel per side.
        double scale = std::min(1.0, std::min(double(size) / pixbuf->get_width(), double(size) / pixbuf->get_height()));
        image_.set(pixbuf->scale_simple(std::max(1, int(pixbuf->get_width() * scale)),
                                        std::max(1, int(pixbuf->get_height() * scale)), Gdk::INTERP_BILINEAR));
    } catch (const std::exception& error) {
        iconchooserbutton_log.warning("Could not show image %s: %s", file_->path(), error.what());
        image_.set_from_icon_name("image-missing", Gtk::ICON_SIZE_DIALOG);
    }
}

void IconChooserButton::on_clicked() {
    FileDialog dialog(this, tr("Select File"));
    dialog.add_filter_images();
    if (file_) {
        try {
            dialog.set_file(*file_);
        } catch (const std::logic_error&) {
            // A file that has gone: the dialog opens where it would anyway.
        }
    }
    // Cancelling gives null, which leaves the current file and picture untouched.
    if (FilePtr chosen = dialog.run_file()) set_file(std::move(chosen));
}

}  // namespace quenzo::gui
