#pragma once
// Tests of desktop integration run against XDG folders of their own and
// fake programs on PATH that record their arguments, so that no real
// application or web page is ever opened.

#include <glib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/basedirs.h"
#include "gui/applicationmanager.h"
#include "notebook/main_loop.h"
#include "support/tempdir.h"

namespace quenzo::testing {

class XdgFixture {
public:
    XdgFixture() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                 "XDG_CURRENT_DESKTOP", "PATH"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("XDG_DATA_HOME", path("data").c_str(), 1);
        // The system's MIME database and icons stay reachable (image
        // loading, file types and themed icons need them), its
        // applications do not.
        std::filesystem::create_directories(path("mimedb"));
        for (const char* name : {"mime", "icons"})
            if (std::filesystem::is_directory(std::string("/usr/share/") + name))
                std::filesystem::create_directory_symlink(std::string("/usr/share/") + name, path("mimedb/") + name);
        setenv("XDG_DATA_DIRS", (path("sysdata") + ":" + path("mimedb")).c_str(), 1);
        setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", path("sysconfig").c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        // Only the fake programs and the basic tools the scripts need.
        setenv("PATH", (path("bin") + ":/usr/bin:/bin").c_str(), 1);
        dir.write("bin/.keep", "");
        set_basedirs();
        gui::ApplicationManager::clear_cache();
    }
    ~XdgFixture() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        set_basedirs();
        gui::ApplicationManager::clear_cache();
    }

    std::string path(const std::string& relpath) const { return (dir.path() / relpath).string(); }
    void write(const std::string& relpath, const std::string& content) const { dir.write(relpath, content); }
    std::string read(const std::string& relpath) const { return dir.read(relpath); }

    // A program on PATH that records each call's arguments, one per line,
    // and exits with `status`.
    void fake_program(const std::string& name, int status = 0) const {
        std::string log = path("calls/" + name);
        dir.write("calls/.keep", "");
        auto script = dir.write("bin/" + name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log +
                                                   "'\necho '--' >> '" + log + "'\nexit " + std::to_string(status) + "\n");
        chmod(script.c_str(), 0755);
    }

    // The calls recorded for a fake program so far.
    std::vector<std::vector<std::string>> calls(const std::string& name) const {
        std::ifstream in(path("calls/" + name));
        std::vector<std::vector<std::string>> result;
        std::vector<std::string> current;
        for (std::string line; std::getline(in, line);) {
            if (line == "--") {
                result.push_back(current);
                current.clear();
            } else {
                current.push_back(line);
            }
        }
        return result;
    }

    // Runs the main loop until the program was called n times (or 10 s).
    std::vector<std::vector<std::string>> wait_for_calls(const std::string& name, std::size_t n = 1) const {
        run_main_loop_until([&] { return calls(name).size() >= n; }, std::chrono::seconds(10));
        return calls(name);
    }

    TempDir dir;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace quenzo::testing
