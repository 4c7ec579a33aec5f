#pragma once
// The program's own icons: the icon folders of its data folders join the
// icon theme, the PNG images of their "pixmaps" folders become stock icons
// named "quenzo-" and the file name (the checkbox and anchor images of
// pages, the editor's insert actions), and the application icon is set for
// all windows. init_gui_toolkit() does the first two once per process,
// before the first window.
//
// Main thread only.

#include <gdkmm/pixbuf.h>
#include <gtkmm/enums.h>

#include <string>

namespace quenzo::gui {

// The identifier under which the GUI application registers; it also names
// the application icon in the hicolor icon theme.
inline constexpr const char* APPLICATION_ID = "org.quenzo.Quenzo";

// Once per process: set_icon_search_path(), then load_quenzo_stock_icons().
void init_gui_toolkit();

// Appends each data folder's "icons" folder to the default icon theme's
// search path.
void set_icon_search_path();

// Registers every "*.png" of the data folders' "pixmaps" folders as stock
// icon "quenzo-" + name, the first data folder winning; an icon of that
// name in the icon theme is preferred to the file.
void load_quenzo_stock_icons();

// Sets the application icon of all windows: the sized images beside the
// program's data folder or in the hicolor theme of the base data folders,
// else "quenzo.png" of the data folders (then also the stock icon
// "quenzo").
void gtk_window_set_default_icon();

// A stock icon ("quenzo-checked-box", "gtk-missing-image") rendered at a
// toolkit icon size, as a picture of its own; null when no such stock icon
// is registered.
Glib::RefPtr<Gdk::Pixbuf> render_stock_icon(const std::string& stock, Gtk::IconSize size);

}  // namespace quenzo::gui
