#pragma once
// The plugins' window and editor extensions, added to the built-in registry
// by the GUI. The command line knows every plugin (its key, information and
// preferences) from the built-in table; the classes that need the toolkit
// live in the GUI and join their plugins here, so that a headless command
// never links or loads them. Adding a plugin's GUI adds one line to the
// table.

namespace quenzo {

class PluginRegistry;

// Fills the built-in registry, GUI extensions included, once; later calls
// do nothing.
void register_builtin_gui_plugins();
// Adds the GUI extension classes of the table to the plugins of
// `registry`, which add_builtin_plugins() filled. PluginNotFoundError
// when the table names a plugin the registry lacks.
void add_builtin_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
