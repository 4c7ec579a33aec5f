#pragma once
// The graphical editor lives in a module ("quenzo-gui.so", beside the
// program in the build folder, in the library folder when installed) that
// only command lines which open a window load. Loading the toolkit's
// libraries takes longer than most commands need for their whole run, so a
// search or an export from a shell should never pay for it.

namespace quenzo {

// Whether the command line runs a command of the GUI process (the editor,
// the manual, the server window). A command line that does not parse is
// not one: the headless run reports its fault.
bool command_line_needs_gui(int argc, char** argv);

// Loads the module and hands it the whole run, start-up included; returns
// the exit status. When the module cannot be loaded, says why on standard
// error and returns 1.
int run_gui_module(int argc, char** argv);

}  // namespace quenzo
