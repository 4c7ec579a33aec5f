#pragma once
// Runs a program as a user would, with its output piped, and waits for it.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenzo::testing {

struct ProgramRun {
    // The exit status; -1 when the program did not start or was killed.
    int status = -1;
    std::string out;
    std::string err;
};

// Changes to the test's own environment: a value sets the variable,
// std::nullopt removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs argv[0] (a path; the PATH is not searched) in `cwd`, or in the test's
// own working folder when empty. A program that cannot be started adds a
// test failure.
ProgramRun run_program(const std::vector<std::string>& argv, const EnvChanges& env = {},
                       const std::filesystem::path& cwd = {});

// Runs the programs at the same time, each as run_program runs one, and
// waits for all of them; their runs in the same order.
std::vector<ProgramRun> run_programs_together(const std::vector<std::vector<std::string>>& argvs,
                                              const EnvChanges& env = {}, const std::filesystem::path& cwd = {});

// The built quenzo program.
std::string quenzo_program();

}  // namespace quenzo::testing
