/*
 * Checks how command texts are split into words and how outside programs are run, using small
 * shell scripts written to a temporary folder. The tests compare the ways to start a program:
 * `run` and `pipe_checked` fail on a non-zero exit status, `pipe` returns the output regardless,
 * and `spawn` reports the status later through a callback, for which the main context has to be
 * run. The log is captured where a failure is reported there and not thrown.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <stdexcept>

#include "applications/applications.h"
#include "base/glib_ptr.h"
#include "base/log.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    const char* text;
    Words words;
};

class SplitQuotedStrings : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitQuotedStrings, SplitsByDesktopEntryRule) {
    EXPECT_EQ(applications::split_quoted_strings(GetParam().text), GetParam().words);
}

// A backslash inside double quotes is dropped before a quote, a backslash or a dollar sign, but
// stays elsewhere, so C:\dir\n comes through unchanged. A quoted part starts a new word even
// without a space before it. A quote that is never closed is an ordinary character, as single
// quotes are, and an empty pair of quotes gives no word. In the last case the final quote still
// closes the word although a backslash precedes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitQuotedStrings,
    ::testing::Values(
        SplitCase{"foo \"bar baz\" dus", {"foo", "bar baz", "dus"}},
        SplitCase{"  padded   words\t", {"padded", "words"}},
        SplitCase{R"("say \"hi\"")", {"say \"hi\""}},
        SplitCase{R"("C:\dir\n")", {R"(C:\dir\n)"}},
        SplitCase{R"("a\\b \$x")", {R"(a\b $x)"}},
        SplitCase{"abc\"def ghi\"", {"abc", "def ghi"}},
        SplitCase{"a \"b c", {"a", "\"b", "c"}},
        SplitCase{"'single quoted'", {"'single", "quoted'"}},
        SplitCase{"x \"\" y", {"x", "y"}},
        SplitCase{"", {}},
        SplitCase{R"("trailing\")", {R"(trailing\)"}}));

class ApplicationTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    // A shell script standing for an outside program.
    std::string script(const std::string& name, const std::string& body) {
        auto path = dir.write(name, "#!/bin/sh\n" + body + "\n");
        // The tests start the script by its path, so it needs the execute permission; the
        // "#!/bin/sh" line then picks the shell.
        g_chmod(path.c_str(), 0755);
        return path.string();
    }
};

TEST_F(ApplicationTest, CommandTextIsSplitAndNameIsFirstWord) {
    Application app("gnuplot -p \"my file\"");
    EXPECT_EQ(app.cmd(), (Words{"gnuplot", "-p", "my file"}));
    EXPECT_EQ(app.name(), "gnuplot");
    EXPECT_EQ(app, Application(Words{"gnuplot", "-p", "my file"}));
    // The words are the same, but the second argument takes part in the comparison.
    EXPECT_FALSE(app == Application(Words{"gnuplot", "-p", "my file"}, "other"));
}

TEST_F(ApplicationTest, TryexecFindsProgramsInPathAndAbsolutePaths) {
    EXPECT_TRUE(Application("sh").tryexec());
    EXPECT_FALSE(Application("no-such-program-quenzo").tryexec());
    EXPECT_FALSE(Application(dir.str() + "/missing").tryexec());
    EXPECT_TRUE(Application(script("tool", "exit 0")).tryexec());
    // tryexeccmd decides, not the first word.
    EXPECT_FALSE(Application("sh", "no-such-program-quenzo").tryexec());
}

TEST_F(ApplicationTest, RunFailureNamesStatusAndStandardError) {
    Application app(script("failing", "echo 'something broke' >&2; exit 2"));
    try {
        // The arguments mean nothing to the script; they are there to show up, each in quotes, in
        // the error's description.
        app.run({"one", "two"});
        FAIL() << "expected ApplicationError";
    } catch (const ApplicationError& e) {
        EXPECT_EQ(e.returncode(), 2);
        EXPECT_EQ(e.msg(), "Failed to run application: " + app.name());
        EXPECT_EQ(e.description(), app.name() +
                                       " \"one\" \"two\"\nreturned non-zero exit status 2"
                                       "\n\nsomething broke\n");
    }
}

TEST_F(ApplicationTest, RunFailureWithoutArgumentsShowsEmptyQuotes) {
    Application app(script("silent", "exit 3"));
    try {
        app.run();
        FAIL() << "expected ApplicationError";
    } catch (const ApplicationError& e) {
        // Without arguments an empty pair of quotes follows the name, and without standard error
        // the text ends at the status, with no blank lines after it.
        EXPECT_EQ(e.description(), app.name() + " \"\"\nreturned non-zero exit status 3");
    }
}

TEST_F(ApplicationTest, RunSucceedsInGivenFolderAndLogsTheWords) {
    LogCapture capture;
    // The "Running" line is looked for at this level. The level is not tied to the capture, so it
    // is set to Warning again after the run.
    set_log_level(LogLevel::Info);
    Application app(script("touch_here", "touch made-here"));
    // The script creates its file by a relative name, so finding it in this folder proves that the
    // working directory was passed on.
    app.run({}, FilePath(dir.str()));
    set_log_level(LogLevel::Warning);
    EXPECT_TRUE(g_file_test((dir.str() + "/made-here").c_str(), G_FILE_TEST_EXISTS));
    EXPECT_TRUE(capture.contains("Running: ['" + app.name() + "'] (cwd: '" + dir.str() + "')"));
}

TEST_F(ApplicationTest, RunOfMissingProgramFailsToStart) {
    EXPECT_THROW(Application("no-such-program-quenzo").run(), ApplicationStartError);
}

TEST_F(ApplicationTest, PipeSplitsLinesKeepingEnds) {
    Application app(script("printer", "printf 'a\\r\\nb'"));
    // A carriage return with a newline becomes a plain newline, and a last line without an end is
    // returned without one.
    EXPECT_EQ(app.pipe(), (Words{"a\n", "b"}));
    Application other(script("printer2", "printf 'x\\ry\\n\\nz\\n'"));
    // A carriage return on its own ends a line too, but is kept as it is; an empty line comes back
    // as just its newline.
    EXPECT_EQ(other.pipe(), (Words{"x\r", "y\n", "\n", "z\n"}));
}

TEST_F(ApplicationTest, PipeIgnoresStatusAndLogsStandardError) {
    LogCapture capture;
    Application app(script("half", "echo partial; echo oops >&2; exit 1"));
    EXPECT_EQ(app.pipe(), (Words{"partial\n"}));
    EXPECT_TRUE(capture.contains("oops", LogLevel::Warning));
}

TEST_F(ApplicationTest, CheckedPipeFailsOnAnExitStatusAndGivesOutputOtherwise) {
    Application good(script("good", "printf 'a\\r\\nb'"));
    EXPECT_EQ(good.pipe_checked(), (Words{"a\n", "b"}));
    Application half(script("half", "echo partial; echo oops >&2; exit 3"));
    // Same kind of script as for pipe() above, but here the status turns into an exception: the
    // partial output is not returned, and standard error goes into the description.
    try {
        half.pipe_checked();
        ADD_FAILURE() << "no failure";
    } catch (const ApplicationError& e) {
        EXPECT_EQ(e.returncode(), 3);
        EXPECT_NE(e.description().find("oops"), std::string::npos) << e.description();
    }
}

// Variables set on an application reach every run of it, on top of this
// process's environment, and nothing else.
TEST_F(ApplicationTest, EnvironmentReachesRunsPipesAndSpawns) {
    g_setenv("QUENZO_TEST_INHERITED", "kept", TRUE);
    const std::string out = dir.str() + "/env.txt";
    // Each run appends a line with both variables to the file, which also covers run() and
    // spawn(), whose output is not returned. The pipes read the second echo.
    Application app(script("show_env", "echo \"$QUENZO_TEST_A/$QUENZO_TEST_INHERITED\" >> '" + out + "'; "
                                       "echo \"$QUENZO_TEST_A\""));
    app.set_environment("QUENZO_TEST_A", "first");
    // Setting a name again replaces its value, so "first" must not appear in any output.
    app.set_environment("QUENZO_TEST_A", "p");
    EXPECT_EQ(app.pipe(), (Words{"p\n"}));
    EXPECT_EQ(app.pipe_checked(), (Words{"p\n"}));
    app.run();
    bool ended = false;
    ASSERT_TRUE(app.spawn({}, [&](int) { ended = true; }).has_value());
    // The callback arrives through the default main context, so that is run here until the child
    // has ended. This also keeps the spawned run's line ahead of the one from `plain`. The bound
    // counts turns of the context, not time.
    for (int turns = 0; !ended && turns < 100000; ++turns) g_main_context_iteration(nullptr, TRUE);
    // Built from the same words but without the variable, so its line begins with an empty value:
    // "/kept".
    Application plain(app.cmd());
    plain.run();
    g_unsetenv("QUENZO_TEST_INHERITED");
    gchar* raw = nullptr;
    ASSERT_TRUE(g_file_get_contents(out.c_str(), &raw, nullptr, nullptr));
    // One line each for pipe, pipe_checked, run and spawn, in that order, then the one from
    // `plain`.
    EXPECT_EQ(take_gchar(raw), "p/kept\np/kept\np/kept\np/kept\n/kept\n");
    EXPECT_EQ(g_getenv("QUENZO_TEST_A"), nullptr) << "this process's environment stays as it was";
}

TEST_F(ApplicationTest, PipeDecodesInvalidUtf8WithoutFailing) {
    // Octal 351 is the byte 0xE9, an accented e in Latin-1. Followed by a newline it is not valid
    // UTF-8, so the output has to be repaired to pass the check below.
    Application app(script("latin", "printf 'caf\\351\\n'"));
    auto lines = app.pipe();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(g_utf8_validate(lines[0].c_str(), -1, nullptr));
}

TEST_F(ApplicationTest, HomeInFirstWordIsExpanded) {
    std::string home = dir.str() + "/home";
    g_mkdir_with_parents((home + "/bin").c_str(), 0755);
    script("home/bin/hello", "echo hello");
    const char* old_home = g_getenv("HOME");
    // Copied before HOME is changed, because the pointer from g_getenv may not survive g_setenv.
    std::string saved = old_home ? old_home : "";
    g_setenv("HOME", home.c_str(), TRUE);
    auto lines = Application("~/bin/hello").pipe();
    g_setenv("HOME", saved.c_str(), TRUE);
    EXPECT_EQ(lines, (Words{"hello\n"}));
}

TEST_F(ApplicationTest, SpawnCallsBackOnMainLoopWithStatus) {
    Application app(script("exit4", "exit 4"));
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Not a status the script can exit with, so the last check also tells whether the callback
    // came at all.
    int status = -100;
    auto pid = app.spawn({}, [&](int s) {
        status = s;
        g_main_loop_quit(loop);
    });
    ASSERT_TRUE(pid.has_value());
    // Ends the loop after ten seconds if the callback never comes, so that the test fails instead
    // of hanging.
    guint timeout = g_timeout_add_seconds(10, [](gpointer l) {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    g_source_remove(timeout);
    g_main_loop_unref(loop);
    EXPECT_EQ(status, 4);
}

TEST_F(ApplicationTest, SpawnOfMissingProgramReportsAndReturnsNothing) {
    LogCapture capture;
    // A program that cannot be started makes run() throw; spawn() logs an error and returns an
    // empty optional.
    EXPECT_FALSE(Application("no-such-program-quenzo").spawn().has_value());
    EXPECT_TRUE(capture.contains("Failed running: no-such-program-quenzo", LogLevel::Error));
}

TEST(WebBrowserTest, RefusesForegroundAndCallbacksAndComparesEqual) {
    WebBrowser browser;
    EXPECT_EQ(browser.name(), "Default (webbrowser)");
    // Both calls throw, with and without a callback, because a browser is not waited for and gives
    // no exit status to pass on.
    EXPECT_THROW(browser.run({"http://example.org"}), std::logic_error);
    EXPECT_THROW(browser.spawn({"http://example.org"}, [](int) {}), std::logic_error);
    // Two separate browser objects are equal, while a StartFile differs from them by its kind.
    EXPECT_EQ(browser, WebBrowser());
    EXPECT_FALSE(browser == StartFile());
    EXPECT_THROW(StartFile().run(), std::logic_error);
}

}  // namespace
}  // namespace quenzo
