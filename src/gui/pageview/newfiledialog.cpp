/*
 * Shows a one-field form for a file name, selects the stem when the dialog appears, and hands the
 * entered name back through the dialog's result.
 */
#include "gui/pageview/newfiledialog.h"

#include <glibmm/ustring.h>

#include "base/i18n.h"

namespace quenzo::gui {

NewFileDialog::NewFileDialog(Gtk::Widget* parent, const std::string& basename)
    : Dialog(parent, tr("New File"), {.state_name = "NewFileDialog"}) {
    add_form({{"basename", "string", tr("Name")}}, {{"basename", basename}});
}

void NewFileDialog::on_show() {
    Dialog::on_show();
    // Typing then replaces the name and keeps every extension
    // ("report.tar.gz").
    auto& entry = dynamic_cast<Gtk::Entry&>(*form()->widgets.at("basename"));
    const Glib::ustring name = entry.get_text();
    // The first dot counts: in "report.tar.gz" it is at 6, so "report" gets selected. ustring
    // counts characters, as select_region does.
    const auto dot = name.find('.');
    if (dot != Glib::ustring::npos) {
        // Focus comes first, because taking it can select the whole entry and undo a narrower
        // selection.
        entry.grab_focus();
        entry.select_region(0, int(dot));
    }
}

bool NewFileDialog::do_response_ok() {
    const Value name = get_input("basename");
    // A value that is no string becomes an empty name, which run_name turns into nullopt.
    result = name.is_string() ? name.as_string() : std::string();
    return true;
}

std::optional<std::string> NewFileDialog::run_name() {
    run();
    const std::string name = result_as<std::string>();
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace quenzo::gui
