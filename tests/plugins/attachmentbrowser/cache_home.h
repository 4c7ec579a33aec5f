#pragma once
// Points the cache home (XDG_CACHE_HOME) at a folder of the test while it
// lives, so that thumbnails are never read from or written to the user's
// cache; the former value comes back afterwards.

#include <cstdlib>
#include <optional>
#include <string>

#include "config/basedirs.h"

namespace quenzo::testing {

class PrivateCacheHome {
public:
    explicit PrivateCacheHome(const std::string& folder) {
        if (const char* old = std::getenv("XDG_CACHE_HOME")) saved_ = old;
        setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        set_basedirs();
    }
    ~PrivateCacheHome() {
        if (saved_)
            setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
        set_basedirs();
    }
    PrivateCacheHome(const PrivateCacheHome&) = delete;
    PrivateCacheHome& operator=(const PrivateCacheHome&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace quenzo::testing
