#pragma once
// Enters the plugins compiled into the program in the built-in registry
// (PluginRegistry::builtin()). Plugins are known only through this table:
// no code is loaded from plugin folders. Each plugin module gives a
// function that describes it; adding a plugin adds one line to the table.

namespace quenzo {

class PluginRegistry;

// Fills the built-in registry once; later calls do nothing.
void register_builtin_plugins();
// Enters every plugin of the table in `registry`.
void add_builtin_plugins(PluginRegistry& registry);

}  // namespace quenzo
