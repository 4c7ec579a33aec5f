#pragma once
// Tests never read or change the user's own configuration, data or cache
// (known notebooks, preferences, indexes): each test process gets empty
// folders of its own, removed when it ends. Tests that need other folders
// set them themselves.

#include <filesystem>

namespace quenzo::testing {

class PrivateUserFolders {
public:
    PrivateUserFolders();
    ~PrivateUserFolders();
    PrivateUserFolders(const PrivateUserFolders&) = delete;
    PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

private:
    std::filesystem::path root_;
};

}  // namespace quenzo::testing
