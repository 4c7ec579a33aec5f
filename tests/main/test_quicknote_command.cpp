// "--plugin quicknote": the text is read and decoded in the starting
// process and reaches the GUI process as the last "--text"; the options are
// converted for the dialog that the GUI installs.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "main/command.h"
#include "main/commands/quicknote.h"
#include "main/main.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

// Plays both processes in one: command() builds a command from its words, and forwarded() carries
// the words from the starting side to the GUI side.
class QuickNoteCommandTest : public ::testing::Test {
protected:
    // Opener and reader outlive a test, so both are cleared. The last test relies on finding no
    // opener.
    void TearDown() override {
        set_quicknote_dialog_opener({});
        set_quicknote_clipboard_reader({});
    }

    std::unique_ptr<QuickNotePluginCommand> command(std::vector<std::string> words) {
        words.insert(words.begin(), {"--plugin", "quicknote"});
        // The test folder is passed as working folder, against which relative paths are resolved.
        auto built = build_command(words, dir.str());
        auto* quicknote = dynamic_cast<QuickNotePluginCommand*>(built.get());
        EXPECT_TRUE(quicknote);
        // Ownership moves from the base class pointer to the one returned, so the command is
        // deleted once.
        built.release();
        return std::unique_ptr<QuickNotePluginCommand>(quicknote);
    }

    // The words that the starting process hands on, run as the GUI process
    // runs them; returns what the dialog was opened with.
    QuickNoteRequest forwarded(const std::vector<std::string>& words, const std::string& input = "") {
        std::istringstream stdin_text(input);
        auto starting = command(words);
        std::vector<std::string> handed = words;
        handed.push_back("--text");
        handed.push_back(starting->get_text_local(stdin_text));
        QuickNoteRequest seen;
        set_quicknote_dialog_opener([&seen](const QuickNoteRequest& request) {
            seen = request;
            return 0;
        });
        // A second command is built from the words alone, as the GUI process has nothing else to
        // go by. Its status is the 0 that the opener returned.
        EXPECT_EQ(command(handed)->run(), 0);
        return seen;
    }

    testing::TempDir dir;
};

TEST_F(QuickNoteCommandTest, Base64OnStandardInputArrivesDecoded) {
    const QuickNoteRequest request =
        forwarded({"--input", "stdin", "--encoding", "base64"}, "w4lsw6hubmUncyBub3Rl\n");
    // The handed words still contain "--encoding base64", so this also shows that the GUI side
    // does not decode the text again. The newline at the end of the input does no harm to the
    // decoding.
    EXPECT_EQ(request.text, "\xC3\x89l\xC3\xA8nne's note");
}

TEST_F(QuickNoteCommandTest, TextComesFromTheOptionStdinOrClipboard) {
    set_quicknote_clipboard_reader([] { return std::string("from%20clipboard"); });
    struct Case {
        std::vector<std::string> words;
        std::string input, expected;
    };
    // A given "--text" beats "--input", text from standard input keeps its last newline, and
    // without "--input" standard input is not used.
    const std::vector<Case> cases{
        {{"--text", "given", "--input", "stdin"}, "ignored", "given"},
        {{"--input", "stdin"}, "line 1\nline 2\n", "line 1\nline 2\n"},
        {{"--input", "clipboard", "--encoding", "url"}, "", "from clipboard"},
        {{}, "ignored", ""},
        // Nothing to decode in an empty text.
        {{"--text", "", "--encoding", "bogus"}, "", ""},
    };
    for (const auto& c : cases) {
        std::istringstream input(c.input);
        EXPECT_EQ(command(c.words)->get_text_local(input), c.expected);
    }
}

TEST_F(QuickNoteCommandTest, UnknownInputOrEncodingStopsTheStartingProcess) {
    std::istringstream input("x");
    try {
        command({"--input", "keyboard"})->get_text_local(input);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.msg(), "Unknown input type: keyboard");
    }
    try {
        // The text must not be empty here, because an encoding name is not checked when there is
        // nothing to decode.
        command({"--text", "x", "--encoding", "rot13"})->get_text_local(input);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.msg(), "Unknown encoding: rot13");
    }
    // A template option needs the form name=value. This is found before anything is handed on.
    EXPECT_THROW(command({"--option", "novalue"})->handle_local_commandline({}), UsageError);
}

TEST_F(QuickNoteCommandTest, AnEmptyTextStillTravelsAsTheLastTextOption) {
    auto words = command({"--page", "A"})->handle_local_commandline({"--page", "A"});
    // The original words stay in front and the text is added at the end, even when it is empty.
    EXPECT_EQ(words, (std::vector<std::string>{"--page", "A", "--text", ""}));
    // A later "--text" wins: the decoded text replaces the encoded one.
    words = command({"--text", "YQ==", "--encoding", "base64"})
                ->handle_local_commandline({"--text", "YQ==", "--encoding", "base64"});
    EXPECT_EQ(words.back(), "a");
    // "YQ==" decodes to "a", and the last of several "--text" options is the one read.
    EXPECT_EQ(command(words)->option_text("text"), "a");
}

TEST_F(QuickNoteCommandTest, OptionsAreConvertedForTheDialog) {
    dir.write("nb/notebook.quenzo", "[Notebook]\nname=Nb\n");
    const QuickNoteRequest request = forwarded({"--notebook", "./nb", "--section", "Journal", "--namespace", "Old",
                                                "--title", "Idea", "--basename", "Older", "--append", "TRUE",
                                                "--open", "yes", "--attachments", "files", "--option", "url=a=b",
                                                "--option", "who=me"});
    // Stops the test here when there is no notebook, since the next line reads through it.
    ASSERT_TRUE(request.notebook);
    EXPECT_EQ(request.notebook->uri, "file://" + dir.str() + "/nb");
    // "--section" and "--title" win over "--namespace" and "--basename" when both are given.
    EXPECT_EQ(request.namespace_, "Journal");
    EXPECT_EQ(request.basename, "Idea");
    EXPECT_EQ(request.append, true);
    // "TRUE" was accepted above whatever its case, but "yes" does not count as true.
    EXPECT_EQ(request.open_page, false);
    EXPECT_EQ(request.attachments, dir.str() + "/files");
    // Split at the first equals sign, so "url=a=b" gives the value "a=b". Repeated options keep
    // their order.
    EXPECT_EQ(request.template_options,
              (std::vector<std::pair<std::string, std::string>>{{"url", "a=b"}, {"who", "me"}}));
    EXPECT_EQ(request.text, "");

    // Alone, the other two names fill the same fields.
    const QuickNoteRequest plain = forwarded({"--namespace", "Old", "--basename", "Older"});
    EXPECT_EQ(plain.namespace_, "Old");
    EXPECT_EQ(plain.basename, "Older");
    EXPECT_FALSE(plain.append);
    EXPECT_FALSE(plain.open_page);
    EXPECT_FALSE(plain.notebook);
}

TEST_F(QuickNoteCommandTest, WithoutTheGuiTheCommandIsNotAvailable) {
    // No opener is installed here, so run() has no dialog to hand the request to and throws.
    EXPECT_THROW(command({"--text", "x"})->run(), Error);
}

}  // namespace
}  // namespace quenzo
