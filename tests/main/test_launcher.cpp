/*
 * Exercises the start of the program in three groups: resolving the text of environ.ini into
 * environment variables, the launcher's work on paths, logging and signals, and the status and
 * messages that run_and_report() gives. The resolver tests pass text and a list of variables and
 * inspect the returned settings, so the process environment stays untouched until the test of
 * apply_environ_ini(). Tests that do change that environment hold an EnvironmentGuard, which puts
 * the old values back. What cannot be undone in a running process, such as redirected output or a
 * fatal signal, happens in the child of a death test, which reports through its exit status and
 * files.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/process.h"
#include "base/tmpdir.h"
#include "main/environ_ini.h"
#include "main/launcher.h"
#include "main/main.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using Vars = EnvironmentList;

// Gives the first entry with this name. Nothing found is nullopt rather than an empty string, so
// that a skipped key can be told from one set to an empty value.
std::optional<std::string> value_of(const Vars& vars, const std::string& name) {
    for (const auto& [k, v] : vars)
        if (k == name) return v;
    return std::nullopt;
}

TEST(EnvironIniTest, ReferencesAndRelativePaths) {
    // PRICE ends in a lone dollar sign, which is an error when written in the file itself. Coming
    // from the environment through ${PRICE} it must be taken as plain text.
    const Vars environment{{"HOME", "/home/me"}, {"PATH", "/usr/bin:./tools"}, {"PRICE", "5$"}};
    const std::string text =
        "# comment\n"
        "[Paths]\n"
        "base = /srv/q\n"
        "\n"
        "[Environment]\n"
        "LIBDIR = ./lib\n"
        "X = ${HOME}/x\n"
        "Y = 5$$\n"
        "Z: ${Paths:base}/z\n"
        "ChainA = ${ChainB}/a\n"
        "ChainB = ${LIBDIR}:../up\n"
        "CaseKept = ${PRICE}\n"
        "Multi = first\n"
        "  second\n"
        "; another comment\n";
    EnvironSettings settings = resolve_environ_ini(text, environment, "/opt/q");
    const Vars& vars = settings.variables;
    EXPECT_TRUE(settings.warnings.empty());
    // Relative elements are resolved against the folder passed as third argument, so "./lib"
    // becomes "/opt/q/lib".
    EXPECT_EQ(value_of(vars, "LIBDIR"), "/opt/q/lib");
    EXPECT_EQ(value_of(vars, "X"), "/home/me/x");
    // A doubled dollar sign stands for one literal dollar.
    EXPECT_EQ(value_of(vars, "Y"), "5$");
    EXPECT_EQ(value_of(vars, "Z"), "/srv/q/z");
    // The reference is filled in first, giving "./lib:../up", and then each element is made
    // absolute on its own: "/opt/q/lib" and "/opt/up".
    EXPECT_EQ(value_of(vars, "ChainB"), "/opt/q/lib:/opt/up");
    // The value of ChainB before its own rewrite, then the rewrite of ChainA.
    EXPECT_EQ(value_of(vars, "ChainA"), "/opt/q/lib:/opt/up/a");
    EXPECT_EQ(value_of(vars, "CaseKept"), "5$");
    // The indented line continues the value above it. It is joined with a newline and loses its
    // indentation.
    EXPECT_EQ(value_of(vars, "Multi"), "first\nsecond");
    // Variables the file does not name pass through the rewrite as well.
    EXPECT_EQ(value_of(vars, "HOME"), "/home/me");
    EXPECT_EQ(value_of(vars, "PRICE"), "5$");
    EXPECT_EQ(value_of(vars, "PATH"), "/usr/bin:/opt/q/tools");
    // Keys of other sections can be referred to, as Z does, but do not become variables
    // themselves.
    EXPECT_EQ(value_of(vars, "base"), std::nullopt);
}

TEST(EnvironIniTest, DefaultSectionAndOverriddenVariables) {
    const Vars environment{{"HOME", "/home/me"}};
    // ${root} names no section and the key is not in [Environment], so it is found in [DEFAULT].
    EnvironSettings settings = resolve_environ_ini(
        "[DEFAULT]\nroot = /r\n[Environment]\nHOME = ${root}/home\nDATA = ${HOME}/data\n", environment, "/opt/q");
    EXPECT_EQ(value_of(settings.variables, "HOME"), "/r/home");
    // A reference reads the file's value of the key, not the old variable.
    EXPECT_EQ(value_of(settings.variables, "DATA"), "/r/home/data");
}

TEST(EnvironIniTest, BadReferencesSkipTheirKeyOnly) {
    const Vars environment{{"HOME", "/home/me"}};
    const std::string text =
        "[Environment]\n"
        "GOOD = ${HOME}\n"
        "UNDEFINED = ${NOWHERE}\n"
        "SELF = ${SELF}x\n"
        "LOOP1 = ${LOOP2}\n"
        "LOOP2 = ${LOOP1}\n"
        "BADDOLLAR = 5$\n"
        "UNCLOSED = ${HOME\n"
        "COLONS = ${a:b:c}\n"
        "NOSECTION = ${Missing:key}\n";
    // Each bad line breaks a different rule: an unknown name, a key that refers to itself, two
    // keys in a circle, a lone dollar, a missing brace, too many colons and an unknown section.
    EnvironSettings settings = resolve_environ_ini(text, environment, "/opt/q");
    EXPECT_EQ(value_of(settings.variables, "GOOD"), "/home/me");
    for (const char* bad : {"UNDEFINED", "SELF", "LOOP1", "LOOP2", "BADDOLLAR", "UNCLOSED", "COLONS", "NOSECTION"})
        EXPECT_EQ(value_of(settings.variables, bad), std::nullopt) << bad;
    // One warning for each of the eight bad keys. Both keys of the circle get their own.
    EXPECT_EQ(settings.warnings.size(), 8u);
}

TEST(EnvironIniTest, MissingEnvironmentSectionIsIgnoredWithAWarning) {
    EnvironSettings settings = resolve_environ_ini("[Other]\nA = 1\n", {{"HOME", "/h"}}, "/opt/q");
    // Without the section not even HOME is passed through, unlike in the first test, so there is
    // nothing to apply.
    EXPECT_TRUE(settings.variables.empty());
    ASSERT_EQ(settings.warnings.size(), 1u);
}

TEST(EnvironIniTest, TextThatIsNotIniIsRefused) {
    // In order: a key before the first section, a line without a value, an empty key name, a key
    // given twice and a section given twice. These fail the whole text, whereas a bad reference
    // costs just its own key.
    for (const char* text : {"A = 1\n[Environment]\n", "[Environment]\nNOVALUE\n", "[Environment]\n= 5\n",
                             "[Environment]\nA = 1\nA = 2\n", "[Environment]\n[Environment]\n"}) {
        EXPECT_THROW(resolve_environ_ini(text, {}, "/opt/q"), EnvironFileError) << text;
    }
}

TEST(EnvironIniTest, RewriteOfRelativeElements) {
    struct Case {
        const char* value;
        const char* expected;
    };
    // An element changes when it starts with "./" or "../". A hidden name, a bare word and a
    // single dot stay as they are, and empty elements keep their colons.
    const Case cases[] = {
        {"./bin:/usr/bin", "/opt/q/bin:/usr/bin"},
        {"../lib", "/opt/lib"},
        {"./a/../b/./c", "/opt/q/b/c"},
        {".hidden:bin:.", ".hidden:bin:."},
        {"", ""},
        {"::./x", "::/opt/q/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(rewrite_relative_paths(c.value, "/opt/q"), c.expected) << c.value;
}

// Restores the named variables when it goes out of scope, also when an assertion leaves the test
// early. It has to be made before the test changes them, since the constructor takes the values to
// restore.
class EnvironmentGuard {
public:
    explicit EnvironmentGuard(std::vector<std::string> names) : names_(std::move(names)) {
        // Reads the member, because the parameter was moved from in the initializer list.
        for (const auto& n : names_) {
            // The text is copied, since the pointer from g_getenv() may not outlive a later change
            // of the environment.
            const char* v = g_getenv(n.c_str());
            saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~EnvironmentGuard() {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            // A variable that was unset is removed again instead of being set to an empty string,
            // which programs can tell apart.
            if (saved_[i]) g_setenv(names_[i].c_str(), saved_[i]->c_str(), TRUE);
            else g_unsetenv(names_[i].c_str());
        }
    }

private:
    std::vector<std::string> names_;
    // Parallel to names_: saved_[i] is the old value of names_[i], and nullopt means that it was
    // not set.
    std::vector<std::optional<std::string>> saved_;
};

TEST(EnvironIniTest, ApplySetsTheProcessEnvironment) {
    EnvironmentGuard guard({"QUENZO_TEST_LIBDIR", "QUENZO_TEST_HOMEX", "QUENZO_TEST_MISSING"});
    // Cleared first, so that finding it unset at the end proves that the bad reference set
    // nothing.
    g_unsetenv("QUENZO_TEST_MISSING");
    testing::TempDir install;
    // The folder has no environ.ini yet. That is no error, and the result says that nothing was
    // applied.
    EXPECT_FALSE(apply_environ_ini(install.str()));
    install.write("environ.ini",
                  "[Environment]\nQUENZO_TEST_LIBDIR = ./lib\nQUENZO_TEST_HOMEX = ${HOME}/x\n"
                  "QUENZO_TEST_MISSING = ${QUENZO_NOT_DEFINED_ANYWHERE}\n");
    std::string home = g_getenv("HOME") ? g_getenv("HOME") : "";
    EXPECT_TRUE(apply_environ_ini(install.str()));
    EXPECT_STREQ(g_getenv("QUENZO_TEST_LIBDIR"), (install.str() + "/lib").c_str());
    EXPECT_EQ(std::string(g_getenv("QUENZO_TEST_HOMEX")), home + "/x");
    EXPECT_EQ(g_getenv("QUENZO_TEST_MISSING"), nullptr);

    // A key before any section makes the file unreadable as INI, so the call throws instead of
    // returning false.
    install.write("environ.ini", "QUENZO_TEST_LIBDIR = 1\n");
    try {
        apply_environ_ini(install.str());
        ADD_FAILURE();
    } catch (const EnvironFileError& e) {
        // The message has to name the file, as the user needs to know what to correct.
        EXPECT_NE(e.msg().find("environ.ini"), std::string::npos) << e.msg();
    }
}

TEST(LauncherTest, InstallDataFoldersAreAppended) {
    EnvironmentGuard guard({"XDG_DATA_DIRS"});
    testing::TempDir install;
    // The two files are there to make their "share" folders exist.
    install.write("share/quenzo/x", "");
    install.write("_internal/share/y", "");
    g_setenv("XDG_DATA_DIRS", "/usr/share", TRUE);
    add_install_data_dirs(install.str());
    EXPECT_EQ(std::string(g_getenv("XDG_DATA_DIRS")),
              "/usr/share:" + install.str() + "/share:" + install.str() + "/_internal/share");
    // With no earlier value the list starts with the first folder, without a leading colon, and no
    // system folders are filled in.
    g_unsetenv("XDG_DATA_DIRS");
    add_install_data_dirs(install.str());
    EXPECT_EQ(std::string(g_getenv("XDG_DATA_DIRS")), install.str() + "/share:" + install.str() + "/_internal/share");
}

// A tree installed under a prefix of its own finds its data there, and the
// desktop's folders stay in the list that the toolkit reads as well.
TEST(LauncherTest, PrefixDataFolderGoesFirst) {
    EnvironmentGuard guard({"XDG_DATA_DIRS"});
    testing::TempDir prefix;
    prefix.write("bin/quenzo", "");
    prefix.write("share/quenzo/quenzo.png", "");
    const std::string bin = prefix.str() + "/bin";
    const std::string share = prefix.str() + "/share";
    struct Case {
        std::optional<std::string> before;
        std::string after;
    };
    // An unset or blank variable is treated alike: the system folders are written out after the
    // new one, because setting the variable would otherwise hide the defaults that apply while it
    // is unset.
    const Case cases[] = {
        {std::nullopt, share + ":/usr/share/:/usr/local/share/"},
        {"  ", share + ":/usr/share/:/usr/local/share/"},
        {"/opt/a:/opt/b", share + ":/opt/a:/opt/b"},
        // Named already (in any spelling): left as it is.
        {"/opt/a:" + share + "/", "/opt/a:" + share + "/"},
        {"/opt/a:" + prefix.str() + "/bin/../share", "/opt/a:" + prefix.str() + "/bin/../share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.value_or("(unset)"));
        if (c.before)
            g_setenv("XDG_DATA_DIRS", c.before->c_str(), TRUE);
        else
            g_unsetenv("XDG_DATA_DIRS");
        // Gets the folder of the program and works out the "share" folder beside it.
        add_prefix_data_dir(bin);
        EXPECT_STREQ(g_getenv("XDG_DATA_DIRS"), c.after.c_str());
    }

    // A "share" folder without the program's data is not the program's.
    testing::TempDir other;
    other.write("bin/quenzo", "");
    other.write("share/applications/x.desktop", "");
    g_unsetenv("XDG_DATA_DIRS");
    add_prefix_data_dir(other.str() + "/bin");
    // The variable stays unset instead of receiving the system folders, so nothing is written when
    // there is nothing to add.
    EXPECT_EQ(g_getenv("XDG_DATA_DIRS"), nullptr);
}

TEST(LauncherTest, GuiModuleBesideTheProgramElseInTheLibraryFolder) {
    testing::TempDir prefix;
    prefix.write("bin/quenzo", "");
    const std::string bin = prefix.str() + "/bin";
    // No module file exists in this tree yet, and a path is returned all the same. The checks
    // leave the name of the library folder open and require just the prefix and the ending.
    const std::string installed = find_gui_module(bin);
    EXPECT_TRUE(installed.starts_with(prefix.str() + "/")) << installed;
    // The slash after the folder keeps a sibling whose name merely begins with "bin" from
    // matching.
    EXPECT_FALSE(installed.starts_with(bin + "/")) << installed;
    EXPECT_TRUE(installed.ends_with("/quenzo/quenzo-gui.so")) << installed;

    prefix.write("bin/quenzo-gui.so", "");
    EXPECT_EQ(find_gui_module(bin), bin + "/quenzo-gui.so");
}

TEST(LauncherTest, LogLevelFromAnyArgument) {
    struct Case {
        std::vector<std::string> argv;
        LogLevel level;
    };
    // Debug wins over verbose in either order, and the words are found at any place after the
    // first, even among the options of a command.
    const Case cases[] = {
        {{"quenzo"}, LogLevel::Warning},
        {{"quenzo", "-V", "NB"}, LogLevel::Info},
        {{"quenzo", "--verbose"}, LogLevel::Info},
        {{"quenzo", "--export", "--template", "-D", "NB"}, LogLevel::Debug},
        {{"quenzo", "-V", "-D"}, LogLevel::Debug},
        {{"quenzo", "--debug", "-V"}, LogLevel::Debug},
        {{"-D"}, LogLevel::Warning},  // the program path does not count
        {{"quenzo", "-VD"}, LogLevel::Warning},  // only the exact words
    };
    for (const auto& c : cases) EXPECT_EQ(log_level_from_args(c.argv), c.level) << ::testing::PrintToString(c.argv);
}

TEST(LauncherTest, LogFileTakesRecordsAndBothOutputs) {
    // In a child process: the redirection lasts for the rest of it.
    testing::TempDir tmp;
    const std::string path = (tmp.path() / "quenzo.log").string();
    // The output is buffered once it goes to a file, so the child flushes it before writing to
    // standard error; otherwise the lines would change places. Status 2 means that
    // debug_log_file() gave another path.
    EXPECT_EXIT(
        {
            log_to_file(path);
            Logger("quenzo.test").warning("a warning");
            std::printf("printed\n");
            std::fflush(stdout);
            std::fprintf(stderr, "on stderr\n");
            Logger("quenzo.test").error("and another record");
            std::_Exit(debug_log_file() == path ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(tmp.read("quenzo.log"), "WARNING: a warning\nprinted\non stderr\nERROR: and another record\n");
    // The folder "missing" is not created for the log; the call fails with an Error.
    EXPECT_THROW(log_to_file((tmp.path() / "missing" / "quenzo.log").string()), Error);
}

TEST(LauncherTest, GuiWithoutTerminalLogsToTheFile) {
    // Standard output and error of a death test's child are pipes.
    EXPECT_EXIT(
        {
            std::optional<std::string> seen;
            set_gtk_application_runner([&](GtkCommand&, const std::vector<std::string>&) {
                seen = debug_log_file();
                return 0;
            });
            int status = main({"quenzo"});
            bool ok = status == 0 && seen && seen->ends_with("/quenzo.log") && g_file_test(seen->c_str(), G_FILE_TEST_EXISTS);
            remove_process_tmpdir();
            std::_Exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LauncherTest, SignalsThatEndTheProcessRemoveTheTemporaryFolder) {
    // In a child process that makes its temporary folder, tells where it
    // is, and gets the signal.
    testing::TempDir tmp;
    const std::string told = (tmp.path() / "tmpdir").string();
    // Does not return. The folder gets a file, so that its removal has to cope with contents, and
    // the path is written outside of it, where the parent can read it after the child has ended.
    auto run_child = [&](int signal) {
        const std::string& dir = process_tmpdir();
        g_file_set_contents(told.c_str(), dir.c_str(), -1, nullptr);
        g_file_set_contents((dir + "/work.txt").c_str(), "x", -1, nullptr);
        install_signal_handlers();
        std::raise(signal);
        std::_Exit(3);  // not reached
    };
    auto folder_told = [&] {
        std::string dir = tmp.read("tmpdir");
        EXPECT_EQ(std::filesystem::path(dir).filename().string().rfind("quenzo-", 0), 0u) << dir;
        return dir;
    };
    // An interrupt is reported on standard error and becomes exit status 1.
    EXPECT_EXIT(run_child(SIGINT), ::testing::ExitedWithCode(1), "Interrupt");
    EXPECT_FALSE(std::filesystem::exists(folder_told()));
    // Here the process still dies of the signal itself after cleaning up, so that whoever started
    // it sees the true cause.
    EXPECT_EXIT(run_child(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(std::filesystem::exists(folder_told()));
}

TEST(LauncherTest, ExecutableAndInstallFolder) {
    testing::TempDir dir;
    dir.write("real/quenzo", "");
    std::filesystem::create_symlink(dir.path() / "real" / "quenzo", dir.path() / "link");
    // The link is followed, so the data is looked for beside the real program and not beside the
    // link.
    EXPECT_EQ(find_install_folder((dir.path() / "link").string()), (dir.path() / "real").string());
    // The path is tidied as text, since no such file needs to exist.
    EXPECT_EQ(find_executable("/a/./b/../quenzo"), "/a/quenzo");
    auto relative = find_executable("bin/quenzo");
    EXPECT_TRUE(g_path_is_absolute(relative.c_str()));
    // "/bin/quenzo" has 11 characters.
    EXPECT_EQ(relative.substr(relative.size() - 11), "/bin/quenzo");
    // A name without a slash is looked up in PATH, as a shell does.
    EXPECT_EQ(find_executable("sh"), take_gchar(g_find_program_in_path("sh")));
}

TEST(RunAndReportTest, FailuresPrintedByKind) {
    struct Case {
        std::vector<std::string> argv;
        std::string printed;
    };
    // A usage error on an option begins with the program name as typed. "--o" fits both listed
    // options, so it is refused instead of guessed.
    const Case cases[] = {
        {{"./quenzo", "--export", "--o"}, "./quenzo: option '--o' is ambiguous; possibilities: '--output' '--overwrite'\n"},
        {{"quenzo", "--search", "NB"}, "Command search takes 2 arguments\n"},
        {{"quenzo", "--plugin"}, "Missing plugin name\n"},
        {{"quenzo", "--index", "NB"}, "Could not find notebook: NB\n\nCould not find the file or folder for this notebook\n"},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        EXPECT_EQ(run_and_report(c.argv, err), 1);
        EXPECT_EQ(err.str(), c.printed);
    }
    std::ostringstream err;
    ::testing::internal::CaptureStdout();
    // The version goes to the real standard output, not to the stream passed in, hence the
    // capture.
    EXPECT_EQ(run_and_report({"quenzo", "-v"}, err), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("quenzo 0.77.2\n", 0), 0u);
    EXPECT_EQ(err.str(), "");
}

TEST(RunAndReportTest, FailuresOfACommandsRun) {
    // Picks its way of ending by the plugin name that it was made with: an Error with a
    // description, another exception, or a plain status.
    struct Failing : Command {
        using Command::Command;
        int run() override {
            if (command() == "described") throw Error("Could not find notebook: x", "Could not find the file");
            if (command() == "bug") throw std::runtime_error("vector index out of range");
            return 3;
        }
    };
    set_plugin_command_factory([](const std::string& key, const std::string& pwd) -> std::unique_ptr<Command> {
        return std::make_unique<Failing>(key, pwd);
    });
    struct Case {
        const char* plugin;
        int status;
        std::string printed;
    };
    // An Error prints its message, a blank line and its description; another exception prints its
    // text. Both give status 1, while a returned status such as 3 is passed on without output.
    const Case cases[] = {
        {"described", 1, "Could not find notebook: x\n\nCould not find the file\n"},
        {"bug", 1, "vector index out of range\n"},
        {"fine", 3, ""},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        EXPECT_EQ(run_and_report({"quenzo", "--plugin", c.plugin}, err), c.status);
        EXPECT_EQ(err.str(), c.printed);
    }
    // The factory is shared by the whole process, so it is taken out again for the tests that
    // follow.
    set_plugin_command_factory(nullptr);
}

}  // namespace
}  // namespace quenzo
