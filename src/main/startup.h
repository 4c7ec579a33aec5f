#pragma once

namespace quenzo {

// The tasks every process runs once before its first command: the version
// line in the log, debug details, and loading the enabled plugins.
void run_startup_tasks();

}  // namespace quenzo
