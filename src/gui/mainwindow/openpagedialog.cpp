/*
 * Builds a one-field form and passes the page read from it both to the dialog's result and to the
 * callback.
 */
#include "gui/mainwindow/openpagedialog.h"

#include "base/i18n.h"
#include "gui/inputvalue.h"

namespace quenzo::gui {

OpenPageDialog::OpenPageDialog(Gtk::Widget* parent, std::optional<Path> page, std::function<void(const Path&)> callback)
    : Dialog(parent, tr("Jump to"), {.state_name = "OpenPageDialog", .button = tr("_Jump")}),
      callback_(std::move(callback)) {
    InputExtra reference;
    if (page) reference = *page;
    add_form({{"page", "page", tr("Jump to Page"), reference}});
}

bool OpenPageDialog::do_response_ok() {
    // Without a path, neither the result nor the callback is touched.
    auto path = value_path(form()->get("page"));
    if (!path) return false;
    result = *path;
    callback_(*path);
    return true;
}

}  // namespace quenzo::gui
