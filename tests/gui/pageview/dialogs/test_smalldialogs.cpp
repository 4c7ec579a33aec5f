// The word count, the text-from-file dialog and the new-file dialog.

#include <gtkmm/entry.h>

#include "dialogs_fixture.h"
#include "gui/pageview/inserttextfromfiledialog.h"
#include "gui/pageview/newfiledialog.h"
#include "gui/pageview/wordcountdialog.h"
#include "newfs/local.h"

namespace quenzo::gui::testing {
namespace {

// Covers three small dialogs, mostly through the functions behind them. The counting tests load
// wiki text into a buffer, set a cursor or selection and compare the numbers from count_buffer.
// The file tests call insert_file directly, so no file has to be chosen in a dialog. The name
// tests do run their dialog, with a DialogDriver created beforehand to act while it is open.
class WordCountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }
};

TEST_F(WordCountTest, OneLineOfTwoWordsWithItsLineBreak) {
    auto buffer = load_wiki("two words\n");
    const WordCounts counts = count_buffer(buffer);
    // The line break counts as a character but not among those without spaces: 10 against 3 + 5 =
    // 8. It also opens an empty second line, hence 2 lines.
    EXPECT_EQ(counts.page, (TextCounts{.lines = 2, .words = 2, .characters = 10, .characters_no_spaces = 8}));
    EXPECT_EQ(counts.selection, TextCounts{}) << "without a selection all four are 0";
}

TEST_F(WordCountTest, TheParagraphEndsAtTheStartOfTheNextLine) {
    auto buffer = load_wiki("one two three\nfour five\n");
    buffer->place_cursor(buffer->get_iter_at_offset(2));
    const WordCounts counts = count_buffer(buffer);
    // The paragraph is "one two three" with its line break: 13 + 1 = 14 characters, 3 + 3 + 5 = 11
    // without spaces. Its end lies at the start of the next line, so it counts 2 lines.
    EXPECT_EQ(counts.paragraph, (TextCounts{.lines = 2, .words = 3, .characters = 14, .characters_no_spaces = 11}));
    EXPECT_EQ(counts.page.words, 5);
    buffer->place_cursor(buffer->end());
    EXPECT_EQ(count_buffer(buffer).paragraph, (TextCounts{.lines = 1, .words = 0, .characters = 0}))
        << "the empty last line";
}

TEST_F(WordCountTest, ASelectionEndingAfterABlankLeavesTheNextWordOut) {
    auto buffer = load_wiki("alpha beta gamma\n");
    buffer->select_range(buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(6));
    // The range holds "alpha " and ends right where "beta" starts; touching a word at its start
    // does not count it.
    EXPECT_EQ(count_buffer(buffer).selection,
              (TextCounts{.lines = 1, .words = 1, .characters = 6, .characters_no_spaces = 5}));
}

TEST_F(WordCountTest, AWordAtTheVeryEndCounts) {
    auto buffer = Gtk::TextBuffer::create();
    // There is no line break at the end, so the last word stops at the end of the buffer itself.
    buffer->set_text("last word");
    EXPECT_EQ(count_buffer(buffer).page.words, 2);
}

TEST_F(WordCountTest, AnImageIsOneCharacterAndNoText) {
    const auto without = count_buffer(load_wiki("a b\n")).page;
    const auto with = count_buffer(load_wiki("a {{/no/such/image.png}} b\n")).page;
    // "a b" with its line break has 4 characters, and the version with the image has 6. The image
    // takes its place in the buffer even though its file does not exist.
    EXPECT_EQ(with.characters, without.characters + 2) << "the image and its blank";
    EXPECT_EQ(with.characters_no_spaces, without.characters_no_spaces);
}

TEST_F(WordCountTest, TheDialogShowsTheCounts) {
    auto buffer = load_wiki("two words\n");
    WordCountDialog dialog(nullptr, buffer);
    EXPECT_EQ(dialog.get_title(), "Word Count");
    EXPECT_FALSE(dialog.get_resizable());
    EXPECT_EQ(dialog.counts().page.words, 2);
}

class TextFromFileTest : public PageDialogTest {};

TEST_F(TextFromFileTest, TextArrivesAsPlainTextWithLinksAndBlankLines) {
    write_page("P", "Start\n");
    write_file("outside/notes.txt", "See https://example.org now\n\nlast line\n");
    open_window();
    auto buffer = buffer_of("P");
    buffer->place_cursor(buffer->end());
    InsertTextFromFileDialog dialog(&inside, buffer, notebook, Path("P"));
    EXPECT_EQ(dialog.get_title(), "Insert Text From File");
    // The web address is expected back unchanged in the wiki text, and the blank line between the
    // two lines of text is kept.
    dialog.insert_file(LocalFile(at("outside/notes.txt")));
    EXPECT_EQ(text_of(buffer), "Start\nSee https://example.org now\n\nlast line\n");
}

TEST_F(TextFromFileTest, AFileThatIsNoTextInsertsNothing) {
    write_page("P", "Start\n");
    // The length is given because the bytes contain a NUL, at which a plain C string would end
    // after two bytes.
    write_file("outside/binary", std::string("\xff\xfe\x00\x01", 4));
    open_window();
    auto buffer = buffer_of("P");
    InsertTextFromFileDialog dialog(&inside, buffer, notebook, Path("P"));
    EXPECT_ANY_THROW(dialog.insert_file(LocalFile(at("outside/binary"))));
    // A missing file fails the same way as unreadable bytes, and after both failures the page
    // still holds just its own text.
    EXPECT_ANY_THROW(dialog.insert_file(LocalFile(at("outside/missing.txt"))));
    EXPECT_EQ(text_of(buffer), "Start\n");
}

class NewFileTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }
};

TEST_F(NewFileTest, TheNameUpToTheFirstDotIsSelected) {
    NewFileDialog dialog(nullptr, "report.tar.gz");
    EXPECT_EQ(dialog.get_title(), "New File");
    std::optional<std::string> name;
    DialogDriver driver({[&] {
        auto& entry = dynamic_cast<Gtk::Entry&>(*dialog.form()->widgets.at("basename"));
        int start = 0, end = 0;
        EXPECT_TRUE(entry.get_selection_bounds(start, end));
        EXPECT_EQ(start, 0);
        // "report" has 6 letters, so typing replaces the name and leaves ".tar.gz" in place.
        EXPECT_EQ(end, 6);
        // The blanks around the name are there to show that run_name returns it trimmed.
        dialog.set_input("basename", "  summary.tar.gz ");
        dialog.response(Gtk::RESPONSE_OK);
    }});
    // The driver has to exist before this call, because run_name returns only after the driver's
    // step has sent a response.
    name = dialog.run_name();
    EXPECT_EQ(name, "summary.tar.gz");
}

TEST_F(NewFileTest, AnEmptyNameCountsAsCancel) {
    for (const int response : {int(Gtk::RESPONSE_OK), int(Gtk::RESPONSE_CANCEL)}) {
        NewFileDialog dialog(nullptr, "report.odt");
        DialogDriver driver({[&] {
            // Both ways to get no name: OK with an empty field, and Cancel with a usable name that
            // must be ignored.
            dialog.set_input("basename", response == Gtk::RESPONSE_OK ? "" : "kept.odt");
            dialog.response(response);
        }});
        EXPECT_EQ(dialog.run_name(), std::nullopt);
    }
}

}  // namespace
}  // namespace quenzo::gui::testing
