#pragma once
// "environ.ini" beside the program: environment settings applied at start,
// before anything reads the environment. Only the section "Environment"
// counts; values may refer to other keys (${NAME}, ${Section:key}, "$$"
// for "$"), and path elements starting "./" or "../" are made absolute
// against the install folder.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace quenzo {

// The file cannot be read as INI text; the launcher refuses to start.
QUENZO_DECLARE_ERROR(EnvironFileError, Error, "");

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

struct EnvironSettings {
    EnvironmentList variables;          // to set, in order
    std::vector<std::string> warnings;  // keys skipped, and why
};

// Resolves the file's text against `environment` (the variables as they
// stand, which also serve as defaults of every section). Every variable of
// `environment` comes back too, passed through the relative-path rewrite.
// A key whose references cannot be resolved (unknown name, loop, bad "$")
// is skipped with a warning; a file without the section "Environment" gives
// nothing but a warning. Throws EnvironFileError for text that is not INI.
EnvironSettings resolve_environ_ini(std::string_view text, const EnvironmentList& environment,
                                    const std::string& install_folder);

// Each element of a path list (":"-separated) that begins "./", "../", ".\"
// or "..\" becomes the install folder, "/" and the element, normalised.
std::string rewrite_relative_paths(std::string_view value, const std::string& install_folder);

// Applies "environ.ini" in the install folder to the process environment
// when it exists; returns whether it did. Warnings are logged. Throws
// EnvironFileError.
bool apply_environ_ini(const std::string& install_folder);

}  // namespace quenzo
