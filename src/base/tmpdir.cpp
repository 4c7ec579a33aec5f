#include "base/tmpdir.h"

#include <glib.h>

#include "base/error.h"
#include "base/glib_ptr.h"

namespace quenzo {

namespace {

std::string make_process_tmpdir() {
    GError* raw = nullptr;
    // g_dir_make_tmp creates the folder with mode 0700 in g_get_tmp_dir().
    std::string path = take_gchar(g_dir_make_tmp("quenzo-XXXXXX", &raw));
    GErrorPtr error(raw);
    if (error) throw Error("Could not create temporary folder", error->message);
    return path;
}

}  // namespace

const std::string& process_tmpdir() {
    // A failed creation throws out of the initialiser, so the next call tries again.
    static const std::string path = make_process_tmpdir();
    return path;
}

}  // namespace quenzo
