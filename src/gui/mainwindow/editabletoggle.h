#pragma once
// The editable toggle of a notebook window ("toggle_editable"): switching
// it off makes the window read-only by disabling every command that changes
// the page or the notebook; a read-only notebook or page locks it off. Its
// buttons carry the suggested-action style while the window is read-only.
//
// Main thread only.

#include <gtkmm/button.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/toolitem.h>
#include <gtkmm/uimanager.h>

#include "actions/actions.h"
#include "config/configdict.h"

namespace quenzo::gui {

class EditableToggle {
public:
    // The window holds the toggle action; the toolbar shows its tool button.
    EditableToggle(ActionHolder& window, Gtk::Toolbar& toolbar);

    // What switching the toggle does to the window's commands (those of
    // the UI manager's groups), its state section ("readonly", when defined)
    // and the buttons; then "readonly-changed".
    void apply(bool readonly, const Glib::RefPtr<Gtk::UIManager>& uimanager, ConfigDict* uistate);
    // Applies a stored state; when `locked` (read-only notebook or page) the
    // toggle is unavailable instead, with a tooltip that says why.
    void set_state(bool editable, bool locked);

    // The toggle as header-bar button or tool button.
    Gtk::Button* headerbar_button();
    Gtk::ToolItem* tool_button();

    // Styles the buttons by the action's state, or by a state given.
    void style_buttons();
    void style_buttons(bool readonly);

    // (read-only)
    sigc::signal<void, bool>& signal_readonly_changed() { return signal_readonly_changed_; }

private:
    ActionHolder& window_;
    Gtk::Toolbar& toolbar_;
    bool locked_ = false;
    sigc::signal<void, bool> signal_readonly_changed_;
};

}  // namespace quenzo::gui
