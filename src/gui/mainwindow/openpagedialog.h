#pragma once
// The "Jump to" dialog of the main window: one page entry that completes
// the notebook's page names and reads relative names from the current page;
// OK hands the page to a callback (the window's open_page) and closes. An
// entry that holds no valid page name keeps the dialog open.

#include <functional>
#include <optional>

#include "gui/dialog.h"
#include "notebook/path.h"

namespace quenzo::gui {

class OpenPageDialog : public Dialog {
public:
    OpenPageDialog(Gtk::Widget* parent, std::optional<Path> page, std::function<void(const Path&)> callback);

protected:
    bool do_response_ok() override;

private:
    std::function<void(const Path&)> callback_;
};

}  // namespace quenzo::gui
