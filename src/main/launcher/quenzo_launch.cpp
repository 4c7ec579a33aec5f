#include "main/launcher.h"

#ifdef QUENZO_WITH_GUI
#include "gui/mainwindow/serverwindow_hooks.h"
#endif

int main(int argc, char** argv) {
#ifdef QUENZO_WITH_GUI
    // "--server --gui" opens its window; without the GUI it says it is not
    // available.
    quenzo::gui::install_server_window();
#endif
    return quenzo::launch(argc, argv);
}
