#pragma once
// Which window a dialog belongs to, whichever widget opened it.
//
// Dialogs are opened from buttons in panes, from items of popup menus and
// from plugins' widgets. A menu's items live in a popup window of the
// menu's own, hidden by the time the dialog shows: a dialog made transient
// for that popup, or for nothing, opens in the corner of the screen and
// can fall behind the window it is about. So every dialog takes its parent
// here, where a widget is followed to the window the user works in.
//
// Main thread only.

namespace Gtk {
class Widget;
class Window;
}  // namespace Gtk

namespace quenzo::gui {

// The focused window (a menu's popup counts as the window its menu
// belongs to), else the application's active window; null when neither
// is known.
Gtk::Window* focused_window();

// The window the user works in: focused_window(), else the window of the
// event being handled, else the one window that stands on its own. For
// failures reported without a widget.
Gtk::Window* active_window();

// The window of `opener` (get_window in gui/dialog.h, which follows a
// menu to the widget it is attached to; a hidden dialog to the window it
// stood over), else active_window(). A dialog
// opened with no opener at all (a quick note from the tray, a command
// from outside) stands on its own unless a window has the focus.
Gtk::Window* dialog_parent_window(Gtk::Widget* opener);

// Makes `dialog` transient for dialog_parent_window(opener) and centred on
// it.
void set_dialog_parent(Gtk::Window& dialog, Gtk::Widget* opener);

}  // namespace quenzo::gui
