// Loaded into the program (LD_PRELOAD) by tests that run it as a user
// would: the folder named by QUENZO_TEST_FULL_DISK is on a full disk for
// the whole run, for the index and every other file written below it.

#include <cstdlib>
#include <string>

#include "support/full_disk/full_disk_files.h"
#include "support/full_disk/full_disk_vfs.h"

namespace {

[[gnu::constructor]] void fill_the_disk() {
    const char* folder = std::getenv("QUENZO_TEST_FULL_DISK");
    if (!folder || !*folder) return;
    // Lives as long as the process.
    new quenzo::testing::FullDiskVfs(folder, true);
    new quenzo::testing::FullDiskFiles({std::string(folder) + "/"});
}

}  // namespace
