/*
 * Tests how the words of a command line become a command that can run. build_command() picks the
 * command from the first word and parses the rest into options and arguments; get_arguments() then
 * checks the counts and run() acts on them. Unknown or malformed options therefore fail while
 * building, but a wrong number of arguments only when get_arguments() or run() is called. Commands
 * of plugins come from a factory that is set for the whole process, so a test that installs one
 * has to take it away again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "main/command.h"
#include "main/commands/help.h"
#include "main/commands/version.h"
#include "main/main.h"

namespace quenzo {
namespace {

using Words = std::vector<std::string>;
using Args = std::vector<std::optional<std::string>>;

// A fixed folder makes pwd() predictable wherever the tests are run.
std::unique_ptr<Command> build(const Words& words) { return build_command(words, "/work/folder"); }

TEST(BuildCommandTest, ChoosesTheCommandFromTheFirstWord) {
    struct Case {
        Words words;
        // Empty means that build() must throw OptionError; args is not looked at then.
        std::string command;
        Words args;
    };
    // A first word that is no command key leaves the GUI command in charge, and "-V" is then
    // parsed as one of its options. "--server" becomes "servergui" when "--gui" follows, directly
    // or after an argument. A lone "-" counts as an argument, not as an option.
    const Case cases[] = {
        {{}, "gui", {}},
        {{"NOTES", "Home"}, "gui", {"NOTES", "Home"}},
        {{"-V", "NOTES"}, "gui", {"NOTES"}},
        {{"-v"}, "version", {}},
        {{"--version"}, "version", {}},
        {{"-h"}, "help", {}},
        {{"--help"}, "help", {}},
        {{"--gui", "NOTES"}, "gui", {"NOTES"}},
        {{"--manual", "Help:Start"}, "manual", {"Help:Start"}},
        {{"--server", "NOTES"}, "server", {"NOTES"}},
        {{"--server", "--gui", "NOTES"}, "servergui", {"NOTES"}},
        {{"--server", "NOTES", "--gui"}, "servergui", {"NOTES"}},
        {{"--servergui", "NOTES"}, "servergui", {"NOTES"}},
        {{"--convert-notebook", "NOTES"}, "convert-notebook", {"NOTES"}},
        {{"--search", "NOTES", "-"}, "search", {"NOTES", "-"}},
        // A command word that is not first is an option of the GUI command.
        {{"NOTES", "--index"}, "", {}},
        // Not a command key: the GUI command, which knows no such option.
        {{"--frobnicate"}, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        if (c.command.empty()) {
            EXPECT_THROW(build(c.words), OptionError);
            continue;
        }
        auto command = build(c.words);
        EXPECT_EQ(command->command(), c.command);
        EXPECT_EQ(command->args(), c.args);
        EXPECT_EQ(command->pwd(), "/work/folder");
    }
}

TEST(BuildCommandTest, VerboseIsAnOptionOfTheCommand) {
    auto command = build({"-V", "NOTES"});
    EXPECT_TRUE(command->has_option("verbose"));
    EXPECT_FALSE(command->has_option("debug"));
}

TEST(BuildCommandTest, PwdDefaultsToTheCurrentFolder) {
    auto command = build_command({"--index", "NOTES"});
    // Only checked for not being empty, as the actual folder depends on where the tests run.
    EXPECT_FALSE(command->pwd().empty());
}

TEST(ParseOptionsTest, ExportCommandLines) {
    struct Case {
        Words words;
        Words args;
        // Keyed by the full long name, however the option was written: true for a flag, text for
        // an option with a value.
        std::map<std::string, OptionValue> opts;
    };
    // A long name may be shortened while it stays unique, so "--out" means output. In "-rsodir" r
    // and s are flags and o takes the rest of the word, "dir"; in "-rso dir" nothing is left, so
    // it takes the next word. "--output=" gives an empty value and leaves NB as an argument. The
    // last of repeated values wins, and after "--" everything is an argument.
    const Case cases[] = {
        {{"--export", "--out=dir", "NB"}, {"NB"}, {{"output", "dir"}}},
        {{"--export", "--output", "dir", "NB"}, {"NB"}, {{"output", "dir"}}},
        {{"--export", "--output=", "NB"}, {"NB"}, {{"output", ""}}},
        {{"--export", "-o", "dir", "NB"}, {"NB"}, {{"output", "dir"}}},
        {{"--export", "-odir", "NB"}, {"NB"}, {{"output", "dir"}}},
        {{"--export", "--re", "NB", "Page"}, {"NB", "Page"}, {{"recursive", true}}},
        {{"--export", "-rs", "NB"}, {"NB"}, {{"recursive", true}, {"singlefile", true}}},
        {{"--export", "-rso", "dir", "NB"}, {"NB"}, {{"recursive", true}, {"singlefile", true}, {"output", "dir"}}},
        {{"--export", "-rsodir", "NB"}, {"NB"}, {{"recursive", true}, {"singlefile", true}, {"output", "dir"}}},
        {{"--export", "NB", "-r", "Page", "-O"}, {"NB", "Page"}, {{"recursive", true}, {"overwrite", true}}},
        {{"--export", "-r", "-r", "NB"}, {"NB"}, {{"recursive", true}}},
        {{"--export", "-o", "a", "--output=b", "NB"}, {"NB"}, {{"output", "b"}}},
        {{"--export", "--", "-o", "--x"}, {"-o", "--x"}, {}},
        {{"--export", "-", "NB"}, {"-", "NB"}, {}},
        {{"--export", "-D", "NB"}, {"NB"}, {{"debug", true}}},
        // A value is taken from the next word whatever it looks like.
        {{"--export", "--template", "-D", "NB"}, {"NB"}, {{"template", "-D"}}},
        {{"--export", "--index-page=Home", "--root-url", "/", "NB"}, {"NB"}, {{"index-page", "Home"}, {"root-url", "/"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        auto command = build(c.words);
        EXPECT_EQ(command->command(), "export");
        EXPECT_EQ(command->args(), c.args);
        // Compares the whole map, so an option set by mistake fails the case too.
        EXPECT_EQ(command->opts(), c.opts);
    }
}

TEST(ParseOptionsTest, OptionErrorsNameTheOptionAsWritten) {
    struct Case {
        Words words;
        std::string fragment;
    };
    // "--o" fits both output and overwrite, and "--r" both recursive and root-url. "--rec=yes" is
    // resolved to recursive, but the message quotes "--rec" as typed. The two bytes c3 a9 are one
    // UTF-8 character and have to be reported together, not cut after the first byte. "--=x" has
    // an empty name, which leaves "--". Options of other commands, such as "--list" after
    // "--search", are unknown.
    const Case cases[] = {
        {{"--export", "--o", "x"}, "'--o' is ambiguous"},
        {{"--export", "--r"}, "'--r' is ambiguous"},
        {{"--export", "--nothing"}, "'--nothing'"},
        {{"--export", "-x"}, "'x'"},
        {{"--export", "-rx"}, "'x'"},
        {{"--export", "-\xc3\xa9"}, "'\xc3\xa9'"},
        {{"--export", "NB", "--output"}, "'--output' requires an argument"},
        {{"--export", "NB", "-o"}, "requires an argument -- 'o'"},
        {{"--export", "--recursive=yes"}, "'--recursive' doesn't allow an argument"},
        {{"--export", "--rec=yes"}, "'--rec' doesn't allow an argument"},
        {{"--search", "--list"}, "'--list'"},
        {{"--manual", "--list"}, "'--list'"},
        {{"--index", "--non-unique"}, "'--non-unique'"},
        {{"--=x"}, "'--'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        try {
            build(c.words);
            // Not fatal, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const OptionError& e) {
            EXPECT_NE(e.msg().find(c.fragment), std::string::npos) << e.msg();
        }
    }
}

TEST(ParseOptionsTest, GuiCommandsAcceptTheGuiProcessOptions) {
    // "--non-u" shows that shortened names work for these options as well. All five words after
    // the command are options, so the count shows that none was dropped or merged.
    auto gui = build({"--gui", "--non-u", "--standalone", "--list", "--geometry=10x10+0+0", "--fullscreen"});
    EXPECT_EQ(gui->opts().size(), 5u);
    auto manual = build({"--manual", "--non-unique", "--fullscreen", "Page"});
    EXPECT_EQ(manual->args(), Words{"Page"});
    // The combined command takes the server's port as well as the GUI's options.
    auto servergui = build({"--server", "--gui", "-p", "8081", "--non-unique", "NB"});
    EXPECT_EQ(servergui->option_text("port"), "8081");
    EXPECT_TRUE(servergui->has_option("non-unique"));
}

TEST(ParseOptionsTest, RepeatedValuesCollectIntoAPresetList) {
    struct Collecting : Command {
        Collecting() : Command("collect", "/") {}
        const std::vector<OptionSpec>& options() const override {
            // Static because options() returns a reference, which must stay valid after the call.
            // Both names end in "=" and both options take a value.
            static const std::vector<OptionSpec> table{{"option=", 'o', "an option"}, {"text=", '\0', ""}};
            return table;
        }
        int run() override { return 0; }
    } collecting;
    // The preset list is what makes the option collect: each value is added to it. "text" has no
    // preset, so its second value y replaces x. The value in "--option=b=2" starts after the first
    // "=", giving "b=2".
    collecting.opts()["option"] = std::vector<std::string>{};
    collecting.parse_options({"-o", "a=1", "--option=b=2", "--text", "x", "--text", "y"});
    EXPECT_EQ(collecting.opts().at("option"), OptionValue(std::vector<std::string>{"a=1", "b=2"}));
    EXPECT_EQ(collecting.option_text("text"), "y");
    // The result has an entry for each name asked for, and an option that was not given maps to
    // nullopt rather than being left out.
    auto got = collecting.get_options({"text", "missing"});
    EXPECT_EQ(got.at("text"), std::optional<OptionValue>(std::string("y")));
    EXPECT_EQ(got.at("missing"), std::nullopt);
}

TEST(GetArgumentsTest, ChecksCountsAndPads) {
    // An optional argument that is missing is padded with nullopt, so callers can rely on its
    // position. Import accepts further words after its third, and they are all kept.
    EXPECT_EQ(build({"--export", "NB"})->get_arguments(), (Args{"NB", std::nullopt}));
    EXPECT_EQ(build({"--import", "NB", "P", "a", "b", "c"})->get_arguments(), (Args{"NB", "P", "a", "b", "c"}));
    EXPECT_EQ(build({})->get_arguments(), (Args{std::nullopt, std::nullopt}));

    struct Case {
        Words words;
        std::string message;
    };
    // Too few arguments report the minimum, too many the maximum after "only". Export without
    // arguments therefore says 1, although it has room for a second, optional one.
    const Case cases[] = {
        {{"--search", "NB"}, "Command search takes 2 arguments"},
        {{"--index", "NB", "more"}, "Command index takes only 1 arguments"},
        {{"--import", "NB", "P"}, "Command import takes 3 arguments"},
        {{"--export"}, "Command export takes 1 arguments"},
        {{"NB", "Page", "more"}, "Command gui takes only 2 arguments"},
        {{"--manual", "A", "B"}, "Command manual takes only 1 arguments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            // build() accepts the wrong count in each of these cases; the error comes from
            // get_arguments().
            build(c.words)->get_arguments();
            ADD_FAILURE() << "no error";
        } catch (const UsageError& e) {
            EXPECT_EQ(e.msg(), c.message);
        }
    }
}

TEST(IgnoreOptionsTest, WarnsForOptionsThatAreSet) {
    LogCapture capture;
    // Only index-page was given, so root-url stays silent. Comparing the full message list proves
    // there is just one warning.
    build({"--export", "--index-page=X", "NB"})->ignore_options({"index-page", "root-url"});
    EXPECT_EQ(capture.messages(), Words{"Option \"index-page\" is ignored for this command"});
}

TEST(PluginCommandTest, MissingOrUnknownPlugin) {
    try {
        build({"--plugin"});
        ADD_FAILURE();
    } catch (const UsageError& e) {
        EXPECT_EQ(e.msg(), "Missing plugin name");
    }
    LogCapture capture;
    try {
        // The failure shows in two places: the caller gets a short usage error, and the log gets
        // an entry at Error level that names the plugin.
        build({"--plugin", "nosuchplugin", "-D"});
        ADD_FAILURE();
    } catch (const UsageError& e) {
        EXPECT_EQ(e.msg(), "Could not load commandline command for plugin \"nosuchplugin\"");
    }
    EXPECT_TRUE(capture.contains("nosuchplugin", LogLevel::Error));
}

TEST(PluginCommandTest, FactoryGivesTheCommandOrNone) {
    struct PluginCommand : Command {
        using Command::Command;
        const std::vector<std::string>& arguments() const override {
            static const std::vector<std::string> names{"[TEXT]"};
            return names;
        }
        std::string cmdhelp() const override { return "usage: quenzo --plugin sample [TEXT]\n"; }
        int run() override { return 7; }
    };
    // Covers the three outcomes a factory can have. A command is used as it is, null becomes a
    // usage error saying that there is none, and an exception is turned into UsageError so that no
    // other type escapes from build().
    set_plugin_command_factory([](const std::string& key, const std::string& pwd) -> std::unique_ptr<Command> {
        if (key == "sample") return std::make_unique<PluginCommand>(key, pwd);
        if (key == "nocommand") return nullptr;
        throw std::runtime_error("load failure");
    });
    // The word after "--plugin" is used up as the key, so only "words" is left as an argument, and
    // the command goes by the plugin's key.
    auto command = build({"--plugin", "sample", "words"});
    EXPECT_EQ(command->command(), "sample");
    EXPECT_EQ(command->args(), Words{"words"});
    EXPECT_EQ(command->run(), 7);

    auto help = build({"--plugin", "sample", "--help"});
    ASSERT_EQ(help->command(), "help");
    // The help command shows the text of the plugin's own cmdhelp(), so the plugin command has to
    // be created even when only its help is wanted.
    EXPECT_EQ(dynamic_cast<HelpCommand&>(*help).help_text(), "usage: quenzo --plugin sample [TEXT]\n");

    try {
        build({"--plugin", "nocommand"});
        ADD_FAILURE();
    } catch (const UsageError& e) {
        EXPECT_EQ(e.msg(), "Module nocommand has no commandline command");
    }
    EXPECT_THROW(build({"--plugin", "broken"}), UsageError);
    // The factory outlives this test, so leaving it set would change how later tests in the same
    // process look up plugins.
    set_plugin_command_factory(nullptr);
}

TEST(CommandsTest, StubbedCommandsCheckArgumentsThenSayNotAvailable) {
    // The argument counts here are all valid, including none for the manual, so run() gets past
    // its check to the "not available" error.
    for (const Words& words : {Words{"NB"}, Words{"--manual"}, Words{"--server", "--gui", "NB"}}) {
        SCOPED_TRACE(::testing::PrintToString(words));
        EXPECT_THROW(build(words)->run(), CommandNotAvailableError);
    }
    // One argument too few gives UsageError, which shows that the count is checked before
    // availability.
    EXPECT_THROW(build({"--search", "NB"})->run(), UsageError);
}

}  // namespace
}  // namespace quenzo
