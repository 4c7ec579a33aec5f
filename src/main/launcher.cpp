#include "main/launcher.h"

#include <cstdio>

#include "base/error.h"

namespace quenzo {

int launch(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fputs("quenzo: not built yet\n", stderr);
    return 1;
}

}  // namespace quenzo
