#pragma once
// The plugins' window and editor extensions, added to the built-in registry
// by the GUI. The command line knows every plugin (its key, information and
// preferences) from the built-in table; the classes that need the toolkit
// live in the GUI and join their plugins here, so that a headless command
// never links or loads them. Adding a plugin's GUI adds one line to the
// table.

namespace quenzo {

// Fills the built-in registry, GUI extensions included, once; later calls
// do nothing.
void register_builtin_gui_plugins();

}  // namespace quenzo
