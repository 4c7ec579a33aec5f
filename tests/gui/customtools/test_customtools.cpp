// The custom-tool engine against private configuration folders and a real
// notebook: the files it writes, how it expands commands, and what each run
// mode does to the page and its file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "gui/customtools.h"
#include "gui/customtools_shell.h"
#include "gui/xdg_fixture.h"
#include "notebook/notebook_fixtures.h"
#include "parse/encode.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::XdgFixture;
using ::testing::ElementsAre;

// A page view as the tools see it: a selection, a word under the cursor
// that get_word selects, and a record of the replacements.
class FakePageView : public CustomToolPageView {
public:
    // NotebookPtr and PagePtr are handed out as they are, so both must be set before a tool runs
    // on the view. open_page() does this; tests that write several pages set them by hand.
    NotebookPtr notebook;
    PagePtr page;
    // Without a value nothing is selected and get_selection() returns nullopt. An empty string
    // counts as a selection whose text is empty, which is why tests that don't care about the text
    // set "" and not nullopt.
    std::optional<std::string> selection;
    std::optional<std::string> word;
    std::vector<std::string> replacements;
    int saves = 0;
    int word_lookups = 0;

    std::shared_ptr<Notebook> tool_notebook() const override { return notebook; }
    std::shared_ptr<Page> tool_page() const override { return page; }
    void save_changes() override { ++saves; }
    // The format's content is not looked at: its mere presence puts "**" around the text. That
    // lets a test tell a formatted request from a plain one, as in "bar" for %t and "**bar**" for
    // %T.
    std::optional<std::string> get_selection(const std::optional<std::string>& format) override {
        if (!selection) return std::nullopt;
        return format ? "**" + *selection + "**" : *selection;
    }
    // Overwrites the selection with the word before answering, as a real view does when it selects
    // the word under the cursor. A get_selection() afterwards then finds it, and word_lookups
    // shows how often the tool had to ask. If word has no value, the selection is cleared too.
    std::optional<std::string> get_word(const std::optional<std::string>& format) override {
        ++word_lookups;
        selection = word;
        return get_selection(format);
    }
    // Checks on every replacement that the tool asks for the "word" autoselection, so a test that
    // reaches this method tests that argument without saying so. The selection itself is left as
    // it was.
    void replace_selection(const std::string& text, const std::optional<std::string>& autoselect) override {
        EXPECT_EQ(autoselect, "word");
        replacements.push_back(text);
    }
};

// Reads in binary mode and passes the length along, so line ends and zero bytes count in the sum.
// A file that cannot be opened gives the sum of empty data and no error, so compare with a sum
// taken while the file was there. take_gchar() takes over the string that GLib allocates.
std::string md5sum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string data = bytes.str();
    return take_gchar(g_compute_checksum_for_data(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(data.data()),
                                                  data.size()));
}

// Joins a notebook in its own folder with a private configuration folder and a fake page view. A
// test normally writes pages, opens the notebook, points the view at it, creates a tool through a
// manager and then looks at the files, the view's records or the calls of a fake program.
class CustomToolsTest : public quenzo::testing::NotebookFixture {
protected:
    // Takes names relative to the folder of the user's own tools, for example "customtools.list".
    // Default tools lie under "sysconfig/" and are not reached through these helpers.
    std::string config(const std::string& relpath) const { return xdg.path("config/quenzo/customtools/" + relpath); }
    std::string read_config(const std::string& relpath) const { return xdg.read("config/quenzo/customtools/" + relpath); }
    bool config_exists(const std::string& relpath) const { return std::filesystem::exists(config(relpath)); }

    // A notebook with page "Foo" and a page view on it.
    void open_page(const std::string& body = "foo bar\n") {
        // The page file is written before the notebook is opened, so that it is already there when
        // get_page() asks for it.
        write_page("Foo", body);
        open();
        // The view keeps copies of the pointers, so they are taken after open(). Copied earlier,
        // they would not follow what open() puts into the fixture.
        view.notebook = notebook;
        view.page = notebook->get_page(Path("Foo"));
    }

    // The name is always "T", so a second tool in the same folder gets a numbered key unless the
    // first is removed. The arguments choose the run mode: readonly starts the program in the
    // background, readonly false waits for it and reads a changed copy back, and replace puts the
    // output into the page even when readonly is true.
    CustomToolPtr make_tool(CustomToolManager& manager, const std::string& command, bool readonly,
                            bool replace = false) {
        return manager.create("T", {{"X-Quenzo-ExecTool", command},
                                    {"X-Quenzo-ReadOnly", readonly ? "true" : "false"},
                                    {"X-Quenzo-ReplaceSelection", replace ? "true" : "false"}});
    }

    XdgFixture xdg;
    FakePageView view;
};

TEST_F(CustomToolsTest, CreatingTheSameNameThreeTimesNumbersTheFilesAndListsThemInOrder) {
    CustomToolManager manager;
    for (int i = 0; i < 3; ++i)
        manager.create("My Tool", {{"Comment", "Does things"}, {"X-Quenzo-ExecTool", "sh %f"},
                                   {"X-Quenzo-ReadOnly", "false"}});
    EXPECT_TRUE(config_exists("my tool-usercreated.desktop"));
    EXPECT_TRUE(config_exists("my tool-usercreated-1.desktop"));
    // The numbers add up: the first free name is sought by extending the name just tried, so the
    // third file ends in "-1-2" and not in "-2".
    EXPECT_TRUE(config_exists("my tool-usercreated-1-2.desktop"));
    // The list holds the keys, which are the file names without ".desktop", one on a line with a
    // newline after the last.
    EXPECT_EQ(read_config("customtools.list"),
              "my tool-usercreated\nmy tool-usercreated-1\nmy tool-usercreated-1-2\n");
    EXPECT_EQ(manager.tools().size(), 3u);
}

TEST_F(CustomToolsTest, ToolFileHoldsEveryKeyInOrder) {
    CustomToolManager manager;
    manager.create("My Tool", {{"Comment", "Back\\slash"}, {"X-Quenzo-ExecTool", "sh %f"},
                               {"X-Quenzo-ReadOnly", "false"}, {"X-Quenzo-ShowInToolBar", "true"}});
    // The whole file is compared, so the order of keys, the defaults for keys that were not given
    // and the blank last line are all part of the format. The backslash in the comment is written
    // doubled, and "Page" for the context menu is derived from the %f in the command.
    EXPECT_EQ(read_config("my tool-usercreated.desktop"),
              "[Desktop Entry]\n"
              "Type=X-Quenzo-CustomTool\n"
              "Version=1.0\n"
              "GenericName=\n"
              "Name=My Tool\n"
              "Comment=Back\\\\slash\n"
              "Exec=\n"
              "TryExec=\n"
              "Icon=\n"
              "MimeType=\n"
              "Terminal=false\n"
              "NoDisplay=false\n"
              "X-Quenzo-ExecTool=sh %f\n"
              "X-Quenzo-ReadOnly=false\n"
              "X-Quenzo-ShowInToolBar=true\n"
              "X-Quenzo-ShowInContextMenu=Page\n"
              "X-Quenzo-ReplaceSelection=false\n"
              "\n");
    // And it reads back as written.
    CustomToolManager other;
    // A new manager has to get the tool from disk. The lookup goes by the display name "My Tool",
    // while run_custom_tool() and remove() are given the key "my tool-usercreated".
    auto tool = other.get_tool("My Tool");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->comment(), "Back\\slash");
    EXPECT_TRUE(tool->showintoolbar());
    // The file has an empty Icon, which reads back as the stock icon and not as an empty name.
    EXPECT_EQ(tool->icon(), CustomToolDict::STOCK_EXECUTE);
}

TEST_F(CustomToolsTest, ContextFollowsWholeWordsOfTheCommand) {
    struct Case {
        const char* command;
        std::optional<std::string> context;
    };
    // Only a code that is a word of its own decides the menu: "%f" gives "Page", but "--file=%f"
    // gives nothing. %t gives "Text", %T gives nothing, and a page code wins over %t when both are
    // there, as in "echo %t %s".
    for (const Case& c : {Case{"sh %f", "Page"}, Case{"ls %d", "Page"}, Case{"cat %s", "Page"},
                          Case{"echo %t", "Text"}, Case{"echo %T", std::nullopt},
                          Case{"tool --file=%f", std::nullopt}, Case{"echo %t %s", "Page"}}) {
        // The dictionary works without a manager or a file, so this tests the rule alone: update()
        // with the command is enough to set the context.
        CustomToolDict dict;
        dict.update({{"X-Quenzo-ExecTool", c.command}});
        EXPECT_EQ(dict.showincontextmenu(), c.context) << c.command;
    }
}

TEST_F(CustomToolsTest, InvalidToolsFailBeforeWritingAndAreSkipped) {
    CustomToolManager manager;
    // Three ways to be invalid: no command, an empty name, and a command with a byte outside
    // ASCII. The missing list file afterwards shows that the check comes before the first write,
    // so a failed create() leaves no half-made tool behind.
    EXPECT_THROW(manager.create("No command", {}), Error);
    EXPECT_THROW(manager.create("", {{"X-Quenzo-ExecTool", "true"}}), Error);
    EXPECT_THROW(manager.create("Unicode", {{"X-Quenzo-ExecTool", "echo \xc3\xa9"}}), Error);
    EXPECT_FALSE(config_exists("customtools.list"));
    EXPECT_FALSE(config_exists("no command-usercreated.desktop"));

    // A file with a non-ASCII command reads without one and is left out.
    xdg.write("config/quenzo/customtools/bad-usercreated.desktop",
              "[Desktop Entry]\nType=X-Quenzo-CustomTool\nVersion=1.0\nName=Bad\nX-Quenzo-ExecTool=echo \xc3\xa9\n");
    // Keys listed twice show once; keys without file are skipped.
    xdg.write("config/quenzo/customtools/good-usercreated.desktop",
              "[Desktop Entry]\nType=X-Quenzo-CustomTool\nVersion=1.0\nName=Good\nX-Quenzo-ExecTool=true\n");
    // The list mixes a good key, a key with blanks around it, a key that has no file and a repeat
    // of the first, to show which of these keys() and tools() each sort out.
    xdg.write("config/quenzo/customtools/customtools.list",
              "good-usercreated\n  bad-usercreated \nmissing-usercreated\ngood-usercreated\n");
    CustomToolManager reader;
    // keys() reports the list itself, trimmed and without the repeat, even for tools that cannot
    // be used. Only tools() and get_tool() drop those, so the two counts may differ: three keys
    // here, but one tool.
    EXPECT_THAT(reader.keys(), ElementsAre("good-usercreated", "bad-usercreated", "missing-usercreated"));
    auto tools = reader.tools();
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0]->name(), "Good");
    // Without the key the tool starts in the background.
    EXPECT_TRUE(tools[0]->isreadonly());
    EXPECT_FALSE(reader.get_tool("missing-usercreated"));
}

TEST_F(CustomToolsTest, ReorderAndDeleteWriteTheListAndReachOtherManagers) {
    // Two managers on the same folder must not drift apart: what one writes, the other has to
    // notice without being made anew.
    CustomToolManager manager, other;
    int other_changes = 0;
    other.connect("changed", [&] { ++other_changes; });
    for (const char* name : {"A", "B", "C"}) manager.create(name, {{"X-Quenzo-ExecTool", "true"}});
    // One "changed" signal arrives for each create(), although the tools were made through the
    // other manager.
    EXPECT_EQ(other_changes, 3);
    EXPECT_EQ(other.keys().size(), 3u);

    // The position is the index the key has after the move: a, b, c becomes c, a, b. With three
    // keys the valid range is 0 to 2, so the calls with 3 and -1 below leave that order alone.
    manager.reorder("c-usercreated", 0);
    manager.reorder("a-usercreated", 3);   // past the end: nothing
    manager.reorder("b-usercreated", -1);  // before the start: nothing
    EXPECT_EQ(read_config("customtools.list"), "c-usercreated\na-usercreated\nb-usercreated\n");
    EXPECT_THAT(other.keys(), ElementsAre("c-usercreated", "a-usercreated", "b-usercreated"));

    // An edit written by one manager is read again by the other.
    auto tool = manager.get_tool("A");
    // Fetched before the edit on purpose. The later check then shows that an object already held
    // picks up the new name, and not merely that a fresh lookup does.
    auto seen = other.get_tool("A");
    // The new name does not change the key: the tool is still removed as "a-usercreated" further
    // down.
    tool->update({{"Name", "Renamed"}});
    tool->write();
    EXPECT_EQ(seen->name(), "Renamed");

    // Removing a tool of the user's deletes its file and its line in the list, and the other
    // manager's tools() follows.
    manager.remove("a-usercreated");
    EXPECT_FALSE(config_exists("a-usercreated.desktop"));
    EXPECT_EQ(read_config("customtools.list"), "c-usercreated\nb-usercreated\n");
    EXPECT_EQ(other.tools().size(), 2u);
}

TEST_F(CustomToolsTest, DeletingADefaultToolKeepsItsFile) {
    // This tool exists only in the system-wide configuration folder, and the user's list merely
    // names it. Removing it may therefore change the list but must not touch the shared file.
    xdg.write("sysconfig/quenzo/customtools/shared-usercreated.desktop",
              "[Desktop Entry]\nType=X-Quenzo-CustomTool\nVersion=1.0\nName=Shared\nX-Quenzo-ExecTool=true\n");
    xdg.write("config/quenzo/customtools/customtools.list", "shared-usercreated\n");
    CustomToolManager manager;
    ASSERT_EQ(manager.tools().size(), 1u);
    manager.remove("shared-usercreated");
    EXPECT_TRUE(manager.tools().empty());
    EXPECT_TRUE(std::filesystem::exists(xdg.path("sysconfig/quenzo/customtools/shared-usercreated.desktop")));
}

TEST_F(CustomToolsTest, CodesExpandInsideTheirWordAndEachWordStaysOneArgument) {
    open_page();
    CustomToolManager manager;
    // The command has nine words, and nine arguments must come out whatever the values hold. "%%"
    // gives a plain percent sign, and "--src=%s" shows a code replaced within a longer word.
    auto tool = make_tool(manager, "cmd %p --src=%s %n %D %d 100%% %t %T", true);
    // Split at its blanks or read by a shell, this text would become several words and a second
    // command. It has to arrive as one argument, once plain for %t and once formatted for %T.
    view.selection = "two words; rm -rf ~";
    auto args = tool->expand_command(*notebook, *view.page, &view);
    // Stops the test on a wrong count, as the indexes below would otherwise read past the end.
    ASSERT_EQ(args.size(), 9u);
    EXPECT_EQ(args[1], "Foo");
    EXPECT_EQ(args[2], "--src=" + at("Foo.txt"));
    EXPECT_EQ(args[3], dir.str());
    // %D has no value for this notebook. The empty text still takes its place as an argument, so
    // the ones after it do not shift.
    EXPECT_EQ(args[4], "");
    EXPECT_EQ(args[5], at("Foo"));
    EXPECT_EQ(args[6], "100%");
    EXPECT_EQ(args[7], "two words; rm -rf ~");
    EXPECT_EQ(args[8], "**two words; rm -rf ~**");
}

TEST_F(CustomToolsTest, TextCodesSelectTheWordUnderTheCursorOnce) {
    open_page();
    CustomToolManager manager;
    auto tool = make_tool(manager, "echo %t %T", true);
    // The selection is left unset, so %t has to fall back to get_word(). The fake turns the word
    // into the selection, so %T can be answered without a second lookup, and the counter stays at
    // 1.
    view.word = "bar";
    auto args = tool->expand_command(*notebook, *view.page, &view);
    EXPECT_THAT(args, ElementsAre("echo", "bar", "**bar**"));
    EXPECT_EQ(view.word_lookups, 1);
    // No page view: empty texts.
    EXPECT_THAT(tool->expand_command(*notebook, *view.page, nullptr), ElementsAre("echo", "", ""));
}

TEST_F(CustomToolsTest, TheSourceCopyHoldsTheBodyInWikiFormat) {
    open_page("foo **bold**\n");
    CustomToolManager manager;
    auto tool = make_tool(manager, "cat %f", true);
    auto args = tool->expand_command(*notebook, *view.page, &view);
    ASSERT_EQ(args.size(), 2u);
    // rfind() with position 0 can match only at the start, so a result of 0 means that the file
    // name begins with "tmp-page-source".
    EXPECT_EQ(std::filesystem::path(args[1]).filename().string().rfind("tmp-page-source", 0), 0u);
    std::ifstream in(args[1]);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "foo **bold**\n");
    EXPECT_THROW(tool->parse_exec({"a", "b"}), Error);
}

TEST_F(CustomToolsTest, EditModeReadsTheChangedCopyBackIntoThePageFile) {
    open_page("foo bar\n");
    CustomToolManager manager;
    // sed -i puts a new file in place of the old one, so the change can be seen only by reading
    // the copy again by its path. The page file itself is never named in the command; it changes
    // because the tool reads the copy back.
    auto tool = make_tool(manager, "sed -i s/foo/FOO/ %f", false);
    manager.run_custom_tool(view, tool->key());
    EXPECT_EQ(body("Foo.txt"), "FOO bar\n");
    EXPECT_EQ(view.saves, 1);
    EXPECT_FALSE(tool->tmpfile_path()) << "the copy is gone after a good run";
}

TEST_F(CustomToolsTest, AFailingEditLeavesThePageFileAsItWas) {
    open_page("foo bar\n");
    // The sum is taken before the first run and compared after each command, so even a rewrite
    // that altered only the header or a line end would show.
    std::string before = md5sum(at("Foo.txt"));
    CustomToolManager manager;
    // The first command uses no copy of the page. In the second, %f follows the script and so
    // becomes the shell's $0: a copy is made, but the script fails without touching it. Neither
    // may lead to a write to the page.
    for (const char* command : {"sh -c 'exit 3'", "sh -c \"exit 3\" %f"}) {
        auto tool = manager.create(command, {{"X-Quenzo-ExecTool", command}, {"X-Quenzo-ReadOnly", "false"}});
        // run() throws for a nonzero exit status. The same tool is then started through the
        // manager, which has to return normally, so the page file goes through both ways of
        // failing before its sum is compared.
        EXPECT_THROW(tool->run(*notebook, *view.page, &view), ApplicationError) << command;
        // Through the user interface the failure is reported, not thrown.
        manager.run_custom_tool(view, tool->key());
        EXPECT_EQ(md5sum(at("Foo.txt")), before) << command;
    }
}

TEST_F(CustomToolsTest, ReplaceSelectionTakesTheOutputAndAFailureKeepsTheSelection) {
    open_page();
    CustomToolManager manager;
    view.selection = "two words";
    // "%%s" reaches printf as "%s", so its format is "[%s]". printf repeats the format for extra
    // arguments: a selection split at the blank would print "[two][words]" and not "[two words]".
    auto tool = make_tool(manager, "printf [%%s] %t", true, true);
    EXPECT_EQ(tool->showincontextmenu(), "Text");
    manager.run_custom_tool(view, tool->key());
    EXPECT_THAT(view.replacements, ElementsAre("[two words]")) << "the selection arrived as one argument";

    // The script prints before it fails, so output is at hand when the exit status arrives. It
    // must be thrown away: the view still has the one replacement from the tool before.
    auto failing = manager.create("Fails", {{"X-Quenzo-ExecTool", "sh -c \"echo partial; exit 3\""},
                                            {"X-Quenzo-ReplaceSelection", "true"}});
    EXPECT_THROW(failing->run(*notebook, *view.page, &view), ApplicationError);
    EXPECT_EQ(view.replacements.size(), 1u);
    // Without a page view the mode cannot work.
    EXPECT_THROW(tool->run(*notebook, *view.page, nullptr), Error);
}

TEST_F(CustomToolsTest, ReadOnlyToolsStartInTheBackground) {
    open_page();
    xdg.fake_program("recorder");
    CustomToolManager manager;
    auto tool = make_tool(manager, "recorder %p %t", true);
    view.selection = "a b";
    manager.run_custom_tool(view, tool->key());
    // A background tool returns before its program has finished, so the record has to be waited
    // for. The recorded words are the arguments alone, without the program's name.
    auto calls = xdg.wait_for_calls("recorder");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_THAT(calls[0], ElementsAre("Foo", "a b"));
}

// Page names from a received notebook, run through a tool whose command
// line goes to a shell: the shell must see them as text.
TEST_F(CustomToolsTest, PageNamesReachAShellToolAsTextNeverAsCommands) {
    // Pasted unquoted into the command line, these would run a command substitution, a backquoted
    // command, a second command after ";" and one after "&". Each would leave a differently
    // numbered file, so a failure tells which form got through.
    const std::vector<std::string> names = {"x$(touch pwned2)", "y`touch pwned3`", "z; touch pwned4",
                                            "w -rf & touch pwned5"};
    for (const auto& name : names) write_page(name, "text\n");
    open();
    view.notebook = notebook;
    CustomToolManager manager;
    // Edit mode waits for the program, so the log is complete and in the order of the names when
    // it is read. The log's relative name ends up in the notebook folder, where read("log") looks
    // for it.
    auto tool = make_tool(manager, "sh -c \"echo page=%p file=%s >> log\"", false);
    for (const auto& name : names) {
        view.page = notebook->get_page(Path(name));
        manager.run_custom_tool(view, tool->key());
    }
    for (const char* pwned : {"pwned2", "pwned3", "pwned4", "pwned5"}) {
        EXPECT_FALSE(exists(pwned)) << pwned;
        // exists() looks in the notebook's folder and this line in the test's own working folder,
        // in case a command ran there.
        EXPECT_FALSE(std::filesystem::exists(pwned)) << pwned;
    }
    std::string expected;
    for (const auto& name : names)
        expected += "page=" + name + " file=" + notebook->get_page(Path(name))->source_file()->path() + "\n";
    EXPECT_EQ(read("log"), expected);
}

// Wherever the code stands in the shell's command line (bare, in single or
// double quotes, after a backslash or a "$", in bash's $'...'), the
// selection arrives as the text it is; other commands get it as one
// argument as before.
TEST_F(CustomToolsTest, ValuesInAShellCommandLineAreQuotedForTheirPlace) {
    open_page();
    // Holds both kinds of quote, a command substitution, backquotes, an escaped "$", an escaped
    // quote and a ";". Quoting for the wrong place would end a quote early, expand something or
    // lose a backslash, and the exact comparison below would show it.
    const std::string hostile = "a'b\"c $(touch pwned) `touch pwned` \\$HOME \\' ; touch pwned";
    struct Case {
        const char* command;
        std::string expected;
    };
    // The commands are unpacked three times: by C++, by the tool's own splitting and by the shell.
    // \"sh -c \\\"...\\\"\" here reaches the shell as a script with plain double quotes. The cases
    // also cover a backslash before the code, which must print as a backslash and the value, the
    // value passed as $0 outside the script, and a program with no shell.
    const Case cases[] = {
        {"sh -c \"printf %%s %t\"", hostile},
        {"sh -c \"printf %%s '%t'\"", hostile},
        {"sh -c \"printf %%s \\\"<%t>\\\"\"", "<" + hostile + ">"},
        {"sh -c \"printf %%s \\\\%t\"", "\\" + hostile},
        {"bash -c \"printf %%s $'[%t]'\"", "[" + hostile + "]"},
        {"/bin/sh -ec \"printf %%s %t\"", hostile},
        {"env LC_ALL=C sh -c \"printf %%s %t\"", hostile},
        {"sh -c \"printf %%s \\\"$0\\\"\" %t", hostile},
        {"sh -c \"printf %%s \\\"$(printf %%s %t)\\\"\"", hostile},
        {"sh -c \"printf %%s \\\"`printf %%s %t`\\\"\"", hostile},
        {"bash -c \"printf %%s \\\"$(printf %%s \\\"[%t]\\\")\\\"\"", "[" + hostile + "]"},
        {"sh -c \"printf %%s \\\"$(printf %%s '%t')\\\"\"", hostile},
        {"nice -n 5 timeout -s KILL 20 sh -c \"printf %%s %t\"", hostile},
        {"printf %%s %t", hostile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        CustomToolManager manager;
        auto tool = manager.create("Q", {{"X-Quenzo-ExecTool", c.command}, {"X-Quenzo-ReplaceSelection", "true"}});
        view.selection = hostile;
        // The view lasts for the whole test, so old records have to go before each run for
        // ElementsAre to see this run's output alone.
        view.replacements.clear();
        tool->run(*notebook, *view.page, &view);
        EXPECT_THAT(view.replacements, ElementsAre(c.expected));
        EXPECT_FALSE(exists("pwned"));
        // Frees the name and empties the list again, as the next round makes its own manager on
        // the same folder and creates "Q" once more.
        manager.remove(*tool);
    }
    // A "$" just before a code cannot make a substitution of the value.
    CustomToolManager manager;
    auto dollar = manager.create("D", {{"X-Quenzo-ExecTool", "sh -c \"printf %%s $%t \\\"$%t\\\"\""},
                                       {"X-Quenzo-ReplaceSelection", "true"}});
    // Put straight after the "$" in the command, this value would read "$(touch pwned)". The
    // command has the pair both bare and in double quotes, where a substitution would run too.
    view.selection = "(touch pwned)";
    dollar->run(*notebook, *view.page, &view);
    EXPECT_FALSE(exists("pwned"));
}

// A page name inside a command substitution or backquotes within double
// quotes, which the shell reads as fresh command text, and behind wrappers
// in front of the shell: run for real, the tool prints the name as text and
// no file is made.
TEST_F(CustomToolsTest, PageNamesInSubstitutionsAndBehindWrappersStayText) {
    const std::vector<std::string> names = {"z; touch pwned4", "x$(touch pwned2)"};
    for (const auto& name : names) write_page(name, "text\n");
    open();
    view.notebook = notebook;
    // Quoting starts anew inside "$(...)", so the double quotes outside do not protect the value
    // there, and the last command nests this twice. The long wrapper line has options with
    // operands of their own, such as "-u HOME" and "-k 5 20", which must be passed over to find
    // the sh behind them.
    const char* commands[] = {
        "sh -c \"echo \\\"$(echo %p)\\\"\"",
        "sh -c \"echo \\\"`echo %p`\\\"\"",
        "nice sh -c \"echo %p\"",
        "env -u HOME LC_ALL=C nice -n 5 timeout -k 5 20 stdbuf -oL setsid -w sh -c \"echo %p\"",
        "nohup ionice -c2 -n7 -t sh -c \"echo \\\"$(echo \\\"$(echo %p)\\\")\\\"\"",
    };
    for (const char* command : commands) {
        CustomToolManager manager;
        auto tool = manager.create("S", {{"X-Quenzo-ExecTool", command}, {"X-Quenzo-ReplaceSelection", "true"}});
        for (const auto& name : names) {
            SCOPED_TRACE(std::string(command) + " on " + name);
            view.page = notebook->get_page(Path(name));
            view.selection = "";
            view.replacements.clear();
            manager.run_custom_tool(view, tool->key());
            // run_custom_tool() reports a failure and does not throw it, so a refused or failed
            // tool shows here as a missing replacement. The newline is the one echo prints; the
            // output is not trimmed.
            EXPECT_THAT(view.replacements, ElementsAre(name + "\n"));
            EXPECT_FALSE(exists("pwned2"));
            EXPECT_FALSE(exists("pwned4"));
        }
        manager.remove(*tool);
    }
}

// Where the shell reads a value in a way that cannot be told, the tool is
// refused with the place named, and nothing of it runs.
TEST_F(CustomToolsTest, AValueWhosePlaceInTheShellCannotBeToldRefusesTheTool) {
    write_page("z; touch pwned4", "text\n");
    open();
    view.notebook = notebook;
    view.page = notebook->get_page(Path("z; touch pwned4"));
    struct Case {
        const char* command;
        const char* place;
    };
    // The scripts start with "touch ran", so the missing file proves that the refusal came before
    // the shell was started and not halfway through the script.
    const Case cases[] = {
        {"sh -c \"touch ran; cat <<EOF %p\"", "a here-document"},
        {"sh -c \"touch ran; eval echo %p\"", "a command line run by \"eval\""},
        {"sh -c \"touch ran; echo %p | sh\"", "a command line run by \"sh\""},
        {"sh -c \"touch ran; echo ${x:-%p}\"", "a parameter expansion ${...}"},
        {"sh -c \"touch ran; echo $((%p + 1))\"", "an arithmetic expansion $((...))"},
        {"sh -c \"touch ran; echo \\\"%p\"", "an unterminated quote or substitution"},
        {"flock -w 5 lock sh -c \"touch ran; echo %p\"", "a shell started by \"flock\""},
        {"env -S \"sh -c 'touch ran; echo %p'\"", "the options of \"env\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        CustomToolManager manager;
        auto tool = make_tool(manager, c.command, false);
        try {
            tool->run(*notebook, *view.page, &view);
            ADD_FAILURE() << "the tool ran";
        } catch (const Error& e) {
            // The message has to name the place as well as refuse, so that an Error for some other
            // reason does not pass.
            EXPECT_NE(e.msg().find(std::string("stand in ") + c.place + " of its shell command line"),
                      std::string::npos)
                << e.msg();
        }
        EXPECT_FALSE(exists("ran"));
        EXPECT_FALSE(exists("pwned4"));
        manager.remove(*tool);
    }
    // A number may stand in arithmetic.
    CustomToolManager manager;
    // The same place was refused above for a page name. With 41 it runs and prints 42, so the
    // decision depends on the value at the time of the run and not on the command alone.
    auto sum = make_tool(manager, "sh -c \"echo $((%t + 1))\"", true, true);
    view.selection = "41";
    view.replacements.clear();
    sum->run(*notebook, *view.page, &view);
    EXPECT_THAT(view.replacements, ElementsAre("42\n"));
}

// Hostile page names through programs that may read an argument as code,
// and through the places a shell reads text once more: run for real, each
// tool is refused with the place named, or prints the name as text; no
// file is ever made. Whole arguments and here-strings still work.
TEST_F(CustomToolsTest, AValueReachesNoReaderThatMayTakeItForCode) {
    const std::vector<std::string> names = {"x$(touch pwned2)", "z; touch pwned4"};
    for (const auto& name : names) write_page(name, "text\n");
    open();
    view.notebook = notebook;
    const std::string argument = "The tool is not run: a value would stand in part of an argument of ";
    const std::string shell_line = " of its shell command line";
    struct Case {
        const char* command;
        std::string refusal;  // empty: the tool prints the name
    };
    // The first rows hand the value to programs that may run an argument as code, or to env. The
    // next put it where a shell reads text later, as in trap and the prompts, or pipe it to a
    // shell whose name is written with a backslash or quotes: \\sh is still sh, and 'ba'sh is
    // bash. The last four have no refusal and must print the name.
    const Case cases[] = {
        {"python3 -c \"import os; os.system('echo %p')\"", argument + "\"python3\""},
        {"perl -e \"system('echo %p')\"", argument + "\"perl\""},
        {"awk \"BEGIN{system(\\\"echo %p\\\")}\"", argument + "\"awk\""},
        {"script -qc \"echo %p\" /dev/null", argument + "\"script\""},
        {"flock lockfile -c \"echo %p\"", argument + "\"flock\""},
        {"/usr/bin/env NAME=%p sh -c \"echo $NAME\"", argument + "\"env\""},
        {"sh -c \"trap \\\"echo %p\\\" EXIT\"", "a command line run by \"trap\"" + shell_line},
        {"bash -c \"PS4=%p; set -x; true\"", "the prompt \"PS4\"" + shell_line},
        {"bash -c \"export PROMPT_COMMAND='echo %p'\"", "the prompt \"PROMPT_COMMAND\"" + shell_line},
        {"sh -c \"echo %p | \\sh\"", "a command line run by \"sh\"" + shell_line},
        {"sh -c \"echo %p | 'ba'sh\"", "a command line run by \"bash\"" + shell_line},
        {"bash -c \"cat <<< %p\"", ""},
        {"bash -c \"cat <<<%p\"", ""},
        {"printf %%s\\n %p", ""},
        {"sh -c \"printf '%%s\\n' \\\"$1\\\"\" tool %p", ""},
    };
    for (const auto& c : cases) {
        CustomToolManager manager;
        auto tool = manager.create("H", {{"X-Quenzo-ExecTool", c.command}, {"X-Quenzo-ReplaceSelection", "true"}});
        for (const auto& name : names) {
            SCOPED_TRACE(std::string(c.command) + " on " + name);
            view.page = notebook->get_page(Path(name));
            view.selection = "";
            view.replacements.clear();
            try {
                tool->run(*notebook, *view.page, &view);
                // Reaching this line means that the program ran, which is right only for the cases
                // with an empty refusal. The two Error checks below test the opposite, so both
                // outcomes are tied to the table.
                EXPECT_EQ(c.refusal, "") << "the tool ran";
                EXPECT_THAT(view.replacements, ElementsAre(name + "\n"));
            } catch (const ApplicationError& e) {
                // A program that was started and failed is not a refusal. It has a handler of its
                // own, ahead of the one for Error, so that a nonzero exit cannot be mistaken for
                // one.
                ADD_FAILURE() << e.msg();
            } catch (const Error& e) {
                EXPECT_NE(c.refusal, "") << e.msg();
                EXPECT_NE(e.msg().find(c.refusal), std::string::npos) << e.msg();
            }
            for (const char* pwned : {"pwned2", "pwned4"}) {
                EXPECT_FALSE(exists(pwned)) << pwned;
                EXPECT_FALSE(std::filesystem::exists(pwned)) << pwned;
            }
        }
        manager.remove(*tool);
    }
}

// Files reach openers and other programs as whole arguments, as before.
TEST_F(CustomToolsTest, WholeArgumentsStillRun) {
    open_page("one\ntwo\n");
    xdg.fake_program("opener");
    CustomToolManager manager;
    auto count = make_tool(manager, "wc -l %s", true, true);
    view.selection = "";
    count->run(*notebook, *view.page, &view);
    // wc counts the whole page file, which has header lines above the two lines of the body, so
    // the expected number is counted from the file and not written down as 2.
    const std::string file = read("Foo.txt");  // header lines and body
    const auto lines = std::count(file.begin(), file.end(), '\n');
    EXPECT_THAT(view.replacements, ElementsAre(std::to_string(lines) + " " + at("Foo.txt") + "\n"));
    manager.remove(*count);
    // "--page=%p" puts the value in part of a word, which is no reason in itself to refuse: with
    // the plain name "Foo" the tool runs. The %f beside it arrives as a whole argument.
    auto open = make_tool(manager, "opener --page=%p %f", true);
    manager.run_custom_tool(view, open->key());
    auto calls = xdg.wait_for_calls("opener");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 2u);
    EXPECT_EQ(calls[0][0], "--page=Foo");
    EXPECT_EQ(std::filesystem::path(calls[0][1]).filename().string().rfind("tmp-page-source", 0), 0u);
}

// A value inside a web address is percent-encoded for the part it stands
// in and the tool runs: the program gets the address the user wrote with
// the value as its text, which nothing that reads it can take for code.
TEST_F(CustomToolsTest, AValueInAWebAddressIsEncodedForItsPartAndTheToolRuns) {
    struct Name {
        std::string name;
        std::string encoded;
    };
    // Encoding works on the bytes of UTF-8: a blank becomes %20, "$" becomes %24, and "é", with
    // its two bytes, becomes %C3%A9. The colon between page names is encoded as well, to %3A.
    const Name names[] = {
        {"x$(touch pwned2)", "x%24%28touch%20pwned2%29"},
        {"z; touch pwned4", "z%3B%20touch%20pwned4"},
        {"Café:Notes", "Caf%C3%A9%3ANotes"},
    };
    for (const auto& n : names) write_page(n.name, "text\n");
    open();
    view.notebook = notebook;
    for (const char* program : {"xdg-open", "firefox"}) xdg.fake_program(program);
    // The path of a file URI, when the rest of the address holds only
    // what an address may hold unencoded.
    const auto file_of_uri = [](const std::string& uri) -> std::string {
        if (uri.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~%/", 8) !=
            std::string::npos)
            return "<not encoded: " + uri + ">";
        // Decodes the address back to a file path, so the checks can compare it with the real one:
        // encoding and decoding together must give the same path.
        return take_gchar(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
    };
    struct Case {
        const char* command;
        const char* program;
        std::function<void(const Name&, const std::string& argument)> check;
    };
    // Text the user typed stays as typed, and only the value is encoded: "100%%25" becomes
    // "100%25" and is not encoded a second time. The "--url=" row shows an address recognised
    // behind an option's name, and the file rows show paths from %s, %f and %d.
    const Case cases[] = {
        {"xdg-open \"https://example.org/search?q=%p\"", "xdg-open",
         [](const Name& n, const std::string& arg) { EXPECT_EQ(arg, "https://example.org/search?q=" + n.encoded); }},
        {"xdg-open \"https://example.org/wiki/%p#top\"", "xdg-open",
         [](const Name& n, const std::string& arg) { EXPECT_EQ(arg, "https://example.org/wiki/" + n.encoded + "#top"); }},
        {"xdg-open --url=https://example.org/?page=%p&at=100%%25", "xdg-open",
         [](const Name& n, const std::string& arg) {
             EXPECT_EQ(arg, "--url=https://example.org/?page=" + n.encoded + "&at=100%25");
         }},
        {"firefox \"file://%s\"", "firefox",
         [&](const Name& n, const std::string& arg) {
             EXPECT_EQ(file_of_uri(arg), notebook->get_page(Path(n.name))->source_file()->path());
         }},
        {"firefox \"file://%f\"", "firefox",
         [&](const Name&, const std::string& arg) {
             EXPECT_EQ(std::filesystem::path(file_of_uri(arg)).filename().string().rfind("tmp-page-source", 0), 0u)
                 << arg;
         }},
        {"firefox \"file://%d/backup.txt\"", "firefox",
         [&](const Name& n, const std::string& arg) {
             EXPECT_EQ(file_of_uri(arg), notebook->get_page(Path(n.name))->attachments_folder()->path() + "/backup.txt");
         }},
    };
    for (const auto& c : cases) {
        CustomToolManager manager;
        // The edit mode waits for the program.
        auto tool = make_tool(manager, c.command, false);
        for (const auto& n : names) {
            SCOPED_TRACE(std::string(c.command) + " on " + n.name);
            // The record of calls adds up over runs. Removing it first makes the count of one
            // below stand for this run alone.
            std::filesystem::remove(xdg.path(std::string("calls/") + c.program));
            view.page = notebook->get_page(Path(n.name));
            tool->run(*notebook, *view.page, &view);
            // No waiting is needed, as the edit mode returned only after the program had ended.
            const auto calls = xdg.calls(c.program);
            ASSERT_EQ(calls.size(), 1u);
            ASSERT_EQ(calls[0].size(), 1u);
            c.check(n, calls[0][0]);
        }
        manager.remove(*tool);
    }
    // Read by a shell that evaluates it, the address is still only text.
    CustomToolManager manager;
    // eval reads the expanded $1 as command text a second time. The encoded value has no blank,
    // "$", "(" or ";" left, so that second reading gives the same single word. Unencoded, "z;
    // touch pwned4" would end the echo and start a second command.
    auto eval = make_tool(manager, "sh -c \"eval echo $1\" sh \"https://example.org/?q=%p\"", true, true);
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        view.page = notebook->get_page(Path(n.name));
        view.replacements.clear();
        eval->run(*notebook, *view.page, &view);
        EXPECT_THAT(view.replacements, ElementsAre("https://example.org/?q=" + n.encoded + "\n"));
    }
    for (const char* pwned : {"pwned2", "pwned4"}) {
        EXPECT_FALSE(exists(pwned)) << pwned;
        EXPECT_FALSE(std::filesystem::exists(pwned)) << pwned;
    }
}

// A value after any scheme ("mailto:", "tel:", "https://"), in a word of
// its own or inside a shell's command line, reaches the program encoded
// for its part of the address, so that it adds nothing to the address: a
// page named "Report&bcc=spy@evil.org" adds no recipient. The exact words
// each tool gets, for names that are page names (%p) and texts that no
// page name may hold (%t).
TEST_F(CustomToolsTest, AValueAfterAnySchemeIsEncodedForItsPartAlsoInAShellLine) {
    struct Hostile {
        std::string value;
        std::string encoded;
    };
    // The expected texts are written out, not computed, so that the encoder is not tested against
    // itself. "&", "=", "@" and "#" are encoded because each has a meaning in an address, and so
    // is "%": "100% sure" becomes "100%25%20sure".
    const Hostile values[] = {
        {"Report&bcc=spy@evil.org", "Report%26bcc%3Dspy%40evil.org"},
        {"It's \"quoted\"", "It%27s%20%22quoted%22"},
        {"x$(touch pwned)", "x%24%28touch%20pwned%29"},
        {"two words", "two%20words"},
        {"Tag #1", "Tag%20%231"},
        {"100% sure", "100%25%20sure"},
        {"Café 日本", "Caf%C3%A9%20%E6%97%A5%E6%9C%AC"},
    };
    // Asks the notebook's own rule, which answers by throwing. The table then need not say which
    // values can be page names, and the choice between %p and %t follows from the value.
    const auto is_page_name = [](const std::string& name) {
        try {
            Path::assertValidPageName(name);
            return true;
        } catch (...) {
            return false;
        }
    };
    for (const auto& v : values)
        if (is_page_name(v.value)) write_page(v.value, "text\n");
    write_page("Foo", "text\n");
    open();
    view.notebook = notebook;
    xdg.fake_program("opener");
    // "%V" is the code: %p for a page name, %t for other text.
    struct Case {
        const char* command;
        std::function<std::vector<std::string>(const Hostile&)> argv;
    };
    // Addresses stand bare, in single, double and $'...' quotes and behind a wrapper. The row with
    // two codes needs both encoded, and the "magnet:" row has a substitution of the user's own
    // that must still run and give "x".
    const Case cases[] = {
        {"opener \"mailto:x@example.org?subject=%V\"",
         [](const Hostile& v) { return std::vector<std::string>{"mailto:x@example.org?subject=" + v.encoded}; }},
        {"opener mailto:%V", [](const Hostile& v) { return std::vector<std::string>{"mailto:" + v.encoded}; }},
        {"opener \"tel:%V\"", [](const Hostile& v) { return std::vector<std::string>{"tel:" + v.encoded}; }},
        {"opener --url=https://example.org/wiki/%V#top",
         [](const Hostile& v) {
             return std::vector<std::string>{"--url=https://example.org/wiki/" + v.encoded + "#top"};
         }},
        {"sh -c \"opener 'https://example.org/?q=%V'\"",
         [](const Hostile& v) { return std::vector<std::string>{"https://example.org/?q=" + v.encoded}; }},
        {"sh -c \"opener \\\"mailto:x@example.org?subject=%V&body=%V\\\"\"",
         [](const Hostile& v) {
             return std::vector<std::string>{"mailto:x@example.org?subject=" + v.encoded + "&body=" + v.encoded};
         }},
        {"sh -c \"opener mailto:%V\"",
         [](const Hostile& v) { return std::vector<std::string>{"mailto:" + v.encoded}; }},
        {"bash -c \"opener $'tel:%V'\"", [](const Hostile& v) { return std::vector<std::string>{"tel:" + v.encoded}; }},
        {"nice sh -c \"cd . && opener 'magnet:?dn=%V' \\\"$(echo x)\\\"\"",
         [](const Hostile& v) { return std::vector<std::string>{"magnet:?dn=" + v.encoded, "x"}; }},
        // A blank makes it a sentence, and the value plain text.
        {"sh -c \"opener \\\"Subject: %V\\\"\"",
         [](const Hostile& v) { return std::vector<std::string>{"Subject: " + v.value}; }},
    };
    for (const auto& c : cases) {
        for (const auto& v : values) {
            const bool page = is_page_name(v.value);
            // Replaces both codes in the row that has two. A value that can be a page name goes in
            // as %p with its page in view; the others go in as %t, with "Foo" as the page.
            const std::string command = replace_all(c.command, "%V", page ? "%p" : "%t");
            SCOPED_TRACE(command + " with " + v.value);
            std::filesystem::remove(xdg.path("calls/opener"));
            view.page = notebook->get_page(Path(page ? v.value : "Foo"));
            view.selection = v.value;
            CustomToolManager manager;
            auto tool = make_tool(manager, command, false);
            try {
                tool->run(*notebook, *view.page, &view);
            } catch (const Error& e) {
                ADD_FAILURE() << e.msg() << "\n" << e.description();
            }
            const auto calls = xdg.calls("opener");
            ASSERT_EQ(calls.size(), 1u);
            // Compares the full list of arguments, so a value that split into two words or lost a
            // quote fails just as a wrongly encoded one does.
            EXPECT_EQ(calls[0], c.argv(v));
            manager.remove(*tool);
        }
    }
    EXPECT_FALSE(exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// A refused command is told with the tool's name and the form of it that
// runs, built from the user's own words: that form is accepted, does what
// the command meant to do, and gives hostile page names as text.
TEST_F(CustomToolsTest, ARefusalGivesTheFormOfTheCommandThatRuns) {
    const std::vector<std::string> names = {"x$(touch pwned2)", "z; touch pwned4", "Café"};
    // The text differs from page to page, so the check on the copied file would notice the content
    // of another page.
    for (const auto& name : names) write_page(name, "text of " + name + "\n");
    open();
    view.notebook = notebook;
    // With an empty attachment this is the page's own file, otherwise a path in its attachments
    // folder.
    const auto page_file = [&](const std::string& name, const std::string& attachment) {
        PagePtr page = notebook->get_page(Path(name));
        return attachment.empty() ? page->source_file()->path() : page->attachments_folder()->path() + "/" + attachment;
    };
    const auto read_file = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    // "." names the attachments folder itself. It has to exist before the cp form runs, as cp does
    // not create the folder it copies into.
    for (const auto& name : names) std::filesystem::create_directories(page_file(name, "."));
    xdg.fake_program("notify-send");
    const std::string argument = "The tool is not run: a value would stand in part of an argument of ";
    // What a form does, for a page name: the output it gives, and what
    // else it leaves.
    using Effect = std::function<void(const std::string& name, const std::string& output)>;
    // The prefix is captured by value because the returned function is stored in the table and
    // called long after this call has ended.
    const auto prints = [](const std::string& prefix) -> Effect {
        return [prefix](const std::string& name, const std::string& output) { EXPECT_EQ(output, prefix + name + "\n"); };
    };
    struct Case {
        const char* command;
        std::string refusal;
        const char* form;  // null: no form is told, only how one is made
        Effect effect;
    };
    // In the forms the value stays outside the script as an argument after "sh", and the script
    // reads it as \"$1\". Where the inner program takes code of its own, the value goes on through
    // the environment as TOOL_PAGE or TOOL_ADDRESS, so it never becomes part of that code.
    const Case cases[] = {
        {"notify-send \"Page %p\"", argument + "\"notify-send\"", R"(sh -c "notify-send \"Page $1\"" sh %p)",
         [&](const std::string& name, const std::string&) {
             const auto calls = xdg.calls("notify-send");
             ASSERT_FALSE(calls.empty());
             // The record is not cleared between runs in this test, so the call just made is the
             // last one.
             EXPECT_EQ(calls.back(), std::vector<std::string>{"Page " + name});
         }},
        {"cp %s %d/backup.txt", argument + "\"cp\"", R"(sh -c "cp \"$1\" \"$2/backup.txt\"" sh %s %d)",
         [&](const std::string& name, const std::string&) {
             EXPECT_EQ(read_file(page_file(name, "backup.txt")), read_file(page_file(name, "")));
         }},
        {"python3 -c \"print('Page %p')\"", argument + "\"python3\"",
         R"(sh -c "TOOL_PAGE=\"$1\" python3 -c \"print('Page ' + __import__('os').environ['TOOL_PAGE'] + '')\"" sh %p)",
         prints("Page ")},
        {"awk \"BEGIN{print \\\"Page %p\\\"}\"", argument + "\"awk\"",
         R"(sh -c "TOOL_PAGE=\"$1\" awk 'BEGIN{print \"Page \" ENVIRON[\"TOOL_PAGE\"] \"\"}'" sh %p)", prints("Page ")},
        {"perl -le \"print 'Page %p'\"", argument + "\"perl\"", nullptr, prints("Page ")},
        {"flock lockfile -c \"echo Page %p\"", argument + "\"flock\"",
         R"(sh -c "TOOL_PAGE=\"$1\" flock lockfile -c 'echo Page \"$TOOL_PAGE\"'" sh %p)", prints("Page ")},
        {"env NAME=%p sh -c \"echo $NAME\"", argument + "\"env\"", R"(sh -c "env \"NAME=$1\" sh -c 'echo $NAME'" sh %p)",
         prints("")},
        {"flock -w 5 lock sh -c \"echo Page %p\"", "a shell started by \"flock\"",
         R"(sh -c "TOOL_PAGE=\"$1\" flock -w 5 lock sh -c 'echo Page \"$TOOL_PAGE\"'" sh %p)", prints("Page ")},
        // An address is given whole, and encoded as the tool encodes it.
        {"notify-send \"Page %p\" \"mailto:x@example.org?subject=%p\"", argument + "\"notify-send\"",
         R"(sh -c "notify-send \"Page $1\" \"$2\"" sh %p mailto:x@example.org?subject=%p)",
         [&](const std::string& name, const std::string&) {
             const auto calls = xdg.calls("notify-send");
             ASSERT_FALSE(calls.empty());
             // Computed with the encoder for data in an address, so this checks that the form
             // hands over an address encoded in that same way.
             const std::string address = "mailto:x@example.org?subject=" + url_encode(name, URL_ENCODE_DATA);
             EXPECT_EQ(calls.back(), (std::vector<std::string>{"Page " + name, address}));
         }},
        {"flock -w 5 lock sh -c \"notify-send 'mailto:x@example.org?subject=%p'\"", "a shell started by \"flock\"",
         R"(sh -c "TOOL_ADDRESS=\"$1\" flock -w 5 lock sh -c 'notify-send \"$TOOL_ADDRESS\"'" sh )"
         "mailto:x@example.org?subject=%p",
         [&](const std::string& name, const std::string&) {
             const auto calls = xdg.calls("notify-send");
             ASSERT_FALSE(calls.empty());
             EXPECT_EQ(calls.back(),
                       std::vector<std::string>{"mailto:x@example.org?subject=" + url_encode(name, URL_ENCODE_DATA)});
         }},
        // A shell reads the text there once more: only how a form is made.
        {"sh -c \"eval echo %p\"", "a command line run by \"eval\"", nullptr, {}},
        {"env -S \"sh -c 'echo %p'\"", "the options of \"env\"", nullptr, {}},
    };
    const std::string how = R"(read where the shell reads it once, for example:

sh -c "echo \"$1\"" sh %p)";
    for (const auto& c : cases) {
        CustomToolManager manager;
        auto tool = manager.create("Backup", {{"X-Quenzo-ExecTool", c.command}, {"X-Quenzo-ReplaceSelection", "true"}});
        // Filled in the handler and used after it: the first half of the loop gets the refusal and
        // its form, and the second half runs that form as a tool of its own.
        std::string form;
        view.page = notebook->get_page(Path(names[0]));
        try {
            tool->run(*notebook, *view.page, &view);
            ADD_FAILURE() << c.command << ": the tool ran";
            continue;
        } catch (const ToolRefusedError& e) {
            SCOPED_TRACE(c.command);
            EXPECT_NE(e.msg().find(c.refusal), std::string::npos) << e.msg();
            EXPECT_NE(e.description().find("The tool \"Backup\" runs"), std::string::npos) << e.description();
            // The form stands in the description and is offered to copy.
            form = e.copyable();
            // The blank line before it makes the form a paragraph of its own in the description,
            // identical to the text offered for copying.
            EXPECT_NE(e.description().find("\n\n" + form), std::string::npos) << e.description();
            // Without an effect there is only the general example, whose echo does not do what the
            // refused command meant to. It is compared as text and not run.
            if (!c.effect) {
                EXPECT_NE(e.description().find(how), std::string::npos) << e.description();
                EXPECT_EQ(form, R"(sh -c "echo \"$1\"" sh %p)");
                continue;
            }
            // The perl row has no text to compare, but it has an effect, so its form is still run
            // below and judged by what it prints.
            if (c.form) {
                EXPECT_EQ(form, c.form);
            }
        }
        // Neither tool is removed in this loop, so later rounds get numbered keys. That does no
        // harm, since both are run through the objects create() returned.
        auto working = manager.create("Works", {{"X-Quenzo-ExecTool", form}, {"X-Quenzo-ReplaceSelection", "true"}});
        // The form was built while the first page was in view, yet it must work for the others
        // too: it holds the code %p and not the name of that page.
        for (const auto& name : names) {
            SCOPED_TRACE(form + " on " + name);
            view.page = notebook->get_page(Path(name));
            view.replacements.clear();
            try {
                working->run(*notebook, *view.page, &view);
            } catch (const Error& e) {
                ADD_FAILURE() << e.msg() << "\n" << e.description();
                continue;
            }
            ASSERT_EQ(view.replacements.size(), 1u);
            c.effect(name, view.replacements[0]);
        }
        for (const char* pwned : {"pwned2", "pwned4"}) {
            EXPECT_FALSE(exists(pwned)) << pwned;
            EXPECT_FALSE(std::filesystem::exists(pwned)) << pwned;
        }
    }
}

// The shape of the editor's page view: the notebook by reference, the
// page by shared pointer, optional arguments with defaults.
class EditorShapedView {
public:
    // The notebook is kept as a plain reference and must outlive the view, while the page is kept
    // alive by the shared pointer.
    EditorShapedView(Notebook& notebook, PagePtr page) : notebook_(notebook), page_(std::move(page)) {}
    Notebook& notebook() const { return notebook_; }
    const PagePtr& page() const { return page_; }
    void save_changes(bool = false) { ++saves; }
    // Fixed answers, with the format changing only the text returned, so the output of a tool
    // shows which of %t and %T asked for a format.
    std::optional<std::string> get_selection(const std::optional<std::string>& format = std::nullopt) {
        return format ? std::optional<std::string>("**sel**") : std::optional<std::string>("sel");
    }
    // Gives no word, so the texts in the test below can have come only from get_selection().
    std::optional<std::string> get_word(const std::optional<std::string>& = std::nullopt) { return std::nullopt; }
    void replace_selection(const std::string& text, const std::optional<std::string>& = std::nullopt) {
        replaced = text;
    }
    int saves = 0;
    std::string replaced;

private:
    Notebook& notebook_;
    PagePtr page_;
};

TEST_F(CustomToolsTest, TheEditorsPageViewRunsToolsThroughTheAdapter) {
    open_page();
    EditorShapedView editor(*notebook, view.page);
    PageViewToolAdapter<EditorShapedView> adapter(editor);
    // The editor has only a reference to the notebook, but tools need a shared pointer. The
    // adapter has to return one to the very same notebook, not to a copy.
    EXPECT_EQ(adapter.tool_notebook(), notebook);
    CustomToolManager manager;
    // No shell is involved, so "<", "|" and ">" are plain characters of the format. After "%%" is
    // unpacked, printf gets "<%s|%s>" and the two texts as separate arguments.
    auto tool = make_tool(manager, "printf <%%s|%%s> %t %T", true, true);
    manager.run_custom_tool(adapter, tool->key());
    EXPECT_EQ(editor.replaced, "<sel|**sel**>");
    EXPECT_EQ(editor.saves, 1);
}

}  // namespace
}  // namespace quenzo::gui
