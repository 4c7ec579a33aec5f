/*
 * Turns a raw command line into a prepared process and an exit status. launch() locates the
 * program and its install folder first, because the data folders, the environment file and the
 * catalogs are looked up from them, and then sets up logging, locale, translations and home before
 * the command runs. Several steps hand on their results through environment variables such as
 * XDG_DATA_DIRS and HOME, so their order matters. Once log_to_file() has redirected the outputs,
 * print_failure() also writes to the saved original standard error.
 */
#include "main/launcher.h"

#include <fcntl.h>
#include <glib.h>
#include <langinfo.h>
#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "base/error.h"
#include "base/errors_report.h"
#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/tmpdir.h"
#include "config/basedirs.h"
#include "main/command.h"
#include "main/environ_ini.h"
#include "main/main.h"

// Where an installation keeps the rest of itself, relative to the program's
// folder (set by the install rules).
#ifndef QUENZO_BINDIR_TO_MODULEDIR
#define QUENZO_BINDIR_TO_MODULEDIR "../lib/quenzo"
#endif
#ifndef QUENZO_BINDIR_TO_DATADIR
#define QUENZO_BINDIR_TO_DATADIR "../share"
#endif
#ifndef QUENZO_BINDIR_TO_LOCALEDIR
#define QUENZO_BINDIR_TO_LOCALEDIR "../share/locale"
#endif

namespace quenzo {

namespace {

const Logger launcher_log("quenzo.launcher");

constexpr const char* GUI_MODULE_FILE = "quenzo-gui.so";

// An unset variable and an empty one both come back as "", so callers treat them alike.
std::string env(const char* name) {
    const char* value = g_getenv(name);
    return value ? value : "";
}

// The empty path that env() gives for an unset variable counts as no folder.
bool is_dir(const std::string& path) { return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

std::string dirname(const std::string& path) { return take_gchar(g_path_get_dirname(path.c_str())); }

std::string build_path(const std::string& a, const std::string& b) {
    return take_gchar(g_build_filename(a.c_str(), b.c_str(), nullptr));
}

// GLib's own warnings and criticals go into our log, in our line format.
GLogWriterOutput glib_log_writer(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
    std::string domain, message;
    for (gsize i = 0; i < n_fields; ++i) {
        std::string_view key = fields[i].key;
        // GLib marks zero-terminated strings with length -1. A field with a real length need not
        // end in a zero byte, so it must not be read as a C string.
        if (fields[i].length >= 0 || !fields[i].value) continue;  // only text fields
        if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
        if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    }
    LogLevel ours = LogLevel::Debug;
    // `level` is a set of bits, so the gravest group is tested first. A record with none of the
    // tested bits, such as G_LOG_LEVEL_DEBUG, stays at Debug.
    if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ours = LogLevel::Error;
    else if (level & G_LOG_LEVEL_WARNING) ours = LogLevel::Warning;
    else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) ours = LogLevel::Info;
    // GLib's chatty debug output only when G_MESSAGES_DEBUG asks for it.
    if (ours <= LogLevel::Info && g_log_writer_default_would_drop(level, domain.empty() ? nullptr : domain.c_str()))
        return G_LOG_WRITER_HANDLED;
    // GLib's messages quote file names as they are.
    message = escape_log_value(message);
    // The domain serves both as logger name and as prefix: domain "Gtk" with message "x" gives
    // "Gtk: x". Without a domain the record goes under "glib", unprefixed.
    log_record(ours, domain.empty() ? "glib" : domain, domain.empty() ? message : domain + ": " + message);
    return G_LOG_WRITER_HANDLED;
}

void setup_logging(const std::vector<std::string>& argv) {
    // A command's errors and warnings belong on its standard error, whether
    // that is a terminal or a pipe: scripts and users both read them there.
    set_log_level(log_level_from_args(argv));
    // GLib accepts a writer function only once per process, so setup_logging() must not run a
    // second time.
    g_log_set_writer_func(glib_log_writer, nullptr, nullptr);
}

void setup_locale() {
    // When the environment names an unknown locale, this changes nothing and the process stays in
    // the "C" locale it started with, so the fallback to UTF-8 below applies then too.
    if (!std::setlocale(LC_ALL, "")) {
        launcher_log.error("Could not set locale settings: LANG=%s LC_ALL=%s", env("LANG"), env("LC_ALL"));
    }
    // Like the C locale coercion of other UTF-8 programs: without a locale
    // configured, text is still UTF-8 rather than ASCII.
    std::string ctype = std::setlocale(LC_CTYPE, nullptr);
    if (ctype == "C" || ctype == "POSIX") {
        // Only the character type category is replaced, which leaves sorting, number formats and
        // messages as configured. Systems spell this locale in two ways; if neither exists, the
        // encoding stays ASCII and the warning below is logged.
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
    }
    std::string encoding = nl_langinfo(CODESET);
    std::string lower = utf8_lower(encoding);
    // "ansi_x3.4-1968" is the name glibc gives to ASCII in its "C" locale.
    if (lower == "ascii" || lower == "us-ascii" || lower == "ansi_x3.4-1968") {
        launcher_log.warning("Your system encoding is set to %s, if you want support for special characters\n"
                    "or see errors due to encoding, please ensure to configure your system to use \"UTF-8\"",
                    encoding);
    }
}

// Works on the text alone, so the path need not exist and links are not followed: "../share"
// relative to "/usr/bin" gives "/usr/share". An absolute `path` ignores `relative_to`.
std::string canonical_path(const std::string& path, const std::string& relative_to) {
    return take_gchar(g_canonicalize_filename(path.c_str(), relative_to.c_str()));
}

void setup_translations(const std::string& executable, const std::string& install_folder) {
    std::string folder = g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)
                             ? std::string("/app/share/locale/")
                             : build_path(dirname(executable), "locale");
    // TEXTDOMAINDIR is taken as it is, without a check that the folder exists, so a wrong value
    // there keeps the installed catalogs from being tried.
    if (!is_dir(folder)) folder = env("TEXTDOMAINDIR");
    if (folder.empty()) {
        // The catalogs of the prefix the program is installed in; for the
        // system's own prefix that is the default location anyway.
        std::string installed = canonical_path(QUENZO_BINDIR_TO_LOCALEDIR, install_folder);
        if (is_dir(installed)) folder = installed;
    }
    bool ok = true;
    // With no folder found, the binding is skipped and gettext searches its default location.
    if (!folder.empty()) ok = bindtextdomain(QUENZO_TEXT_DOMAIN, folder.c_str()) != nullptr;
    // Makes gettext return UTF-8 whatever encoding the locale has.
    ok = ok && bind_textdomain_codeset(QUENZO_TEXT_DOMAIN, "UTF-8") != nullptr;
    ok = ok && textdomain(QUENZO_TEXT_DOMAIN) != nullptr;
    if (!ok) launcher_log.error("Error loading translation: %s", g_strerror(errno));
}

// Returns false when the process cannot go on without a home folder.
bool setup_home_and_user() {
    std::string home = env("HOME");
    if (home.empty()) {
        // The user database still knows it; everything that stores
        // configuration depends on it.
        home = g_get_home_dir();
        if (home.empty()) return false;
        g_setenv("HOME", home.c_str(), TRUE);
        launcher_log.warning("Environment variable $HOME was not set, set to \"%s\"", home);
    }
    // Only logged: a home folder that does not exist does not stop the start-up, unlike one that
    // is unknown.
    if (!is_dir(home)) launcher_log.error("Environment variable $HOME does not point to an existing folder: %s", home);
    if (env("USER").empty()) {
        // The last part of the home path stands in for the user name: "/home/user1" gives "user1".
        std::string user = take_gchar(g_path_get_basename(home.c_str()));
        g_setenv("USER", user.c_str(), TRUE);
        launcher_log.info("Environment variable $USER was not set, set to \"%s\"", user);
    }
    return true;
}

// Uses write() and _exit() because the signal may arrive in the middle of a stream operation, and
// exit() would run static destructors while other code is halfway through its work. The length
// leaves out the terminating zero: 10 of the array's 11 bytes.
extern "C" void on_interrupt(int) {
    static const char message[] = "Interrupt\n";
    ssize_t written = write(STDERR_FILENO, message, sizeof(message) - 1);
    (void)written;
    remove_process_tmpdir();
    _exit(1);
}

// Ends the process as the signal would, without leaving the temporary
// folder behind.
extern "C" void on_terminate(int signal) {
    remove_process_tmpdir();
    // The signal is blocked while its own handler runs, so the raised one is delivered when the
    // handler returns. By then the default action is back, and the parent process sees a death by
    // that signal rather than an exit status.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Makes the output end in exactly one newline: "x\n\n" prints as "x\n", and an empty text as a
// blank line.
void print_line(std::ostream& err, std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    err << text << '\n' << std::flush;
}

}  // namespace

std::string find_executable(const std::string& argv0) {
    if (argv0.find('/') == std::string::npos) {
        std::string found = take_gchar(g_find_program_in_path(argv0.c_str()));
        if (!found.empty()) return found;
    }
    // launch() passes an empty name when the argument vector is empty; Linux still knows the
    // running file then.
    if (argv0.empty()) {
        std::string self = take_gchar(g_file_read_link("/proc/self/exe", nullptr));
        if (!self.empty()) return self;
    }
    // Also reached by a bare name that PATH does not hold, which is then taken as a file in the
    // working folder.
    return take_gchar(g_canonicalize_filename(argv0.c_str(), nullptr));
}

std::string find_install_folder(const std::string& executable) {
    GCharPtr real(realpath(executable.c_str(), nullptr));  // realpath() allocates with malloc
    // realpath() gives null for a file that does not exist; the folder then comes from the path as
    // written. For a link "/usr/local/bin/quenzo" to "/opt/quenzo/bin/quenzo" the result is
    // "/opt/quenzo/bin".
    return dirname(real ? std::string(real.get()) : executable);
}

void add_install_data_dirs(const std::string& install_folder) {
    for (const char* relative : {"share", "_internal/share"}) {
        std::string folder = canonical_path(relative, install_folder);
        if (!is_dir(folder)) continue;
        // Read afresh on each pass, so that "_internal/share" is added after a "share" found just
        // before it.
        std::string dirs = env("XDG_DATA_DIRS");
        dirs = dirs.empty() ? folder : dirs + G_SEARCHPATH_SEPARATOR_S + folder;
        g_setenv("XDG_DATA_DIRS", dirs.c_str(), TRUE);
    }
}

void add_prefix_data_dir(const std::string& install_folder) {
    const std::string folder = canonical_path(QUENZO_BINDIR_TO_DATADIR, install_folder);
    if (!is_dir(build_path(folder, "quenzo"))) return;
    std::string dirs = strip(env("XDG_DATA_DIRS"));
    // The defaults of the base folders.
    if (dirs.empty()) dirs = std::string("/usr/share/") + G_SEARCHPATH_SEPARATOR_S + "/usr/local/share/";
    // Both sides are compared in canonical form, so "/usr/share/" matches "/usr/share", and a
    // program in "/usr/bin" with the variable unset leaves it unset. For "/opt/quenzo/bin" the new
    // value is "/opt/quenzo/share:/usr/share/:/usr/local/share/". Relative entries are passed over
    // in the comparison but stay in the value.
    for (const std::string& dir : split(dirs, G_SEARCHPATH_SEPARATOR_S))
        if (g_path_is_absolute(dir.c_str()) && canonical_path(dir, "/") == folder) return;
    dirs = folder + G_SEARCHPATH_SEPARATOR_S + dirs;
    g_setenv("XDG_DATA_DIRS", dirs.c_str(), TRUE);
}

std::string find_gui_module(const std::string& install_folder) {
    std::string beside = build_path(install_folder, GUI_MODULE_FILE);
    if (g_file_test(beside.c_str(), G_FILE_TEST_EXISTS)) return beside;
    // With the default setting, "/usr/bin" gives "/usr/lib/quenzo/quenzo-gui.so".
    return build_path(canonical_path(QUENZO_BINDIR_TO_MODULEDIR, install_folder), GUI_MODULE_FILE);
}

bool has_terminal() { return isatty(STDOUT_FILENO) && isatty(STDERR_FILENO); }

namespace {

// Standard error as the program got it, kept when the outputs go to the log
// file: why a command failed must still reach whoever started it.
int g_original_stderr = -1;

}  // namespace

void log_to_file(const std::string& path) {
    // One descriptor in append mode behind both outputs, and log records
    // go to standard error: writers never overwrite each other's lines.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    // Thrown before any output is touched, so after a failure both still lead where they did.
    if (fd < 0) throw Error(format("Could not open log file: %s", path), g_strerror(errno));
    // Buffered text belongs to the old outputs; left unflushed, it would come out in the log file
    // after the switch.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    // Saved on the first redirection only: by a second call standard error is already a log file,
    // and saving that would lose the real one. Child processes do not inherit this copy.
    if (g_original_stderr < 0) g_original_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
    set_debug_log_file(path);
}

std::optional<std::string> log_to_file_without_terminal() {
    if (has_terminal()) return std::nullopt;
    std::string path = build_path(process_tmpdir(), "quenzo.log");
    log_to_file(path);
    return path;
}

void install_signal_handlers() {
    struct sigaction action {};
    // With an empty mask, only the signal being handled is held back while its handler runs.
    // sigaction() copies the structure, so one object serves for all three signals.
    sigemptyset(&action.sa_mask);
    action.sa_handler = on_interrupt;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = on_terminate;
    for (int signal : {SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// Works on the raw words because logging is set up before any option is parsed. Debug returns at
// once while verbose is only remembered, so "-V -D" and "-D -V" both give Debug.
LogLevel log_level_from_args(const std::vector<std::string>& argv) {
    bool verbose = false;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (argv[i] == "-D" || argv[i] == "--debug") return LogLevel::Debug;
        if (argv[i] == "-V" || argv[i] == "--verbose") verbose = true;
    }
    return verbose ? LogLevel::Info : LogLevel::Warning;
}

static void print_failure_text(const std::exception_ptr& failure, const std::string& program, std::ostream& err);

void print_failure(const std::exception_ptr& failure, const std::string& program, std::ostream& err) {
    // Composed in memory first, so that the same text can go to two places.
    std::ostringstream text;
    print_failure_text(failure, program, text);
    err << text.str();
    err.flush();
    // Only std::cerr gets the second copy, since it is the stream that log_to_file() turned away
    // from whoever started the program. The descriptor is -1 until that has happened.
    if (&err == &std::cerr && g_original_stderr >= 0) {
        const std::string line = text.str();
        [[maybe_unused]] auto written = ::write(g_original_stderr, line.data(), line.size());
    }
}

static void print_failure_text(const std::exception_ptr& failure, const std::string& program, std::ostream& err) {
    try {
        // Rethrowing lets the catch clauses sort the failure by type. The first match wins, so the
        // specific clauses must stay above the general ones.
        std::rethrow_exception(failure);
    } catch (const OptionError& e) {
        print_line(err, program + ": " + e.msg());
    } catch (const UsageError& e) {
        print_line(err, e.msg());
    } catch (const Error& e) {
        print_line(err, e.text());
    } catch (const std::exception& e) {
        // The printed text is only what(), so the fuller description goes to the debug log.
        launcher_log.debug("%s", describe_failure(failure));
        print_line(err, e.what());
    } catch (...) {
        print_line(err, get_error_msg(failure).message);
    }
}

int run_and_report(const std::vector<std::string>& argv, std::ostream& err) {
    try {
        // Inside this namespace the name means quenzo::main(), which takes the words as a vector,
        // not the program's entry point.
        return main(argv);
    } catch (...) {
        print_failure(std::current_exception(), argv.empty() ? std::string("quenzo") : argv.front(), err);
    }
    return 1;
}

int launch(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::string executable = find_executable(args.empty() ? std::string() : args.front());
    set_quenzo_executable(executable);
    std::string install_folder = find_install_folder(executable);

    add_prefix_data_dir(install_folder);
    try {
        // Comes before the steps that read LANG, TEXTDOMAINDIR, HOME and USER, so that a variable
        // set here counts for them.
        apply_environ_ini(install_folder);
    } catch (const EnvironFileError& e) {
        // Printed directly, because logging is not set up yet.
        print_line(std::cerr, "ERROR: " + e.msg());
        return 1;
    }
    add_install_data_dirs(install_folder);
    setup_logging(args);
    setup_locale();
    setup_translations(executable, install_folder);
    // Comes before the command runs because whatever stores configuration needs HOME.
    if (!setup_home_and_user()) {
        print_line(std::cerr, "ERROR: Environment variable $HOME is not set and the home folder is unknown");
        return 1;
    }
    check_data_files();
    install_signal_handlers();
    return run_and_report(args, std::cerr);
}

}  // namespace quenzo
