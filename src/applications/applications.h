#pragma once
// Outside programs described by their command line: is the program there,
// run it and wait, run it and capture its output, or start it in the
// background with a callback on the main loop when it ends. Programs always
// start from an argument vector; no shell ever sees the words.

#include <glib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "newfs/filepath.h"

namespace quenzo {

// A program ended with a non-zero exit status.
class ApplicationError : public Error {
public:
    ApplicationError(const std::string& program, const std::vector<std::string>& args,
                     int returncode, const std::string& stderr_text);
    const char* class_name() const noexcept override { return "ApplicationError"; }
    int returncode() const noexcept { return returncode_; }

private:
    int returncode_;
};

// The program of an application cannot be found (used by callers that
// require a program before they offer a feature).
class ApplicationLookUpError : public Error {
public:
    explicit ApplicationLookUpError(const std::string& program);
    const char* class_name() const noexcept override { return "ApplicationLookUpError"; }

protected:
    ApplicationLookUpError(std::string msg, std::string description, std::string class_desc)
        : Error(std::move(msg), std::move(description), std::move(class_desc)) {}
};

// The operating system refused to start a program (not found, not
// executable...): the message is the system's own text.
QUENZO_DECLARE_ERROR(ApplicationStartError, Error, "");

namespace applications {

// Splits a command line by the desktop-entry rule: double-quoted words keep
// their blanks and lose their quotes; single quotes mean nothing.
std::vector<std::string> split_quoted_strings(std::string_view text);

// True when this process runs in a Flatpak sandbox from which host programs
// can be started through "flatpak-spawn --host". Decided once per process.
bool host_reachable_from_sandbox();

}  // namespace applications

class Application {
public:
    static constexpr int STATUS_OK = 0;

    // Called on the main loop with the exit status when a spawned program
    // ends (0 for success, minus the signal number when it was killed).
    // Data that the caller wants back travels in the closure.
    using ExitCallback = std::function<void(int status)>;

    // cmd is a command line split by split_quoted_strings(); tryexeccmd is
    // the program to look for instead of the first word.
    explicit Application(std::string_view cmd, std::optional<std::string> tryexeccmd = {});
    explicit Application(std::vector<std::string> cmd, std::optional<std::string> tryexeccmd = {});
    Application(const char* cmd, std::optional<std::string> tryexeccmd = {})
        : Application(std::string_view(cmd), std::move(tryexeccmd)) {}
    virtual ~Application() = default;
    Application(const Application&) = default;
    Application& operator=(const Application&) = default;

    const std::vector<std::string>& cmd() const { return cmd_; }
    const std::optional<std::string>& tryexeccmd() const { return tryexeccmd_; }
    virtual std::string name() const;

    // Whether the program is present, without running it.
    virtual bool tryexec() const;

    // Sets a variable in the environment of every later run, pipe and
    // spawn; the rest of the environment is this process's.
    void set_environment(const std::string& name, const std::string& value);

    // Runs the command plus args in cwd (a folder object or path; absent:
    // the current folder) and waits. Throws ApplicationError on a non-zero exit status,
    // ApplicationStartError when the program cannot be started.
    virtual void run(const std::vector<std::string>& args = {}, const std::optional<FilePath>& cwd = std::nullopt) const;

    // Like run(), but returns standard output as lines that keep their line
    // ends; the exit status is not looked at, standard error only logged.
    virtual std::vector<std::string> pipe(const std::vector<std::string>& args = {},
                                          const std::optional<FilePath>& cwd = std::nullopt) const;
    // Like pipe(), for callers that must not use the output of a failed
    // run: a non-zero exit status throws ApplicationError.
    std::vector<std::string> pipe_checked(const std::vector<std::string>& args = {},
                                          const std::optional<FilePath>& cwd = std::nullopt) const;

    // Starts the command in the background and returns its process id, or
    // nothing when it could not be started (the failure is reported).
    virtual std::optional<GPid> spawn(const std::vector<std::string>& args = {},
                                      ExitCallback callback = {}, const std::optional<FilePath>& cwd = std::nullopt) const;

    bool operator==(const Application& other) const { return equals(other); }

protected:
    // Applications of another class are never equal; subclasses that stand
    // for one platform facility compare equal among themselves.
    virtual bool equals(const Application& other) const;
    // The argument vector of a run: cmd, then args, with "~" expanded in
    // the first word.
    std::vector<std::string> command_words(const std::vector<std::string>& args) const;

private:
    std::vector<std::string> cmd_;
    std::optional<std::string> tryexeccmd_;
    std::vector<std::pair<std::string, std::string>> environment_;
};

// Base of the applications that stand for a platform facility rather than a
// program: nothing to wait for, no process id, no exit callback.
class PlatformApplication : public Application {
public:
    // Refused: such an application never runs in the foreground.
    void run(const std::vector<std::string>& args = {}, const std::optional<FilePath>& cwd = std::nullopt) const final;
    std::vector<std::string> pipe(const std::vector<std::string>& args = {},
                                  const std::optional<FilePath>& cwd = std::nullopt) const final;
    // Opens each argument (a URI or a path text); a callback is refused.
    // Returns nothing: there is no process id to give.
    std::optional<GPid> spawn(const std::vector<std::string>& args = {}, ExitCallback callback = {},
                              const std::optional<FilePath>& cwd = std::nullopt) const final;

protected:
    explicit PlatformApplication(std::string class_name);
    virtual void open(const std::string& target) const = 0;
    // Any two of one class are equal.
    bool equals(const Application& other) const override;

private:
    std::string class_name_;
};

// The platform's default web browser; addresses open through it.
class WebBrowser : public PlatformApplication {
public:
    static constexpr std::string_view KEY = "webbrowser";
    WebBrowser() : PlatformApplication("WebBrowser") {}
    std::string name() const override;
    bool tryexec() const override;

protected:
    void open(const std::string& target) const override;
};

// The Windows shell's "open" action; unavailable on other platforms.
class StartFile : public PlatformApplication {
public:
    static constexpr std::string_view KEY = "startfile";
    StartFile() : PlatformApplication("StartFile") {}
    std::string name() const override;
    bool tryexec() const override;

protected:
    void open(const std::string& target) const override;
};

}  // namespace quenzo
