#include "main/launcher.h"

#ifdef QUENZO_WITH_GUI
#include "gui/mainwindow/application_hooks.h"
#include "gui/mainwindow/serverwindow_hooks.h"
#endif

int main(int argc, char** argv) {
#ifdef QUENZO_WITH_GUI
    // GUI commands run in the GUI application and "--server --gui" opens
    // its window; without the GUI they say they are not available.
    quenzo::gui::install_gui_application();
    quenzo::gui::install_server_window();
#endif
    return quenzo::launch(argc, argv);
}
