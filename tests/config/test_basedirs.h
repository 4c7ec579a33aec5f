#pragma once
// Base folders under a test's control: remembers the XDG variables and the
// program path, and puts them (and the base folders) back when it goes.

#include <glib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"
#include "config/basedirs.h"

namespace quenzo::testing {

class ScopedBaseDirs {
public:
    ScopedBaseDirs() : saved_executable_(quenzo_executable()) {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                 "XDG_CACHE_HOME", "XDG_TEMPLATES_DIR"}) {
            const char* value = g_getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            g_unsetenv(name);
        }
        set_quenzo_executable("");
    }
    ~ScopedBaseDirs() {
        for (const auto& [name, value] : saved_) {
            if (value)
                g_setenv(name.c_str(), value->c_str(), TRUE);
            else
                g_unsetenv(name.c_str());
        }
        set_quenzo_executable(saved_executable_);
        set_basedirs();
    }
    ScopedBaseDirs(const ScopedBaseDirs&) = delete;
    ScopedBaseDirs& operator=(const ScopedBaseDirs&) = delete;

    static void set(const char* name, const std::string& value) { g_setenv(name, value.c_str(), TRUE); }
    // Base folders in a temporary tree: the user's configuration and data
    // in home/config and home/data, system defaults in sys/config and
    // sys/data.
    static void set_below(const std::string& root) {
        set("XDG_CONFIG_HOME", root + "/home/config");
        set("XDG_DATA_HOME", root + "/home/data");
        set("XDG_CONFIG_DIRS", root + "/sys/config");
        set("XDG_DATA_DIRS", root + "/sys/data");
        set_basedirs();
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::string saved_executable_;
};

}  // namespace quenzo::testing
