#pragma once
// What the version-control tests share: the tools run with an identity and
// a home folder of the test process's own (environment variables that the
// spawned tools inherit), so no test reads or writes the user's
// configuration of git, hg, fossil or brz; and a merge with a conflict.

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "applications/applications.h"
#include "base/strings.h"
#include "newfs/local.h"
#include "plugins/versioncontrol/versioncontrol.h"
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

// Each tool's way to a merge that stops on a conflict in Home.txt, as a
// shell script run in the notebook; TOOL stands for the tool's program.
inline void merge_with_conflict(const std::string& label, const VCSBackendPtr& vcs) {
    static const std::map<std::string, std::string> scripts = {
        {VCS::GIT(),
         "TOOL checkout -q -b other && echo other > Home.txt && TOOL commit -qam other && TOOL checkout -q - && "
         "echo mine > Home.txt && TOOL commit -qam mine && TOOL merge other"},
        {VCS::HG(),
         "echo one > Home.txt && TOOL commit -m one && TOOL update -r 0 && echo two > Home.txt && "
         "TOOL commit -m two && HGMERGE=internal:merge TOOL merge"},
        {VCS::BZR(),
         "TOOL branch -q . ../other && echo other > ../other/Home.txt && TOOL commit -q -m other ../other && "
         "echo mine > Home.txt && TOOL commit -q -m mine && TOOL merge -q ../other"},
        {VCS::FOSSIL(),
         "echo one > Home.txt && TOOL commit -m one --no-warnings --tag one && TOOL update prev && "
         "echo two > Home.txt && TOOL commit -m two --no-warnings --allow-fork && TOOL merge one"},
    };
    const std::string script = replace_all(scripts.at(label), "TOOL", vcs->application().cmd().front());
    Application(std::vector<std::string>{"sh", "-c", script}).pipe({}, FilePath(*vcs->notebook_dir()));
}

}  // namespace quenzo::testing
