#include "main/launcher.h"

#ifdef QUENZO_WITH_GUI
#include "gui/mainwindow/application_hooks.h"
#endif

int main(int argc, char** argv) {
#ifdef QUENZO_WITH_GUI
    // GUI commands run in the GUI application; without it they say they
    // are not available.
    quenzo::gui::install_gui_application();
#endif
    return quenzo::launch(argc, argv);
}
