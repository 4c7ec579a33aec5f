/*
 * Starts external programs through GLib, either waiting for the result or leaving them in the
 * background, and hands targets to the desktop for the platform applications. A command line is
 * split into words, the call's arguments are appended, and the words go to one of two spawn
 * helpers. Both spawn paths try locally first and repeat the start through flatpak-spawn when that
 * fails inside a sandbox that can reach its host. Foreground calls report trouble by throwing,
 * while background starts show the user an error and return no PID. Exit callbacks of background
 * programs are delivered by the GLib main loop, so one has to be running for them to arrive.
 */
#include "applications/applications.h"

#include <gio/gio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "base/errors_report.h"
#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/lines.h"
#include "base/log.h"
#include "base/regex.h"
#include "base/strings.h"
#include "base/value.h"
#include "newfs/filepath.h"

namespace quenzo {

namespace {

const Logger applications_log("quenzo.applications");

// Flatpak places this file at the root of a sandbox, so its presence tells that the process runs
// inside one.
constexpr const char* kFlatpakInfo = "/.flatpak-info";

// For display in error text only: quotes inside an argument are not escaped, and an empty list
// still gives a pair of quotes. The words a and b c become "a" "b c".
std::string quoted_args(const std::vector<std::string>& args) {
    return "\"" + join(args, "\" \"") + "\"";
}

// Output of a program in UTF-8: taken as UTF-8 when it is valid, else in the
// locale's encoding, and as a last resort with invalid bytes replaced.
std::string decode_output(const std::string& bytes) {
    if (utf8_valid(bytes)) return bytes;
    gsize written = 0;
    // A failed conversion returns null, which leads on to the last resort below.
    GCharPtr converted(g_locale_to_utf8(bytes.data(), static_cast<gssize>(bytes.size()), nullptr,
                                        &written, nullptr));
    if (converted) return std::string(converted.get(), written);
    return take_gchar(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
}

// A NULL-terminated argv view of words for the GLib spawn calls.
class Argv {
public:
    // Only pointers into the strings are stored, so words must outlive this object and stay
    // unmodified while it is in use. The const_cast serves GLib's signature, which takes char**
    // but does not write to the strings.
    explicit Argv(const std::vector<std::string>& words) {
        for (const auto& w : words) pointers_.push_back(const_cast<char*>(w.c_str()));
        pointers_.push_back(nullptr);
    }
    char** get() { return pointers_.data(); }

private:
    std::vector<char*> pointers_;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment of a child: this process's with the given variables set;
// null (inherit as is) when none are given.
GStrvPtr child_environment(const Environment& environment) {
    // A null envp makes GLib pass on the parent's environment.
    if (environment.empty()) return nullptr;
    // This is a copy, so the variables set below reach the child and leave this process untouched.
    gchar** envp = g_get_environ();
    // The call may reallocate the array and takes ownership of the old one, so envp must be
    // replaced by its result each time. TRUE lets a given variable override an inherited one.
    for (const auto& [name, value] : environment) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);
    return GStrvPtr(envp);
}

// The host does not see the sandbox's environment: the variables travel as
// options of the launcher.
std::vector<std::string> with_flatpak_host(const std::vector<std::string>& words,
                                           const Environment& environment = {}) {
    // The launcher's own options must come before the program, since what follows the program name
    // belongs to the program. With A=1 and the word ls the result is flatpak-spawn --host
    // --env=A=1 ls.
    std::vector<std::string> out{"flatpak-spawn", "--host"};
    for (const auto& [name, value] : environment) out.push_back("--env=" + name + "=" + value);
    out.insert(out.end(), words.begin(), words.end());
    return out;
}

// Exit code of a wait status; a program killed by a signal gives minus the
// signal number.
int exit_code(int wait_status) {
    // The raw wait status packs several facts and can't be compared with an exit code directly. A
    // program that exits with 3 gives 3, and one killed by SIGKILL gives -9, so a negative value
    // can't be mistaken for a normal exit.
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return -WTERMSIG(wait_status);
    return wait_status;
}

// Runs words with output and errors discarded: true when the program
// started and exited with status 0.
bool quiet_run_succeeds(const std::vector<std::string>& words) {
    Argv argv(words);
    gint wait_status = 0;
    GError* raw_error = nullptr;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                          G_SPAWN_STDERR_TO_DEV_NULL);
    bool started = g_spawn_sync(nullptr, argv.get(), nullptr, flags, nullptr, nullptr, nullptr,
                                nullptr, &wait_status, &raw_error);
    GErrorPtr error(raw_error);
    // The status means something only if the program started; otherwise it still holds its initial
    // 0, which would read as success.
    return started && exit_code(wait_status) == 0;
}

// What a finished program left behind: the converted exit code and the raw bytes of its streams,
// not yet decoded. The field out stays empty when standard output was not captured.
struct SyncResult {
    int status = 0;
    std::string out;
    std::string err;
};

// Runs words to the end. Tries again on the host from a sandbox when the
// program cannot be started; otherwise the start failure is thrown.
SyncResult run_sync(const std::vector<std::string>& words, const std::optional<FilePath>& cwd,
                    bool capture_stdout, const Environment& environment) {
    GStrvPtr envp = child_environment(environment);
    // Standard error is captured in either case, because callers put it in the exception or the
    // log. Standard output is dropped at the source when nobody wants it.
    GSpawnFlags flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN |
                                                 (capture_stdout ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL));
    // One start, local or through the host. It overwrites every field of result, so a second
    // attempt leaves nothing of the first. The return value says whether the program started, not
    // whether it succeeded.
    auto attempt = [&](const std::vector<std::string>& argv_words, SyncResult& result,
                       GErrorPtr& error) {
        Argv argv(argv_words);
        gchar* out = nullptr;
        gchar* err = nullptr;
        gint wait_status = 0;
        GError* raw_error = nullptr;
        gboolean ok = g_spawn_sync(cwd ? cwd->path().c_str() : nullptr, argv.get(), envp.get(), flags,
                                   nullptr, nullptr, capture_stdout ? &out : nullptr, &err,
                                   &wait_status, &raw_error);
        // GLib hands over ownership of the error and of both output buffers, which are taken over
        // here whether the start worked or not.
        error.reset(raw_error);
        result.out = take_gchar(out);
        result.err = take_gchar(err);
        result.status = exit_code(wait_status);
        return ok != FALSE;
    };
    SyncResult result;
    GErrorPtr error;
    // A program that starts and then exits with a failure also returns here. Only a failed start
    // leads to the host, so a command is not run twice because of its exit code.
    if (attempt(words, result, error)) return result;
    if (applications::host_reachable_from_sandbox()) {
        GErrorPtr host_error;
        if (attempt(with_flatpak_host(words, environment), result, host_error)) return result;
    }
    // The local error is reported even if the host was tried too; the one from the host attempt is
    // dropped.
    throw ApplicationStartError(error ? error->message : "Failed to start: " + words.front());
}

// Shown to the user (a dialog in the GUI), since no caller waits for the
// program to report to.
void report_start_failure(const std::string& program) {
    show_error(std::make_exception_ptr(ApplicationStartError(format(tr("Failed running: %s"), program))));
}

std::string current_folder() { return take_gchar(g_get_current_dir()); }

// Carries the callback through GLib's untyped user data pointer. It lives on the heap because it
// must outlast the spawn call that creates it.
struct ChildWatch {
    Application::ExitCallback callback;
};

// Called by the main loop once the child has ended. The callback runs under a guard because a C++
// exception must not unwind through GLib's C frames.
void on_child_exit(GPid pid, gint wait_status, gpointer data) {
    g_spawn_close_pid(pid);
    guard_callback("Exception in a program's exit callback",
                   [&] { static_cast<ChildWatch*>(data)->callback(exit_code(wait_status)); });
}

// Destroy notification of the watch: takes back the ownership that spawn released to GLib and
// deletes the state when the pointer goes out of scope.
void free_child_watch(gpointer data) {
    std::unique_ptr<ChildWatch> owner(static_cast<ChildWatch*>(data));
}

// Starts one background program, returning its PID, or nullopt with error filled in. The caller
// must set watch exactly when it will add a child watch.
std::optional<GPid> spawn_async(const std::vector<std::string>& words, const std::string& cwd,
                                bool watch, const Environment& environment, GErrorPtr& error) {
    // GLib reaps the child itself unless told not to. A child watch needs the exit status, so
    // reaping is left to it; without a watch the flag would leave a zombie behind.
    GStrvPtr envp = child_environment(environment);
    GSpawnFlags flags = static_cast<GSpawnFlags>(
        G_SPAWN_SEARCH_PATH | G_SPAWN_CHILD_INHERITS_STDIN | (watch ? G_SPAWN_DO_NOT_REAP_CHILD : 0));
    Argv argv(words);
    GPid pid = 0;
    GError* raw_error = nullptr;
    if (g_spawn_async(cwd.c_str(), argv.get(), envp.get(), flags, nullptr, nullptr, &pid, &raw_error))
        return pid;
    error.reset(raw_error);
    return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- errors

ApplicationError::ApplicationError(const std::string& program, const std::vector<std::string>& args,
                                   int returncode, const std::string& stderr_text)
    : Error(format(tr("Failed to run application: %s"), program),
            replace_all(replace_all(tr("%(cmd)s\nreturned non-zero exit status %(code)i"), "%(cmd)s",
                                    program + " " + quoted_args(args)),
                        "%(code)i", std::to_string(returncode)) +
                (stderr_text.empty() ? std::string() : "\n\n" + stderr_text)),
      returncode_(returncode) {}

ApplicationLookUpError::ApplicationLookUpError(const std::string& program)
    : Error(format(tr("Cound not find application: %s"), program)) {}

// ---------------------------------------------------------------- helpers

namespace applications {

// Works in two passes: first cut the text into words with their quotes still on, then strip the
// quotes and unescape. For example, "a b" c gives the two words a b and c. Quoted and unquoted
// parts that touch are separate words, so x"y z" gives x and y z.
std::vector<std::string> split_quoted_strings(std::string_view text) {
    // A backslash-quote inside a quoted word does not end it; the regex
    // backtracks like the desktop-entry readers do for a trailing backslash.
    static const Regex word_re(R"(^(?:"(?:\\"|[^"])*"|[^\s"]+))");
    // Drops a backslash only in front of a non-word character: \" becomes ", while \n in a path
    // such as C:\new keeps its backslash.
    static const Regex unescape_re(R"(\\([^\w]))");
    static const Regex space_re(R"(^\s+)");

    std::string rest = strip(text);
    std::vector<std::string> words;
    while (!rest.empty()) {
        auto m = word_re.search(rest);
        // No match means an opening quote without a partner. The remainder is then split at
        // whitespace with the quote kept as an ordinary character, so "a b without an end gives "a
        // and b.
        if (!m) {
            for (auto& piece : split_whitespace(rest)) words.push_back(std::move(piece));
            break;
        }
        words.emplace_back(m->str());
        // A match is at least one character long, so rest shrinks in each round and the loop ends.
        rest.erase(0, m->end());
        if (auto space = space_re.search(rest)) rest.erase(0, space->end());
    }

    std::vector<std::string> out;
    for (auto& word : words) {
        // The size check keeps a lone quote, which is both front and back, from being cut as a
        // pair.
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
            word = unescape_re.replace(std::string_view(word).substr(1, word.size() - 2),
                                       [](const RegexMatch& m) { return std::string(m.str(1)); });
        }
        // Empty words are dropped, so "" in a command line yields no argument.
        if (!word.empty()) out.push_back(std::move(word));
    }
    return out;
}

// Being in a sandbox is not enough, as the sandbox may lack permission to start host programs; a
// harmless command is therefore run there as a probe. The probe runs once per process and its
// answer, yes or no, is kept. call_once makes concurrent first callers wait for it.
bool host_reachable_from_sandbox() {
    static std::once_flag once;
    static bool reachable = false;
    std::call_once(once, [] {
        reachable = g_file_test(kFlatpakInfo, G_FILE_TEST_EXISTS) &&
                    quiet_run_succeeds({"flatpak-spawn", "--host", "which", "which"});
    });
    return reachable;
}

}  // namespace applications

// ---------------------------------------------------------------- Application

Application::Application(std::string_view cmd, std::optional<std::string> tryexeccmd)
    : Application(applications::split_quoted_strings(cmd), std::move(tryexeccmd)) {}

Application::Application(std::vector<std::string> cmd, std::optional<std::string> tryexeccmd)
    : cmd_(std::move(cmd)), tryexeccmd_(std::move(tryexeccmd)) {}

// Keeps at most one entry per name: setting a known name again replaces its value in place.
void Application::set_environment(const std::string& name, const std::string& value) {
    for (auto& [known, known_value] : environment_) {
        if (known == name) {
            known_value = value;
            return;
        }
    }
    environment_.emplace_back(name, value);
}

std::string Application::name() const { return cmd_.empty() ? std::string() : cmd_.front(); }

// The typeid check makes objects of different classes unequal even when their commands match. The
// environment is not compared.
bool Application::equals(const Application& other) const {
    return typeid(*this) == typeid(other) && cmd_ == other.cmd_ && tryexeccmd_ == other.tryexeccmd_;
}

bool Application::tryexec() const {
    // The separate try command, if there is one, decides alone; the program to be started is then
    // not looked up.
    std::string program = tryexeccmd_ ? *tryexeccmd_ : name();
    if (program.empty()) return false;
    if (g_path_is_absolute(program.c_str())) return g_file_test(program.c_str(), G_FILE_TEST_IS_REGULAR);

    const char* path_env = std::getenv("PATH");
    for (const auto& folder : split(path_env ? path_env : "", G_SEARCHPATH_SEPARATOR_S)) {
        std::string candidate = folder + "/" + program;
        if (g_file_test(candidate.c_str(), G_FILE_TEST_IS_REGULAR) &&
            g_file_test(candidate.c_str(), G_FILE_TEST_IS_EXECUTABLE))
            return true;
    }

    // Reached only when PATH has no match: the program may still exist on the host, where run and
    // spawn would find it.
    if (applications::host_reachable_from_sandbox())
        return quiet_run_succeeds({"flatpak-spawn", "--host", "which", program});
    return false;
}

// Builds the full word list for one call. The result is never empty, which is why callers may use
// front() and begin() + 1 without checking.
std::vector<std::string> Application::command_words(const std::vector<std::string>& args) const {
    std::vector<std::string> words = cmd_;
    words.insert(words.end(), args.begin(), args.end());
    if (words.empty()) throw std::logic_error("Application has no command");
    // No shell is involved that would expand ~, so it is done here, and only for the program;
    // arguments are passed on as they are.
    if (words.front().starts_with("~")) {
        try {
            words.front() = FilePath(words.front()).path();
        } catch (const std::invalid_argument&) {
            // "~user" and the like: left for the system to fail on
        }
    }
    return words;
}

namespace {

std::string repr_words(const std::vector<std::string>& words) {
    ValueList list;
    for (const auto& w : words) list.emplace_back(w);
    return Value(std::move(list)).repr();
}

std::string repr_cwd(const std::optional<FilePath>& cwd) { return cwd ? Value(cwd->path()).repr() : "None"; }

}  // namespace

// Waits for the program and throws on any non-zero status, with its error output in the exception.
// Standard output is discarded.
void Application::run(const std::vector<std::string>& args, const std::optional<FilePath>& cwd) const {
    auto words = command_words(args);
    applications_log.info("Running: %r (cwd: %r)", repr_words(words), repr_cwd(cwd));
    SyncResult result = run_sync(words, cwd, false, environment_);
    if (result.status != STATUS_OK) {
        std::vector<std::string> rest(words.begin() + 1, words.end());
        throw ApplicationError(words.front(), rest, result.status, decode_output(result.err));
    }
}

namespace {
// Shared by both pipe methods. Error output is logged even when the program succeeds; judging the
// status is left to the caller.
SyncResult run_piped(const std::vector<std::string>& words, const std::optional<FilePath>& cwd,
                     const Environment& environment) {
    applications_log.info("Running: %r (cwd: %r)", repr_words(words), repr_cwd(cwd));
    SyncResult result = run_sync(words, cwd, true, environment);
    if (!result.err.empty()) applications_log.warning("%s", decode_output(result.err));
    return result;
}
std::vector<std::string> output_lines(const SyncResult& result) {
    // text must be a named variable because the lines below are views into it; they are copied
    // into strings before it goes away.
    const std::string text = replace_all(decode_output(result.out), "\r\n", "\n");
    const std::vector<std::string_view> lines = split_lines_keepends(text);
    return {lines.begin(), lines.end()};
}
}  // namespace

// Ignores the exit status, so a failing program still gives the lines it printed. Only a program
// that can't be started throws; pipe_checked is the strict variant.
std::vector<std::string> Application::pipe(const std::vector<std::string>& args,
                                           const std::optional<FilePath>& cwd) const {
    return output_lines(run_piped(command_words(args), cwd, environment_));
}

std::vector<std::string> Application::pipe_checked(const std::vector<std::string>& args,
                                                   const std::optional<FilePath>& cwd) const {
    auto words = command_words(args);
    SyncResult result = run_piped(words, cwd, environment_);
    if (result.status != STATUS_OK) {
        std::vector<std::string> rest(words.begin() + 1, words.end());
        throw ApplicationError(words.front(), rest, result.status, decode_output(result.err));
    }
    return output_lines(result);
}

// Returns at once. On a failed start the result is nullopt and the callback is never called.
std::optional<GPid> Application::spawn(const std::vector<std::string>& args, ExitCallback callback,
                                       const std::optional<FilePath>& cwd) const {
    auto words = command_words(args);
    std::string folder = cwd ? cwd->path() : current_folder();
    applications_log.info("Spawning: %s (cwd: %s)", repr_words(words), folder);

    // Taken before the callback is moved away below, since a moved-from callback can no longer
    // tell whether one was given.
    bool watch = static_cast<bool>(callback);
    GErrorPtr error;
    auto pid = spawn_async(words, folder, watch, environment_, error);
    if (!pid && applications::host_reachable_from_sandbox()) {
        GErrorPtr host_error;
        // The variables go to the host program as launcher options, and to the launcher itself
        // through its environment.
        pid = spawn_async(with_flatpak_host(words, environment_), folder, watch, environment_, host_error);
    }
    if (!pid) {
        // Nobody waits for a background program, so its failure is reported
        // here instead of reaching the caller.
        if (error) applications_log.debug("%s", error->message);
        report_start_failure(words.front());
        return std::nullopt;
    }

    applications_log.debug("Process started with PID: %i", static_cast<long long>(*pid));
    if (watch) {
        // The unique_ptr holds the state until release() passes it to the watch, which frees it
        // through free_child_watch.
        auto state = std::make_unique<ChildWatch>(ChildWatch{std::move(callback)});
        g_child_watch_add_full(G_PRIORITY_DEFAULT, *pid, on_child_exit, state.release(),
                               free_child_watch);
    }
    return pid;
}

// ---------------------------------------------------------------- platform applications

PlatformApplication::PlatformApplication(std::string class_name)
    : Application(std::vector<std::string>{}), class_name_(std::move(class_name)) {}

// There is no command to wait for, so the foreground methods refuse with a logic_error: calling
// them is a programming mistake, not a runtime failure.
void PlatformApplication::run(const std::vector<std::string>&, const std::optional<FilePath>&) const {
    throw std::logic_error(class_name_ + " can not run in foreground");
}

std::vector<std::string> PlatformApplication::pipe(const std::vector<std::string>&,
                                                   const std::optional<FilePath>&) const {
    throw std::logic_error(class_name_ + " can not run in foreground");
}

// Opens the targets one after another; with no arguments nothing happens. There is no child
// process, so nullopt is the normal result here and does not signal a failure. A callback is
// rejected because no exit could ever trigger it.
std::optional<GPid> PlatformApplication::spawn(const std::vector<std::string>& args,
                                               ExitCallback callback, const std::optional<FilePath>&) const {
    if (callback) throw std::logic_error(class_name_ + " does not support a callback");
    for (const auto& target : args) open(target);
    return std::nullopt;
}

// These applications have no command of their own to compare, so two objects of the same class
// count as equal.
bool PlatformApplication::equals(const Application& other) const {
    return typeid(*this) == typeid(other);
}

namespace {

// The application that the desktop registered for web addresses.
GObjectPtr<GAppInfo> default_browser() {
    // GLib returns a new reference, which adopt takes over without adding another.
    return GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_uri_scheme("http"));
}

}  // namespace

std::string WebBrowser::name() const { return tr("Default") + " (webbrowser)"; }

// Available exactly when the desktop has an application registered for http; the object is
// released again at once.
bool WebBrowser::tryexec() const { return static_cast<bool>(default_browser()); }

void WebBrowser::open(const std::string& target) const {
    applications_log.info("Opening in webbrowser: %s", target);
    auto browser = default_browser();
    GError* raw_error = nullptr;
    if (browser) {
        // A one-element list on the stack is enough, as GLib only reads it during the call and
        // does not take ownership.
        GList uris{const_cast<char*>(target.c_str()), nullptr, nullptr};
        if (g_app_info_launch_uris(browser.get(), &uris, nullptr, &raw_error)) return;
    }
    // Both failures end up here. Without a registered browser there is no GLib error to log, but
    // the user is still told.
    GErrorPtr error(raw_error);
    if (error) applications_log.debug("%s", error->message);
    report_start_failure(name());
}

std::string StartFile::name() const { return tr("Default") + " (os)"; }

// Decided by the platform at compile time, without looking for a program.
bool StartFile::tryexec() const {
#ifdef G_OS_WIN32
    return true;
#else
    return false;
#endif
}

void StartFile::open(const std::string& target) const {
    // The shell's "open" exists on Windows only; elsewhere the desktop
    // integration never hands out this application.
    applications_log.info("%s", target);
    report_start_failure(name());
}

}  // namespace quenzo
