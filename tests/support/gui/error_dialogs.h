#pragma once
// Reported failures are shown in error dialogs while it lives, as they are
// in the program; a test answers them with its dialog driver.

#include "base/errors_report.h"
#include "gui/errordialog.h"

namespace quenzo::testing {

class ErrorDialogsShown {
public:
    ErrorDialogsShown() { gui::install_error_dialog(); }
    ~ErrorDialogsShown() {
        set_use_gtk(false);
        set_error_dialog_hook({});
    }
    ErrorDialogsShown(const ErrorDialogsShown&) = delete;
    ErrorDialogsShown& operator=(const ErrorDialogsShown&) = delete;
};

}  // namespace quenzo::testing
