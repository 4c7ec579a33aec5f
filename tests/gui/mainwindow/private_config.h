#pragma once
// A private configuration folder per test (known notebooks, custom tools).
// The program's data (the page templates of new notebooks) is found in the
// process's private data folder; the system's data folders stay as they
// are, so the icon theme, which remembers them for the process, keeps them.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/basedirs.h"
#include "support/tempdir.h"

namespace quenzo::testing {

class PrivateConfigFolder {
public:
    PrivateConfigFolder() {
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        saved_config_ = saved ? saved : "";
        setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
        std::filesystem::path data = std::getenv("XDG_DATA_HOME");
        std::filesystem::create_directories(data);
        if (!std::filesystem::exists(data / "quenzo"))
            std::filesystem::create_directory_symlink(source_dir() / "data", data / "quenzo");
        set_basedirs();
    }
    ~PrivateConfigFolder() {
        setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1);
        set_basedirs();
    }
    std::string path(const std::string& relpath) const { return (dir_.path() / relpath).string(); }

private:
    TempDir dir_;
    std::string saved_config_;
};

}  // namespace quenzo::testing
