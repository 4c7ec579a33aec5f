#pragma once
// GNU-style option parsing for the command line: long options by unique
// prefix (an exact name wins), values after "=" or in the next word,
// grouped short options, options mixed with positional words, "--" ending
// the options and a lone "-" counting as positional.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace quenzo {

// A broken option rule: an unknown option, a missing or surplus value or an
// ambiguous prefix. The message names the option as written; the launcher
// prefixes the program path.
QUENZO_DECLARE_ERROR(OptionError, Error, "");

// One accepted option: its long name (ending in "=" when it takes a value),
// its short letter ('\0' for none) and its help text.
struct OptionSpec {
    std::string long_name;
    char short_name = '\0';
    std::string help;

    bool takes_value() const { return !long_name.empty() && long_name.back() == '='; }
    // The long name without the "=" marker.
    std::string name() const { return takes_value() ? long_name.substr(0, long_name.size() - 1) : long_name; }
};

struct ParsedOption {
    std::string name;                  // long name of the option
    std::optional<std::string> value;  // absent for an option without value
};

struct ParsedWords {
    std::vector<ParsedOption> options;  // in the order given
    std::vector<std::string> positional;
};

// Throws OptionError. When a long name occurs in more than one spec, the
// first one counts.
ParsedWords parse_gnu_options(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs);

}  // namespace quenzo
