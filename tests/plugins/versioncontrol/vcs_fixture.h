#pragma once
// What the version-control tests share: the tools run with an identity and
// a home folder of the test process's own (environment variables that the
// spawned tools inherit), so no test reads or writes the user's
// configuration of git, hg, fossil or brz.

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "newfs/local.h"
#include "support/tempdir.h"

namespace quenzo::testing {

class ToolIdentity : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        g_setenv("HOME", home_->str().c_str(), TRUE);
        for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) g_setenv(name, "Ann Tester", TRUE);
        for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) g_setenv(name, "ann@example.org", TRUE);
        g_setenv("GIT_CONFIG_NOSYSTEM", "1", TRUE);
        g_setenv("HGUSER", "Ann Tester <ann@example.org>", TRUE);
        g_setenv("HGRCPATH", "", TRUE);
        g_setenv("FOSSIL_USER", "ann", TRUE);
        g_setenv("FOSSIL_HOME", home_->str().c_str(), TRUE);
        g_setenv("BRZ_EMAIL", "Ann Tester <ann@example.org>", TRUE);
        g_setenv("BZR_EMAIL", "Ann Tester <ann@example.org>", TRUE);
    }
    void TearDown() override { home_.reset(); }

private:
    std::unique_ptr<TempDir> home_;
};

// Registered once per test program.
inline ::testing::Environment* const tool_identity = ::testing::AddGlobalTestEnvironment(new ToolIdentity);

inline std::shared_ptr<LocalFolder> local_folder(const std::string& path) {
    auto folder = std::make_shared<LocalFolder>(path);
    folder->touch();
    return folder;
}

}  // namespace quenzo::testing
