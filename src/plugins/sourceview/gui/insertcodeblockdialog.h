#pragma once
// The dialog that starts a new code block: the language (typed with
// completion, or picked from a menu grouped by first letter), an optional
// id and whether lines are numbered. It remembers the last choice in the
// notebook's state ("InsertCodeBlockDialog"), so that a run of blocks in
// one language takes one Enter each.
//
// Main thread only.

#include <gtkmm/checkbutton.h>
#include <gtkmm/combobox.h>
#include <gtkmm/grid.h>

#include <optional>
#include <string>

#include "gui/dialog.h"
#include "gui/inputentry.h"

namespace quenzo {

class Notebook;

// What the dialog returns on OK.
struct CodeBlockChoice {
    std::optional<std::string> id;
    std::string lang;  // a language id
    bool line_numbers = true;
};

class InsertCodeBlockDialog : public gui::Dialog {
public:
    InsertCodeBlockDialog(Gtk::Widget* parent, Notebook* notebook);

    // The entry of the language combo box.
    Gtk::Entry& syntax_entry();
    gui::InputEntry& id_entry() { return id_entry_; }
    Gtk::CheckButton& line_numbers_button() { return line_numbers_; }
    Gtk::Button* ok_button();

    // The choice after OK; nullopt when cancelled.
    std::optional<CodeBlockChoice> choice() const { return result_as<std::optional<CodeBlockChoice>>(); }

protected:
    bool do_response_ok() override;

private:
    void update_ok_sensitive();

    Gtk::Grid grid_;
    Gtk::ComboBox combobox_{true};
    gui::InputEntry id_entry_;
    Gtk::CheckButton line_numbers_;
};

}  // namespace quenzo
