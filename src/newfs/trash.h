#pragma once
// Moving local files and folders to the desktop's trash (through GIO).

#include "newfs/base.h"

namespace quenzo {

class TrashHelper {
public:
    // True when the object went to the trash (its emptied parent folders
    // are removed as well), false when it did not exist. Errors:
    // TrashNotSupportedError when the object is not on the local disk or
    // the system cannot trash it (callers may offer to delete instead),
    // TrashCancelledError when the user cancelled the system's question.
    // Trashing reports nothing to the watcher.
    bool trash(const FSObjectBase& object) const;
};

}  // namespace quenzo
