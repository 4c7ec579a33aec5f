// The GUI commands as the core sees them: they run only through the runner
// that a GUI application installs, the manual command finds the manual in
// the data folders, and the first-run choice of plugins.

#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "config/basedirs.h"
#include "main/commands/gui.h"
#include "main/commands/manual.h"
#include "main/main.h"
#include "pluginframework/manager.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

// The GUI commands' runner for one test.
class RunnerScope {
public:
    // The runner is state of the whole process, so it stays installed until the destructor runs.
    explicit RunnerScope(GuiCommandRunner runner) { set_gui_command_runner(std::move(runner)); }
    // An empty runner takes the test's own out again, also when an ASSERT leaves the test early.
    // Otherwise a later GUI command could call a lambda whose captured locals are gone.
    ~RunnerScope() { set_gui_command_runner({}); }
};

// No RunnerScope here, so run() has nothing to hand the command to and must throw. Without any
// words the gui command is built, and the message reads "Command gui is not available yet".
TEST(GuiCommandTest, WithoutTheGuiApplicationNotAvailable) {
    for (const auto& words : {std::vector<std::string>{}, {"--gui", "NB"}, {"--manual"}}) {
        auto command = build_command(words);
        try {
            command->run();
            ADD_FAILURE() << "ran";
        } catch (const CommandNotAvailableError& e) {
            EXPECT_EQ(e.msg(), "Command " + command->command() + " is not available yet");
        }
    }
}

TEST(GuiCommandTest, RunnerGetsTheCommandWithItsOptions) {
    // Declared before the scope, so it outlives the runner that writes to it by reference.
    GuiCommand* seen = nullptr;
    RunnerScope scope([&](GuiCommand& command) {
        seen = &command;
        return 0;
    });
    auto command = build_command({"--gui", "--geometry", "800x600+10+20", "--fullscreen", "NB", "Page"}, "/tmp");
    EXPECT_EQ(command->run(), 0);
    // The equal address shows that the runner got the very object that was built. This must be an
    // ASSERT: the pointer stays null if the runner is not called, and the next lines use it.
    ASSERT_EQ(seen, command.get());
    EXPECT_EQ(seen->geometry(), "800x600+10+20");
    EXPECT_TRUE(seen->fullscreen());
    EXPECT_FALSE(seen->list());
    EXPECT_EQ(seen->pwd(), "/tmp");

    auto plain = build_command({});
    auto* gui = dynamic_cast<GuiCommand*>(plain.get());
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(gui->geometry(), std::nullopt);
    EXPECT_FALSE(gui->fullscreen());
    // The temporary owner lives until the end of the full expression, so the raw pointer is still
    // valid when list() is called.
    EXPECT_TRUE(dynamic_cast<GuiCommand*>(build_command({"--list"}).get())->list());
    EXPECT_THROW(build_command({"--manual", "--list"}), OptionError);
}

// Points both data folder variables below a temporary folder. Neither subfolder exists until a
// test writes into it, so each test decides which of them has a manual.
class ManualCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string, since a later g_setenv() may invalidate the pointer from
        // g_getenv(). An unset variable is kept as nullopt, apart from an empty one.
        saved_ = g_getenv("XDG_DATA_HOME") ? std::optional<std::string>(g_getenv("XDG_DATA_HOME")) : std::nullopt;
        saved_dirs_ = g_getenv("XDG_DATA_DIRS") ? std::optional<std::string>(g_getenv("XDG_DATA_DIRS")) : std::nullopt;
        g_setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), TRUE);
        g_setenv("XDG_DATA_DIRS", (dir.path() / "sysdata").c_str(), TRUE);
        // Must follow both changes, so that the base folders are taken from the new values.
        set_basedirs();
    }
    void TearDown() override {
        for (auto& [name, value] : {std::pair{"XDG_DATA_HOME", saved_}, std::pair{"XDG_DATA_DIRS", saved_dirs_}}) {
            if (value)
                g_setenv(name, value->c_str(), TRUE);
            else
                g_unsetenv(name);
        }
        // Without this, later tests would keep looking in the temporary folder, which is deleted
        // with the fixture.
        set_basedirs();
    }

    // Asks the command for its notebook without run(), so no runner is needed. The pair is
    // returned by value and outlives the command, which is destroyed here.
    std::pair<NotebookInfoPtr, std::optional<HRef>> manual_argument(const std::vector<std::string>& words) {
        auto command = build_command(words);
        return dynamic_cast<ManualCommand&>(*command).notebook_argument();
    }

    testing::TempDir dir;
    std::optional<std::string> saved_, saved_dirs_;
};

TEST_F(ManualCommandTest, WithoutManualFolderAClearError) {
    // The program's own data folder beside it has no manual either.
    if (data_dir("manual")) GTEST_SKIP() << "a manual is installed";
    try {
        manual_argument({"--manual", "Help:Start"});
        ADD_FAILURE() << "found a manual";
    } catch (const ManualNotFoundError& e) {
        EXPECT_EQ(e.msg(), "The user manual is not installed: none of the data folders has a \"manual\" folder");
    }
}

// The user's folder holds just an empty page and the system folder a notebook file, yet the user's
// is chosen: a "manual" folder counts without a notebook.quenzo in it.
TEST_F(ManualCommandTest, ManualFolderIsTheNotebook) {
    dir.write("sysdata/quenzo/manual/notebook.quenzo", "[Notebook]\nname=Manual\n");
    dir.write("data/quenzo/manual/Start.txt", "");  // the user's own copy wins
    const std::string manual = (dir.path() / "data/quenzo/manual").string();

    auto [notebook, link] = manual_argument({"--manual", "Help:Start#top"});
    ASSERT_NE(notebook, nullptr);
    EXPECT_EQ(notebook->uri, "file://" + manual);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->names, "Help:Start");
    EXPECT_EQ(link->anchor, "top");

    std::tie(notebook, link) = manual_argument({"--manual"});
    EXPECT_EQ(notebook->uri, "file://" + manual);
    EXPECT_EQ(link, std::nullopt);
    // The notebook is implied, so a page link is the one argument allowed and "B" is too many.
    EXPECT_THROW(manual_argument({"--manual", "A", "B"}), UsageError);
}

class FirstRunPluginsTest : public ::testing::Test {
protected:
    // Registers four plugins, with no calendar and no path bar among them. The expected lists
    // below depend on exactly this set.
    FirstRunPluginsTest() {
        for (const char* key : {"pageindex", "toolbar", "journal", "tasklist"}) {
            PluginDescriptor d;
            d.key = key;
            d.config_key = std::string(key) + "Plugin";
            d.info = {key, "A plugin for tests", "Tester", ""};
            registry.add(std::move(d));
        }
    }

    std::vector<std::string> enabled() const {
        std::vector<std::string> keys;
        const Value list = (*preferences)["General"].get("plugins");
        for (const auto& v : list.as_list()) keys.push_back(v.as_string());
        return keys;
    }

    PluginRegistry registry;
    std::shared_ptr<SectionedConfigDict> preferences = std::make_shared<SectionedConfigDict>();
};

// A default that is not registered is passed over: in the second case just the page index joins
// "tasklist", at the end of the list.
TEST_F(FirstRunPluginsTest, ChoiceIsMadeOnce) {
    struct Case {
        const char* general;  // lines of the "General" section
        std::vector<std::string> enabled;
    };
    const std::vector<Case> cases = {
        // Nothing enabled yet: every default that this build has.
        {"", {"pageindex", "toolbar"}},
        // Plugins enabled before the choice existed: the page index and the
        // path bar join them.
        {"plugins=[\"tasklist\"]\n", {"tasklist", "pageindex"}},
        // The choice was made: nothing changes.
        {"plugins=[\"tasklist\"]\nplugins_list_version=0.70\n", {"tasklist"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.general);
        // Fresh preferences for each case, as the plugins_list_version left by the one before
        // would mark the choice as made.
        preferences = std::make_shared<SectionedConfigDict>();
        for (const std::string& line : split(c.general, "\n")) {
            if (line.empty()) continue;
            // Cuts at the first "=", so plugins=["tasklist"] gives the key "plugins" and the text
            // ["tasklist"] as its value.
            const auto eq = line.find('=');
            (*preferences)["General"].input(line.substr(0, eq), Value(line.substr(eq + 1)));
        }
        PluginManagerClass manager(registry, preferences);
        manager.load_plugins_from_preferences();
        load_first_run_plugins(manager);
        EXPECT_EQ(enabled(), c.enabled);
        EXPECT_EQ((*preferences)["General"]["plugins_list_version"], Value("0.70"));
        // The manager's keys come sorted while the preferences keep the order of enabling:
        // "tasklist", "pageindex" there is "pageindex", "tasklist" here.
        EXPECT_EQ(manager.keys(), [&] {
            auto keys = c.enabled;
            std::sort(keys.begin(), keys.end());
            return keys;
        }());
        // A second window changes nothing.
        load_first_run_plugins(manager);
        EXPECT_EQ(enabled(), c.enabled);
    }
}

TEST_F(FirstRunPluginsTest, JournalTakesOverTheCalendarSettings) {
    (*preferences)["General"].input("plugins", Value("[\"calendar\"]"));
    (*preferences)["CalendarPlugin"].input("namespace", Value("Diary"));
    (*preferences)["JournalPlugin"].input("namespace", Value("Journal"));
    PluginManagerClass manager(registry, preferences);
    manager.load_plugins_from_preferences();
    // The calendar is enabled but not registered, so loading it fails. That is the starting point
    // for the journal to take over.
    ASSERT_TRUE(manager.failed().count("calendar"));
    load_first_run_plugins(manager);
    EXPECT_TRUE(manager.contains("journal"));
    // Still one entry: "Diary" has replaced the journal's own "Journal" and was not added beside
    // it.
    EXPECT_EQ((*preferences)["JournalPlugin"].kept_input().size(), 1u);
    EXPECT_EQ((*preferences)["JournalPlugin"].kept_input().begin()->second, Value("Diary"));
    // The calendar left the list empty: all defaults, then the journal.
    EXPECT_EQ(enabled(), (std::vector<std::string>{"pageindex", "toolbar", "journal"}));
}

}  // namespace
}  // namespace quenzo
