#pragma once
// The toolkit side of actions (src/actions): buttons, tool buttons, Gio
// actions and toolkit action groups that show an object's actions and
// activate them. Each of them is wired as a proxy of its bound action, so
// sensitivity and state changes reach every widget that shows the action,
// and a proxy's activation runs the action with failures going to the
// error dialog.
//
// Main thread only.

#include <gdkmm/types.h>
#include <giomm/simpleaction.h>
#include <gtkmm/actiongroup.h>
#include <gtkmm/button.h>
#include <gtkmm/toolbutton.h>
#include <gtkmm/widget.h>

#include <optional>
#include <string>
#include <vector>

#include "actions/actions.h"

namespace quenzo::gui {

// The modifier that PRIMARY_MODIFIER_STRING stands for (Control, or Command
// on macOS).
Gdk::ModifierType primary_modifier_mask();

// Wires a widget as proxy of the action: a button or tool button activates
// it on "clicked", a toggle button or toggle tool button follows a toggle
// action's state and activates it on "toggled". The widget takes the
// action's sensitivity and leaves the proxies when it is destroyed.
void connect_button(BoundActionMethod& action, Gtk::Widget& button);

// The live widgets wired as proxies of the action, in order of wiring.
std::vector<Gtk::Widget*> proxy_widgets(const BoundActionMethod& action);

// A push button (a toggle button for a toggle action) with the mnemonic
// label and the tooltip, wired as proxy. Managed: pack it.
Gtk::Button* create_button(BoundActionMethod& action);
// An icon-only button showing the verb icon, else the icon, else the
// fallback, at button size; without any icon a programming fault
// ("No icon or verb_icon defined for action "%s"").
Gtk::Button* create_icon_button(BoundActionMethod& action, const std::string& fallback_icon = {});
// A tool button (a toggle tool button for a toggle action) with the label,
// icon and tooltip. A toggle action's tool button cannot be wired here
// (connect false): bind it to the Gio action by name ("win.toggle_editable").
Gtk::ToolButton* create_tool_button(BoundActionMethod& action, const std::string& fallback_icon = {},
                                    bool connect = true);

// The Gio action of a plain or toggle action (boolean-stateful for toggle
// actions), made once; a radio action has none (a programming fault).
Glib::RefPtr<Gio::SimpleAction> get_gaction(BoundActionMethod& action);

// A Gio action group with the Gio action of every action of the object,
// inserted into the widget under the prefix ("win", "pageview").
void initialize_actiongroup(Gtk::Widget& widget, ActionHolder& object, const std::string& prefix);

// Whether the action changes the page or the notebook: its menu hints hold
// "edit" or "insert". Such actions are unavailable while the page is
// read-only.
bool action_changes_page(const ActionClassMethod& declaration);

// The object's toolkit action group (deprecated toolkit API, kept for the
// UI-manager menus), made on the first call and kept on the object: named
// after its class; each action a toolkit action (plain, toggle or a radio
// group), a second one named name + "_alt1" for an alternative
// accelerator; each flagged `quenzo_readonly` unless its menu hints hold
// "edit" or "insert".
Glib::RefPtr<Gtk::ActionGroup> get_gtk_actiongroup(ActionHolder& object);

// The `quenzo_readonly` flag of a toolkit action: none for actions without
// it (radio members), which the window code takes as true.
std::optional<bool> gtk_action_readonly_flag(const Glib::RefPtr<Gtk::Action>& action);
// Flags a toolkit action made outside get_gtk_actiongroup: false for one
// that changes the page (disabled on read-only pages).
void set_gtk_action_readonly_flag(const Glib::RefPtr<Gtk::Action>& action, bool readonly);

}  // namespace quenzo::gui
