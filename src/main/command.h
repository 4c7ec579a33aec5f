#pragma once
// The base of every command-line command: its name, positional arguments,
// parsed options and working folder, plus the per-class tables of accepted
// arguments and options.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "main/option_parser.h"

namespace quenzo {

// Wrong use of the command line; the launcher prints only its message.
QUENZO_DECLARE_ERROR(UsageError, Error, "");

// A command whose subsystem is not part of this build yet.
QUENZO_DECLARE_ERROR(CommandNotAvailableError, Error, "");

// The given working folder, or the process's current folder when absent.
std::string working_folder(std::optional<std::string> pwd);

// true for an option without value; the text for an option with a value;
// a list for an option that collects repeated values.
using OptionValue = std::variant<bool, std::string, std::vector<std::string>>;

class Command {
public:
    // `pwd` resolves relative paths given on the command line; absent means
    // the process's current folder.
    explicit Command(std::string command, std::optional<std::string> pwd = std::nullopt);
    virtual ~Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const std::string& command() const { return command_; }
    const std::vector<std::string>& args() const { return args_; }
    const std::map<std::string, OptionValue>& opts() const { return opts_; }
    // Writable so that a command can put an empty list under an option
    // before parsing to collect its repeated values.
    std::map<std::string, OptionValue>& opts() { return opts_; }
    const std::string& pwd() const { return pwd_; }

    // Names of the positional arguments: "[NAME]" is optional, "NAME+"
    // takes one or more values.
    virtual const std::vector<std::string>& arguments() const;
    // The command's own options, accepted after default_options().
    virtual const std::vector<OptionSpec>& options() const;
    virtual const std::vector<OptionSpec>& default_options() const;
    // Help text of the command; empty means the general help text.
    virtual std::string cmdhelp() const { return {}; }

    // Parses the words: positional ones are appended to args(), options go
    // to opts(). Throws OptionError.
    void parse_options(const std::vector<std::string>& words);

    // Each name mapped to its option value, absent where not given.
    std::map<std::string, std::optional<OptionValue>> get_options(const std::vector<std::string>& names) const;
    bool has_option(const std::string& name) const { return opts_.count(name) != 0; }
    // The text of an option with a value, absent when not given.
    std::optional<std::string> option_text(const std::string& name) const;

    // The positional arguments checked against arguments() and padded with
    // absent values to its length. Throws UsageError.
    std::vector<std::optional<std::string>> get_arguments() const;

    // Logs a warning for each of the options that is set.
    void ignore_options(const std::vector<std::string>& names) const;

    // Performs the command; the result is the exit status.
    virtual int run() = 0;

protected:
    // The options that every command accepts: verbose, debug and help.
    static const std::vector<OptionSpec>& common_options();

    // For the commands of subsystems still to come: checks the arguments
    // (get_arguments()), then fails with a clear message.
    [[noreturn]] void fail_not_available() const;

private:
    std::string command_;
    std::vector<std::string> args_;
    std::map<std::string, OptionValue> opts_;
    std::string pwd_;
};

}  // namespace quenzo
