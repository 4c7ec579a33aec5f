#include "main/launcher.h"

#ifdef QUENZO_WITH_GUI
#include "main/launcher/gui_module.h"
#endif

int main(int argc, char** argv) {
#ifdef QUENZO_WITH_GUI
    if (quenzo::command_line_needs_gui(argc, argv)) return quenzo::run_gui_module(argc, argv);
#endif
    // Without the GUI, GUI commands say they are not available.
    return quenzo::launch(argc, argv);
}
