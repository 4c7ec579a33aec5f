/*
 * Moves one local object to the desktop's trash through GIO and maps the outcome to a return value
 * or an exception: false for an object that does not exist, a separate exception for a cancelled
 * request, and the not-supported one for other failures.
 */
#include "newfs/trash.h"

#include <gio/gio.h>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "newfs/local.h"

namespace quenzo {

namespace {
const Logger trash_log("quenzo.newfs");
}  // namespace

bool TrashHelper::trash(const FSObjectBase& object) const {
    if (!fs_isinstance<LocalFSObjectBase>(object))
        throw TrashNotSupportedError("cannot trash a non-local file or folder");
    if (!object.exists()) return false;
    // A link is trashed as the link; the folder that holds it must be the
    // notebook's own.
    object.check_name_inside();

    trash_log.info("Move %s to trash", object.path());
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(object.uri().c_str()));
    GError* raw = nullptr;
    gboolean done = g_file_trash(file.get(), nullptr, &raw);
    // Takes ownership of whatever error GIO set, so the throws below need no clean-up of their
    // own.
    GErrorPtr error(raw);
    if (error) {
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            trash_log.info("Trash operation cancelled");
            throw TrashCancelledError("Trashing cancelled");
        }
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED))
            throw TrashNotSupportedError("Trashing failed");
        trash_log.error("Exception while thrashing: %s", error->message);
        throw TrashNotSupportedError("Trashing failed with exception");
    }
    if (!done) throw TrashNotSupportedError("Trashing failed");

    // Comes after the failure checks, because a parent can only become empty once the object has
    // left it.
    object.cleanup_empty_parents();
    return true;
}

}  // namespace quenzo
