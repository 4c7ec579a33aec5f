#include "main/launcher/gui_module.h"

#include <dlfcn.h>

#include <iostream>
#include <string>
#include <vector>

#include "main/gtk_command.h"
#include "main/launcher.h"
#include "main/main.h"

namespace quenzo {

namespace {

constexpr const char* ENTRY_POINT = "quenzo_gui_main";

using GuiMain = int (*)(int, char**);

}  // namespace

bool command_line_needs_gui(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    try {
        auto command = build_command(std::move(args));
        return dynamic_cast<GtkCommand*>(command.get()) != nullptr;
    } catch (...) {
        return false;
    }
}

int run_gui_module(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "quenzo";
    const std::string path = find_gui_module(find_install_folder(find_executable(program)));
    // Local binding: the module carries its own copy of the core, so none of
    // its symbols may resolve to this program's.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::cerr << "The graphical interface could not be loaded: " << dlerror() << "\n";
        return 1;
    }
    auto entry = reinterpret_cast<GuiMain>(dlsym(module, ENTRY_POINT));
    if (!entry) {
        std::cerr << "The graphical interface could not be loaded: " << path << " has no " << ENTRY_POINT << "\n";
        return 1;
    }
    // Never closed: the module's static objects are destroyed at exit.
    return entry(argc, argv);
}

}  // namespace quenzo
