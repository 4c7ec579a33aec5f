#pragma once
// Asks the name of a new attachment made from a file template, proposing
// the template's own name with the part before the extension selected.
//
//   std::optional<std::string> name = NewFileDialog(window, "Report.odt").run_name();

#include <optional>
#include <string>

#include "gui/dialog.h"

namespace quenzo::gui {

class NewFileDialog : public Dialog {
public:
    NewFileDialog(Gtk::Widget* parent, const std::string& basename);

    // The name entered (blanks at both ends removed); nullopt when the user
    // cancelled or left the name empty, so that no file is made.
    std::optional<std::string> run_name();

protected:
    bool do_response_ok() override;
    void on_show() override;
};

}  // namespace quenzo::gui
