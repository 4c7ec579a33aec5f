#pragma once
// The one entry from the launcher into the GUI, free of toolkit headers so
// that the core's launcher can call it: after it, GUI commands run in the
// GUI application (see application.h) instead of failing as unavailable.

namespace quenzo::gui {

// Installs the application runner and the GUI command runner into the
// core's command line. Once per process, before main() runs.
void install_gui_application();

}  // namespace quenzo::gui
