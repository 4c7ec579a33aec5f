#pragma once

namespace quenzo {

// Process start-up: environment file, data folders, logging, locale, then
// runs the command line and returns the exit status.
int launch(int argc, char** argv);

}  // namespace quenzo
