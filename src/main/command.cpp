/*
 * Collects a command's words into positional arguments and options, and checks the arguments
 * against what the class declares. parse_options() has to run first; get_arguments() and the
 * option getters then read what it stored. Subclasses steer both through the virtual tables
 * arguments(), options() and default_options().
 */
#include "main/command.h"

#include <glib.h>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/strings.h"

namespace quenzo {

namespace {
const Logger command_log("quenzo.main");
}  // namespace

// An empty string that is present is kept; only an absent one falls back. g_get_current_dir()
// returns a newly allocated string, which take_gchar() takes over.
std::string working_folder(std::optional<std::string> pwd) {
    return pwd ? std::move(*pwd) : take_gchar(g_get_current_dir());
}

// The folder is fixed at construction, so a later change of the process's folder does not affect
// the command.
Command::Command(std::string command, std::optional<std::string> pwd)
    : command_(std::move(command)), pwd_(working_folder(std::move(pwd))) {}

// With no names declared, get_arguments() rejects every positional word.
const std::vector<std::string>& Command::arguments() const {
    static const std::vector<std::string> none;
    return none;
}

const std::vector<OptionSpec>& Command::options() const {
    static const std::vector<OptionSpec> none;
    return none;
}

const std::vector<OptionSpec>& Command::default_options() const { return common_options(); }

const std::vector<OptionSpec>& Command::common_options() {
    static const std::vector<OptionSpec> common{
        {"verbose", 'V', "Verbose output"},
        {"debug", 'D', "Debug output"},
        {"help", 'h', "Print help text and exit"},
    };
    return common;
}

void Command::parse_options(const std::vector<std::string>& words) {
    std::vector<OptionSpec> accepted = default_options();
    accepted.insert(accepted.end(), options().begin(), options().end());
    // Parsing comes before any member is changed, so an OptionError leaves args_ and opts_ as they
    // were.
    ParsedWords parsed = parse_gnu_options(words, accepted);
    args_.insert(args_.end(), parsed.positional.begin(), parsed.positional.end());
    for (auto& option : parsed.options) {
        if (!option.value) {
            opts_[option.name] = true;
            continue;
        }
        auto found = opts_.find(option.name);
        if (found != opts_.end()) {
            // A list put there beforehand collects: the values "a" and "b" give {"a", "b"}.
            // Without the list the later value replaces the earlier one, leaving "b".
            if (auto* list = std::get_if<std::vector<std::string>>(&found->second)) {
                list->push_back(std::move(*option.value));
                continue;
            }
        }
        opts_[option.name] = std::move(*option.value);
    }
}

std::map<std::string, std::optional<OptionValue>> Command::get_options(const std::vector<std::string>& names) const {
    std::map<std::string, std::optional<OptionValue>> out;
    for (const auto& name : names) {
        auto found = opts_.find(name);
        out[name] = found == opts_.end() ? std::nullopt : std::optional<OptionValue>(found->second);
    }
    return out;
}

// Also absent when the option is set but holds true or a list; has_option() tells these cases
// apart.
std::optional<std::string> Command::option_text(const std::string& name) const {
    auto found = opts_.find(name);
    if (found == opts_.end()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
    return std::nullopt;
}

// For the names {"NOTEBOOK", "[PAGE]"} the minimum is 1: no word or three words throw, and one
// word gives that word followed by an absent value.
std::vector<std::optional<std::string>> Command::get_arguments() const {
    const auto& names = arguments();
    std::size_t minimum = 0;
    for (const auto& name : names)
        if (name.rfind("[", 0) != 0) ++minimum;
    if (args_.size() < minimum) throw UsageError(format("Command %s takes %i arguments", command_, minimum));
    // Only a plus sign at the very end of the last name lifts the upper limit.
    bool open_ended = !names.empty() && names.back().back() == '+';
    if (args_.size() > names.size() && !open_ended)
        throw UsageError(format("Command %s takes only %i arguments", command_, names.size()));
    std::vector<std::optional<std::string>> out(args_.begin(), args_.end());
    if (out.size() < names.size()) out.resize(names.size());
    return out;
}

void Command::ignore_options(const std::vector<std::string>& names) const {
    for (const auto& name : names)
        if (has_option(name)) command_log.warning("Option \"%s\" is ignored for this command", name);
}

void Command::fail_not_available() const {
    // Called only for its check: a wrong number of arguments is reported as UsageError before the
    // command is called unavailable.
    get_arguments();
    throw CommandNotAvailableError(format("Command %s is not available yet", command_));
}

}  // namespace quenzo
