#pragma once
// The entry from the launcher into the server window, free of toolkit
// headers so that the core's launcher can call it: after it "--server
// --gui" opens the window instead of failing as unavailable.

namespace quenzo::gui {

// Installs the server window's opener into the core's command line. Once
// per process, before the command line runs.
void install_server_window();

}  // namespace quenzo::gui
