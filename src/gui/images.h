#pragma once
// Reading image files for display: pages' images, attachment thumbnails and
// the size fields of the image dialogs. Images come back upright by their
// EXIF orientation and scaled to a requested size. No state is kept and no
// widget is touched, so the attachment browser's thumbnail worker may load
// images while the main thread does too.

#include <gdkmm/pixbuf.h>

#include <string>
#include <utility>

#include "base/error.h"
#include "newfs/local.h"

namespace quenzo::gui {

QUENZO_DECLARE_ERROR(ImageLoadError, Error, "");

// Decodes the whole file, turns it upright and, when a width and/or height
// above 0 is given, scales it (bilinear): with one of them given the other
// follows the upright image's aspect ratio (truncated), with both the
// stored image is scaled to exactly that size before it is turned.
// Throws FileNotFoundError for a missing file and ImageLoadError
// ("No available fallback for load this image: %s") for one that cannot be
// decoded; fail_silent keeps failed attempts out of the debug log.
Glib::RefPtr<Gdk::Pixbuf> image_file_load_pixels(const LocalFile& file, int width = -1, int height = -1,
                                                 bool fail_silent = false);

// The size stored in the file (before any orientation), read without
// decoding; ImageLoadError "Could not get size for: %s" when it cannot be.
std::pair<int, int> image_file_get_dimensions(const std::string& path);

// True when GdkPixbuf knows a format of that name ("svg", "png"...).
bool supports_image_format(const std::string& format);

}  // namespace quenzo::gui
