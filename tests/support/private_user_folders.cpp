/*
 * Creates a temporary root, points three XDG variables at folders inside it and deletes it on
 * destruction.
 */
#include "support/private_user_folders.h"

#include <cstdlib>
#include <string>

namespace quenzo::testing {

PrivateUserFolders::PrivateUserFolders() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quenzo-test-home-XXXXXX").string();
    // Fills in the X's in place. On failure root_ stays empty and the destructor removes nothing.
    if (!mkdtemp(pattern.data())) return;
    root_ = pattern;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        std::filesystem::path folder = root_ / name;
        std::filesystem::create_directory(folder);
        setenv(name, folder.c_str(), 1);
    }
}

PrivateUserFolders::~PrivateUserFolders() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
}

}  // namespace quenzo::testing
