/*
 * Builds the version text and prints it, keeping the two apart so that other code can use the text
 * without printing.
 */
#include "main/commands/version.h"

#include <iostream>

#include "base/i18n.h"
#include "base/process.h"
#include "base/strings.h"

namespace quenzo {

// Only the licence notice goes through tr(); the other lines stay untranslated.
std::string VersionCommand::version_text() {
    return format("quenzo %s\n\n", QUENZO_VERSION) +
           "Copyright (C) 2024 The Quenzo developers\n\n" +
           tr("This program comes with ABSOLUTELY NO WARRANTY, to the extent\n"
              "permitted by law. You may redistribute it under the terms of the\n"
              "GNU General Public License, version 3 or later (the file LICENSE).") +
           "\n\n";
}

int VersionCommand::run() {
    std::cout << version_text() << std::flush;
    return 0;
}

}  // namespace quenzo
