#include "gui/images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "newfs/errors.h"
#include "newfs/mimetype.h"

namespace quenzo::gui {

namespace {

const Logger images_log("quenzo.gui.images");

// Orientations 5 to 8 turn the image by a quarter.
bool turns_quarter(int orientation) { return orientation >= 5 && orientation <= 8; }

int orientation_of(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf, const std::string& mimetype) {
    // Only the JPEG and TIFF loaders read the EXIF orientation; PNG and WebP
    // files would need another image library, which is not used.
    if (mimetype != "image/jpeg" && mimetype != "image/tiff") return 1;
    const char* value = gdk_pixbuf_get_option(pixbuf->gobj(), "orientation");
    if (!value || !*value) return 1;
    int orientation = std::atoi(value);
    return orientation > 0 ? orientation : 1;
}

}  // namespace

Glib::RefPtr<Gdk::Pixbuf> image_file_load_pixels(const LocalFile& file, int width, int height, bool fail_silent) {
    if (!file.exists()) throw FileNotFoundError(file);
    const std::string& path = file.path();
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    try {
        pixbuf = Gdk::Pixbuf::create_from_file(path);
    } catch (const Glib::Error& e) {
        if (!fail_silent) images_log.debug("GTK failed to read image, no fallback available: %s: %s", path, std::string(e.what()));
    }
    if (!pixbuf) {
        std::string msg = "No available fallback for load this image: " + path;
        if (!fail_silent) images_log.debug("%s", msg);
        throw ImageLoadError(msg);
    }

    int orientation = orientation_of(pixbuf, get_mimetype_from_path(path));
    bool want_width = width > 0, want_height = height > 0;
    if (want_width != want_height) {
        int shown_w = pixbuf->get_width(), shown_h = pixbuf->get_height();
        if (turns_quarter(orientation)) std::swap(shown_w, shown_h);
        if (want_width)
            height = static_cast<int>(static_cast<long long>(width) * shown_h / shown_w);
        else
            width = static_cast<int>(static_cast<long long>(height) * shown_w / shown_h);
        // The stored image is scaled to the size that, once turned, has the
        // requested side.
        if (turns_quarter(orientation)) std::swap(width, height);
    }
    if (want_width || want_height)
        pixbuf = pixbuf->scale_simple(std::max(width, 1), std::max(height, 1), Gdk::INTERP_BILINEAR);

    // A scaled copy lost the loader's options; the original value is set
    // again so that applying it turns the copy.
    std::string value = std::to_string(orientation);
    gdk_pixbuf_set_option(pixbuf->gobj(), "orientation", value.c_str());
    return Glib::wrap(gdk_pixbuf_apply_embedded_orientation(pixbuf->gobj()));
}

std::pair<int, int> image_file_get_dimensions(const std::string& path) {
    int width = 0, height = 0;
    if (gdk_pixbuf_get_file_info(path.c_str(), &width, &height) && width > 0 && height > 0) return {width, height};
    throw ImageLoadError("Could not get size for: " + path);
}

bool supports_image_format(const std::string& format) {
    for (const auto& f : Gdk::Pixbuf::get_formats())
        if (f.get_name() == format) return true;
    return false;
}

}  // namespace quenzo::gui
