// The GUI module's only entry: the whole program with the GUI installed into
// its command line, run from the small headless program that loaded it.

#include "gui/mainwindow/application_hooks.h"
#include "gui/mainwindow/serverwindow_hooks.h"
#include "main/launcher.h"
#include "plugins/builtin_gui/builtin_gui.h"

extern "C" __attribute__((visibility("default"))) int quenzo_gui_main(int argc, char** argv) {
    // The plugins with their window and editor extensions; GUI commands
    // run in the GUI application and "--server --gui" opens its window.
    quenzo::register_builtin_gui_plugins();
    quenzo::gui::install_gui_application();
    quenzo::gui::install_server_window();
    return quenzo::launch(argc, argv);
}
