// Files brought into a page's attachments folder: copying, the prompt for
// names that are taken, and the links and images inserted for them.

#include <gtkmm/checkbutton.h>

#include <filesystem>

#include "dialogs_fixture.h"
#include "gui/inputentry.h"
#include "gui/pageview/attachfiledialog.h"
#include "gui/pageview/insertimagedialog.h"
#include "newfs/local.h"
#include "newfs/mock.h"

namespace quenzo::gui::testing {
namespace {

// Page "P" has its attachments in the folder "P". Tests write their other files first and then
// call open_window() themselves.
class AttachFileTest : public PageDialogTest {
protected:
    void SetUp() override {
        PageDialogTest::SetUp();
        write_page("P", "Text\n");
    }
    // Takes a path relative to the notebook folder. The file need not exist, which lets tests name
    // targets as well as sources.
    FilePtr file(const std::string& relpath) { return std::make_shared<LocalFile>(at(relpath)); }

    // The prompt on top, answered by `answer`.
    static std::function<void()> answer_prompt(std::function<void(PromptExistingFileDialog&)> answer) {
        // Captures `answer` by value, since the step runs long after this function has returned.
        return [answer] {
            auto* prompt = find_shown<PromptExistingFileDialog>();
            ASSERT_TRUE(prompt) << "no prompt shown";
            answer(*prompt);
        };
    }
};

TEST_F(AttachFileTest, ThreeFilesGiveThreeLinksSeparatedByBlanks) {
    write_file("outside/a", "A");
    write_file("outside/b", "B");
    write_file("outside/c", "C");
    open_window();
    auto buffer = buffer_of("P");
    // The end lies after the line break of "Text", so the links start on a line of their own.
    buffer->place_cursor(buffer->end());
    AttachFileDialog dialog(&inside, buffer, notebook, Path("P"));
    // Called directly, without running the dialog: the chooser plays no part in this test.
    EXPECT_TRUE(dialog.attach_files({file("outside/a"), file("outside/b"), file("outside/c")}));
    // One blank between two links and none after the last.
    EXPECT_EQ(text_of(buffer), "Text\n[[./a]] [[./b]] [[./c]]");
    EXPECT_EQ(read("P/a"), "A");
    EXPECT_EQ(read("P/c"), "C");
    EXPECT_EQ(read("outside/b"), "B") << "the original stays";
}

TEST_F(AttachFileTest, AFileInTheAttachmentsFolderIsLinkedAsItIs) {
    write_file("P/here.txt", "here");
    open_window();
    auto buffer = buffer_of("P");
    // No prompt may show: the driver fails on a dialog left open.
    FilePtr result = attach_file(&inside, *notebook, Path("P"), file("P/here.txt"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->path(), at("P/here.txt"));
    EXPECT_EQ(read("P/here.txt"), "here");
    // Counts the entries of the folder: a second one would mean that the file was copied beside
    // itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "P"), {}), 1);
}

TEST_F(AttachFileTest, ATakenNameProposesTheNextNumberedName) {
    write_file("P/a.txt", "old");
    write_file("P/a-001.txt", "older");
    write_file("outside/a.txt", "new");
    open_window();
    FilePtr result;
    std::string proposed;
    PromptExistingFileDialog* seen = nullptr;
    // Reads the proposal before confirming it, so the name checked is the prompt's own and not one
    // typed by the test.
    DialogDriver driver({answer_prompt([&](PromptExistingFileDialog& prompt) {
        seen = &prompt;
        proposed = prompt.get_input("name").as_string();
        prompt.response(Gtk::RESPONSE_OK);
    })});
    result = attach_file(&inside, *notebook, Path("P"), file("outside/a.txt"));
    // "a.txt" and "a-001.txt" are both taken, so the count goes on to 002.
    EXPECT_EQ(proposed, "a-002.txt");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->basename(), "a-002.txt");
    EXPECT_EQ(read("P/a-002.txt"), "new");
    EXPECT_EQ(read("P/a.txt"), "old");
    EXPECT_TRUE(seen);
}

TEST_F(AttachFileTest, AnExistingNameProposesNumberOneBeforeTheFirstDot) {
    write_file("P/a.txt", "old");
    write_file("P/pic.tar.gz", "old");
    open_window();
    // The number goes before the first dot, so a double extension stays whole: "pic.tar.gz" gives
    // "pic-001.tar.gz" and not "pic.tar-001.gz".
    for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {"a.txt", "a-001.txt"}, {"pic.tar.gz", "pic-001.tar.gz"}}) {
        PromptExistingFileDialog prompt(&inside, file("P/" + name));
        EXPECT_EQ(prompt.get_input("name").as_string(), expected);
        EXPECT_EQ(prompt.get_title(), "File Exists");
    }
}

TEST_F(AttachFileTest, ThePromptSelectsTheNameBeforeTheExtension) {
    write_file("P/a.b.txt", "old");
    write_file("P/notes", "old");
    open_window();
    // The proposals are "a-001.b.txt" and "notes-001". Up to the last dot the first has 7
    // characters, "a-001.b"; the second has no dot and is selected in full, 9 characters.
    for (const auto& [name, selected] : std::vector<std::pair<std::string, int>>{{"a.b.txt", 7}, {"notes", 9}}) {
        PromptExistingFileDialog prompt(&inside, file("P/" + name));
        // Starts at values no selection can have, so a step that never ran does not pass for an
        // empty selection.
        int start = -1, end = -1;
        // The bounds are read while the prompt is running, before the response closes it.
        run(prompt, {[&] {
                auto& entry = dynamic_cast<Gtk::Entry&>(*prompt.form()->widgets.at("name"));
                entry.get_selection_bounds(start, end);
                prompt.response(Gtk::RESPONSE_CANCEL);
            }});
        EXPECT_EQ(start, 0) << name;
        EXPECT_EQ(end, selected) << name << ": the proposed name up to its last dot";
    }
}

TEST_F(AttachFileTest, OverwriteReplacesTheExistingFile) {
    write_file("P/a.txt", "old");
    write_file("outside/a.txt", "new");
    open_window();
    DialogDriver driver({answer_prompt([](PromptExistingFileDialog& prompt) { prompt.overwrite(); })});
    FilePtr result = attach_file(&inside, *notebook, Path("P"), file("outside/a.txt"));
    ASSERT_TRUE(result);
    // The result is the file that was there before, under its own name, and not a numbered one.
    EXPECT_EQ(result->path(), at("P/a.txt"));
    EXPECT_EQ(read("P/a.txt"), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "P"), {}), 1)
        << "no side file is left behind";
}

TEST_F(AttachFileTest, AFailedOverwriteKeepsTheOldFile) {
    write_file("P/a.txt", "old");
    write_file("outside/a.txt", "new");
    open_window();
    // The source goes away while the user is asked: the copy fails.
    DialogDriver driver({answer_prompt([&](PromptExistingFileDialog& prompt) {
        // By now the source was found and the prompt opened, so the failure falls in the replacing
        // itself, the moment when the old content could be lost.
        std::filesystem::remove(dir.path() / "outside/a.txt");
        prompt.overwrite();
    })});
    EXPECT_ANY_THROW(attach_file(&inside, *notebook, Path("P"), file("outside/a.txt")));
    EXPECT_EQ(read("P/a.txt"), "old");
    // The failed attempt must clean up too: only "a.txt" may remain.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "P"), {}), 1);
}

TEST_F(AttachFileTest, ReplacingByCopyKeepsTheOldFileWhenTheCopyCannotBeMade) {
    write_file("P/a.txt", "old");
    open_window();
    // A folder cannot be read as a file.
    std::filesystem::create_directories(dir.path() / "outside/folder");
    // Calls the helper behind overwriting directly, with a source that exists but cannot be copied
    // as a file.
    EXPECT_ANY_THROW(replace_file_by_copy(*file("outside/folder"), *file("P/a.txt")));
    EXPECT_EQ(read("P/a.txt"), "old");
}

// Both files live in an in-memory store, so replacing has to work there without relying on what
// the local disk offers.
TEST(ReplaceFileByCopy, WorksInStoresWithoutAReplacingRename) {
    auto store = std::make_shared<MockFS>();
    MockFile source(FilePath("/outside/a.txt"), nullptr, store);
    MockFile target(FilePath("/page/a.txt"), nullptr, store);
    source.write("new");
    target.write("old");
    replace_file_by_copy(source, target);
    EXPECT_EQ(target.read(), "new");
    // The full listing is compared, so an intermediate file left over from the replacing would
    // show up here.
    EXPECT_EQ(MockFolder(FilePath("/page"), nullptr, store).list_names(true), std::vector<std::string>{"a.txt"});

    MockFile missing(FilePath("/outside/gone.txt"), nullptr, store);
    // The target keeps the content of the first, successful replacement: a missing source must be
    // noticed before the target is given up.
    EXPECT_ANY_THROW(replace_file_by_copy(missing, target));
    EXPECT_EQ(target.read(), "new");
    EXPECT_EQ(MockFolder(FilePath("/page"), nullptr, store).list_names(true), std::vector<std::string>{"a.txt"});
}

TEST_F(AttachFileTest, CancelAttachesNothing) {
    write_file("P/a.txt", "old");
    write_file("outside/a.txt", "new");
    open_window();
    DialogDriver driver({answer_prompt([](PromptExistingFileDialog& prompt) {
        prompt.response(Gtk::RESPONSE_CANCEL);
    })});
    // A cancelled prompt gives an empty result and not an error, so callers have to test the
    // pointer before using it.
    EXPECT_FALSE(attach_file(&inside, *notebook, Path("P"), file("outside/a.txt")));
    EXPECT_EQ(read("P/a.txt"), "old");
}

TEST_F(AttachFileTest, ThePromptRefusesNamesThatAreTakenEmptyOrOutside) {
    write_file("P/a.txt", "old");
    write_file("P/sub/b.txt", "old");
    open_window();
    PromptExistingFileDialog prompt(&inside, file("P/a.txt"));
    // Names are taken relative to the folder of "a.txt". Free names are fine, also inside the
    // existing "sub"; refused are the empty name, existing files and folders, and paths that climb
    // out with "..".
    const std::vector<std::pair<std::string, bool>> cases{
        {"a-001.txt", true}, {"sub/new.txt", true}, {"", false},        {"a.txt", false},
        {"sub", false},      {"sub/b.txt", false},  {"../x.txt", false}, {"..", false},
    };
    for (const auto& [name, valid] : cases) EXPECT_EQ(prompt.name_valid(name), valid) << name;
}

TEST_F(AttachFileTest, OkWithAnInvalidNameKeepsThePromptOpen) {
    write_file("P/a.txt", "old");
    write_file("outside/a.txt", "new");
    open_window();
    // Set only by the second step, which needs a prompt still on screen after the first OK.
    bool stayed_open = false;
    DialogDriver driver({
        answer_prompt([](PromptExistingFileDialog& prompt) {
            // From the folder "P" this name points at the notebook's root, which is where the last
            // check of this test looks for the file.
            prompt.set_input("name", "../escape.txt");
            prompt.response(Gtk::RESPONSE_OK);
        }),
        answer_prompt([&](PromptExistingFileDialog& prompt) {
            stayed_open = true;
            prompt.set_input("name", "b.txt");
            prompt.response(Gtk::RESPONSE_OK);
        }),
    });
    FilePtr result = attach_file(&inside, *notebook, Path("P"), file("outside/a.txt"));
    EXPECT_TRUE(stayed_open);
    ASSERT_TRUE(result);
    EXPECT_EQ(read("P/b.txt"), "new");
    EXPECT_FALSE(exists("escape.txt"));
}

// OK, once the chooser has the preselected file selected.
std::deque<DialogStep> chooser_ok(FileDialog& dialog, const std::string& path) {
    // A file chooser loads its folder asynchronously, so an OK pressed at once could find nothing
    // selected. The step holds the dialog by reference, so the dialog has to outlive it.
    return {when_chosen(dialog.filechooser(), {path}, [&dialog] { dialog.response_ok(); })};
}

TEST_F(AttachFileTest, TheDialogAttachesThePreselectedFileAndRemembersItsFolder) {
    write_file("outside/report.txt", "R");
    open_window();
    auto buffer = buffer_of("P");
    buffer->place_cursor(buffer->end());
    AttachFileDialog dialog(&inside, buffer, notebook, Path("P"), file("outside/report.txt"));
    EXPECT_EQ(dialog.get_title(), "Attach File");
    run(dialog, chooser_ok(dialog, at("outside/report.txt")));
    EXPECT_EQ(text_of(buffer), "Text\n[[./report.txt]]");
    EXPECT_EQ(read("P/report.txt"), "R");
    // What is remembered is the folder the file was picked from, not the attachments folder it was
    // copied to.
    EXPECT_EQ(notebook->state()["AttachFileDialog"]["last_folder_uri"], Value(LocalFolder(at("outside")).uri()));
}

// Reuses the page and the file helper, but needs no prompt answers: no test here has a name that
// is taken.
class InsertImageTest : public AttachFileTest {};

TEST_F(InsertImageTest, TheDialogInsertsThePreselectedImage) {
    write_image("elsewhere/pic.png", 4, 4);
    open_window();
    auto buffer = buffer_of("P");
    buffer->place_cursor(buffer->end());
    InsertImageDialog dialog(&inside, buffer, notebook, Path("P"), file("elsewhere/pic.png"));
    EXPECT_EQ(dialog.get_title(), "Insert Image");
    EXPECT_FALSE(dialog.attach_button().get_active()) << "off by default";
    run(dialog, chooser_ok(dialog, at("elsewhere/pic.png")));
    // The image stays where it was, so its link climbs out of the page's attachments folder first.
    EXPECT_EQ(text_of(buffer), "Text\n{{../elsewhere/pic.png}}");
    // The option is stored even though it was left at its default.
    EXPECT_EQ(notebook->state()["InsertImageDialog"]["attach_inserted_images"], Value(false));
}

TEST_F(InsertImageTest, AnImageInTheAttachmentsFolderIsInsertedWithoutCopying) {
    write_image("P/pic.png", 4, 4);
    open_window();
    auto buffer = buffer_of("P");
    buffer->place_cursor(buffer->end());
    InsertImageDialog dialog(&inside, buffer, notebook, Path("P"));
    // Attaching is switched on to show that it makes no second copy of a file already in the
    // folder.
    dialog.attach_button().set_active(true);
    EXPECT_TRUE(dialog.insert_image(file("P/pic.png")));
    EXPECT_EQ(text_of(buffer), "Text\n{{./pic.png}}");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "P"), {}), 1);
    // insert_image() itself stores the option: the dialog was never run.
    EXPECT_EQ(notebook->state()["InsertImageDialog"]["attach_inserted_images"], Value(true));
}

TEST_F(InsertImageTest, WithAttachingTheImageIsCopiedFirst) {
    write_image("elsewhere/pic.png", 4, 4);
    open_window();
    auto buffer = buffer_of("P");
    buffer->place_cursor(buffer->end());
    InsertImageDialog dialog(&inside, buffer, notebook, Path("P"));
    dialog.attach_button().set_active(true);
    EXPECT_TRUE(dialog.insert_image(file("elsewhere/pic.png")));
    // The link points at the copy in the attachments folder, not at the file that was chosen.
    EXPECT_EQ(text_of(buffer), "Text\n{{./pic.png}}");
    EXPECT_TRUE(exists("P/pic.png"));
}

TEST_F(InsertImageTest, WithoutAttachingTheImageIsLinkedWhereItIs) {
    write_image("elsewhere/pic.png", 4, 4);
    open_window();
    auto buffer = buffer_of("P");
    buffer->place_cursor(buffer->end());
    InsertImageDialog dialog(&inside, buffer, notebook, Path("P"));
    // Set explicitly, so the test does not depend on the default.
    dialog.attach_button().set_active(false);
    EXPECT_TRUE(dialog.insert_image(file("elsewhere/pic.png")));
    EXPECT_EQ(text_of(buffer), "Text\n{{../elsewhere/pic.png}}");
    EXPECT_FALSE(exists("P/pic.png"));
}

TEST_F(InsertImageTest, ATextFileIsNotSupported) {
    write_file("elsewhere/notes.txt", "just text\n");
    open_window();
    auto buffer = buffer_of("P");
    InsertImageDialog dialog(&inside, buffer, notebook, Path("P"));
    // Caught by hand and not with a macro, because the message is checked too: it has to name the
    // type found.
    try {
        dialog.insert_image(file("elsewhere/notes.txt"));
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.msg(), "File type not supported: text/plain");
    }
    // The type is refused before anything goes into the buffer.
    EXPECT_EQ(text_of(buffer), "Text\n");
}

}  // namespace
}  // namespace quenzo::gui::testing
