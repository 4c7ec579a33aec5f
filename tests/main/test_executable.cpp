// Runs the built program as a user would, with its output piped.

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "support/run_program.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using Outcome = testing::ProgramRun;

class ExecutableTest : public ::testing::Test {
protected:
    // Runs the program with a private temporary folder, so the per-process
    // folders it leaves behind go away with the test.
    using EnvChanges = testing::EnvChanges;

    Outcome run(const std::vector<std::string>& words, const EnvChanges& changes = {}) {
        std::vector<std::string> argv{program_};
        argv.insert(argv.end(), words.begin(), words.end());
        EnvChanges env{{"TMPDIR", tmp_.str()}};
        env.insert(env.end(), changes.begin(), changes.end());
        return testing::run_program(argv, env);
    }

    // What the runs left in their temporary folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(tmp_.path()))
            found.push_back(entry.path().filename().string());
        return found;
    }

    testing::TempDir tmp_;
    std::string program_ = testing::quenzo_program();
};

TEST_F(ExecutableTest, HelpGoesToThePipe) {
    Outcome o = run({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("usage: quenzo [OPTIONS] [NOTEBOOK [PAGE_LINK]]\n", 0), 0u);
    EXPECT_EQ(o.out.substr(o.out.size() - 38), "Try 'quenzo --manual' for more help.\n\n");
    EXPECT_EQ(o.err, "");
}

TEST_F(ExecutableTest, VersionGoesToThePipe) {
    Outcome o = run({"-v"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("quenzo 0.77.2\n\n", 0), 0u);
}

TEST_F(ExecutableTest, FailuresOnStandardErrorWithStatusOne) {
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    const Case cases[] = {
        // The help command knows only the common options.
        {{"--export", "-h", "-o", "dir"}, program_ + ": invalid option -- 'o'\n"},
        {{"--export", "NB", "-o"}, program_ + ": option requires an argument -- 'o'\n"},
        {{"--search", "NB"}, "Command search takes 2 arguments\n"},
        {{"--plugin", "nosuchplugin"}, "Could not load commandline command for plugin \"nosuchplugin\"\n"},
#ifndef QUENZO_WITH_GUI
        {{}, "Command gui is not available yet\n"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        Outcome o = run(c.words);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
    }
}

#ifdef QUENZO_WITH_GUI
TEST_F(ExecutableTest, GuiWithoutDisplayFails) {
    // Without a terminal the GUI's output goes to its log file; the status
    // tells.
    for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"--manual"}, {"--gui", "--non-unique"}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        Outcome o = run(words, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
    }
}

TEST_F(ExecutableTest, HeadlessCommandsLoadNoToolkit) {
    // The dynamic loader lists what the program loads at its start.
    Outcome o = run({"--version"}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("libglib-2.0"), std::string::npos) << o.out;
    for (const char* library : {"libgtk-3", "libgdk-3", "libgtkmm-3.0", "libpango-1.0"})
        EXPECT_EQ(o.out.find(library), std::string::npos) << library;
}

TEST_F(ExecutableTest, GuiWithoutItsModuleFails) {
    // A program copied without the module beside it still runs commands and
    // says why it cannot open a window.
    testing::TempDir alone;
    const auto copy = alone.path() / "quenzo";
    std::filesystem::copy_file(program_, copy);
    const std::string saved = program_;
    program_ = copy.string();
    Outcome version = run({"--version"});
    Outcome gui = run({"--gui", "--non-unique"}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    program_ = saved;
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(gui.status, 1);
    EXPECT_EQ(gui.out, "");
    EXPECT_EQ(gui.err.rfind("The graphical interface could not be loaded: ", 0), 0u) << gui.err;
    EXPECT_NE(gui.err.find("quenzo-gui.so"), std::string::npos) << gui.err;
}
#endif

TEST_F(ExecutableTest, WithoutTerminalLogRecordsStillGoToStandardError) {
    // A command's messages must reach a pipe: scripts read them there.
    Outcome o = run({"--version", "-D"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind("quenzo 0.77.2\n", 0), 0u);
    EXPECT_NE(o.err.find("INFO: This is quenzo 0.77.2\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("DEBUG: Platform is linux\n"), std::string::npos) << o.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(ExecutableTest, MissingUserIsSetFromHome) {
    testing::TempDir home;
    Outcome o = run({"-v", "-V"}, {{"USER", std::nullopt}, {"HOME", home.str()}});
    EXPECT_EQ(o.status, 0);
    std::string expected = "INFO: Environment variable $USER was not set, set to \"" + home.path().filename().string() + "\"\n";
    EXPECT_NE(o.err.find(expected), std::string::npos) << o.err;
}

TEST_F(ExecutableTest, HomeThatDoesNotExistIsLoggedAndStartGoesOn) {
    Outcome o = run({"-v"}, {{"HOME", "/no/such/home"}});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("ERROR: Environment variable $HOME does not point to an existing folder: /no/such/home\n"),
              std::string::npos) << o.err;
}

TEST_F(ExecutableTest, CommandsLeaveNoTemporaryFolderBehind) {
    testing::TempDir work;
    std::filesystem::copy(testing::demo_notebook_dir(), work.path() / "nb", std::filesystem::copy_options::recursive);
    const std::string nb = (work.path() / "nb").string();
    const std::string out = work.str() + "/out";
    struct Case {
        std::vector<std::string> words;
        int status;
    };
    const Case cases[] = {
        {{"--help"}, 0},
        {{"--index", nb}, 0},
        {{"--search", nb, "plan"}, 0},
        {{"--export", nb, "Home", "-o", out + ".html"}, 0},
        // The MHTML export works in the temporary folder.
        {{"--export", nb, "Projects:Big plan", "--format", "mhtml", "-o", out + ".mht"}, 0},
        {{"--export", nb, "--format", "mhtml", "-o", out + "-all.mht"}, 0},
        {{"--export", nb, "No:Such page", "--format", "mhtml", "-o", out + "-none.mht"}, 1},
        {{"--export", nb, "--format", "mhtml", "-o", out + ".html/x.mht"}, 1},  // under a file
        {{"--search", nb}, 1},
        {{"--nosuchoption"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        Outcome o = run(c.words, {{"XDG_CACHE_HOME", work.str() + "/cache"}});
        EXPECT_EQ(o.status, c.status) << o.err;
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    EXPECT_TRUE(std::filesystem::exists(out + ".mht"));
}

// A page extension that is no extension: the commands work with the
// default and say so in one line. A file that is no UTF-8 cannot be read:
// the first line says which. Neither shows an exception's type name.
TEST_F(ExecutableTest, BadPageExtensionIsOneLineOnStandardError) {
    testing::TempDir work;
    std::filesystem::copy(testing::demo_notebook_dir(), work.path() / "nb", std::filesystem::copy_options::recursive);
    const std::string nb = (work.path() / "nb").string();
    const std::string config = work.read("nb/notebook.quenzo");
    struct Case {
        std::string extension;
        int status;
        std::string said;
    } cases[] = {
        {"/../../tmp/x", 0, "default_file_extension"},
        {"\xff", 1, "Could not read: " + nb + "/notebook.quenzo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        work.write("nb/notebook.quenzo", replace_all(config, "default_file_extension=.txt\n",
                                                     "default_file_extension=" + c.extension + "\n"));
        Outcome o = run({"--search", nb, "plan"}, {{"XDG_CACHE_HOME", work.str() + "/cache"}});
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.status == 0) {
            EXPECT_NE(o.out.find("Projects:Big plan"), std::string::npos) << o.out;
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
            EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        } else {
            EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.said) << o.err;
        }
        EXPECT_EQ(o.err.find("std::"), std::string::npos) << o.err;
    }
}

TEST_F(ExecutableTest, EditorPluginsAreLeftOutOfCommandsQuietly) {
    // The spell checker's libraries are the editor's: a command without it
    // used to print a failure for it and still end well.
    testing::TempDir work;
    std::filesystem::copy(testing::demo_notebook_dir(), work.path() / "nb", std::filesystem::copy_options::recursive);
    const std::string nb = (work.path() / "nb").string();
    const std::string preferences = "[General]\nplugins=[\"spell\",\"tableofcontents\"]\n";
    work.write("config/quenzo/preferences.conf", preferences);
    const EnvChanges env{{"XDG_CONFIG_HOME", work.str() + "/config"}, {"XDG_CACHE_HOME", work.str() + "/cache"}};
    struct Case {
        std::vector<std::string> words;
        bool quiet;  // "--index" says which database it opens
    };
    const Case cases[] = {
        {{"--export", nb, "Home", "-o", work.str() + "/out.html"}, true},
        {{"--search", nb, "plan"}, true},
        {{"--index", nb}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        Outcome o = run(c.words, env);
        EXPECT_EQ(o.status, 0);
        if (c.quiet) {
            EXPECT_EQ(o.err, "");
        }
        EXPECT_EQ(o.err.find("spell"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("ERROR"), std::string::npos) << o.err;
    }
    // And the plugin stays enabled for the editor.
    EXPECT_EQ(work.read("config/quenzo/preferences.conf"), preferences);
}

TEST_F(ExecutableTest, BrokenEnvironFileStopsTheStart) {
    testing::TempDir install;
    program_ = (install.path() / "quenzo").string();
    std::filesystem::copy_file(testing::quenzo_program(), program_);
    install.write("environ.ini", "[Environment]\nNOVALUE\n");
    Outcome o = run({"-v"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "ERROR: Could not read " + install.str() + "/environ.ini: line 2: \"NOVALUE\" has no value\n");

    install.write("environ.ini", "[Environment]\nQUENZO_DEMO = ${NOWHERE}\n");
    o = run({"-v"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("QUENZO_DEMO"), std::string::npos);  // a warning, before logging is set up
}

}  // namespace
}  // namespace quenzo
