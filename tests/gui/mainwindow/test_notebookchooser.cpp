// The notebook chooser and the add-notebook dialog, driven as the user
// would, against a private list of known notebooks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/manager.h"
#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/inputentry.h"
#include "gui/mainwindow/notebookchooser.h"
#include "gui/mainwindow/private_config.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "support/tempdir.h"

namespace quenzo::gui {
namespace {

using testing::DialogDriver;
using testing::find_shown;

// The fixture keeps its files below `xdg`, where list_path() and list_text() look straight at the
// file behind get_notebook_list(). A test that needs known notebooks calls make_notebooks() first,
// while one that does not begins without a list file, which is the first start. Dialogs are
// answered from the steps of a DialogDriver, which has to exist before prompt_notebook() is
// called, since that call returns only once its dialog has been answered.
class NotebookChooserTest : public ::testing::Test {
protected:
    std::string list_path() const { return xdg.path("config/quenzo/notebooks.list"); }
    bool list_exists() const { return std::filesystem::exists(list_path()); }
    // Takes the raw bytes, so comparing two results catches a change that listed_names() would not
    // show. A file that cannot be opened gives an empty string.
    std::string list_text() const {
        std::ifstream in(list_path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Notebooks in folders of the test, listed in this order.
    void make_notebooks(const std::vector<std::string>& names) {
        auto list = get_notebook_list();
        for (const auto& name : names) {
            std::string folder = xdg.path("notebooks/" + name);
            // The notebook is made on disk before it is listed, so the uri of each entry leads to
            // a folder that holds one.
            init_notebook(LocalFolder(FilePath(folder)), name);
            list.append(std::make_shared<NotebookInfo>(LocalFolder(FilePath(folder)).uri(), name));
        }
        // A single write after the loop stores the names in the order given, which the reordering
        // test relies on.
        list.write();
    }
    // Asks for the list anew on each call, so the names come from the stored list and not from a
    // dialog's model. An entry without a name shows as an empty string and still counts.
    std::vector<std::string> listed_names() {
        std::vector<std::string> names;
        for (const auto& info : get_notebook_list()) names.push_back(info->name.value_or(""));
        return names;
    }

    // The cast is not checked at run time, so `name` must be a field that the form built as an
    // InputEntry.
    static InputEntry& entry(Dialog& dialog, const std::string& name) {
        return *static_cast<InputEntry*>(dialog.form()->widgets.at(name));
    }

    quenzo::testing::PrivateConfigFolder xdg;
};

TEST_F(NotebookChooserTest, FirstStartAsksForANotebookAndARefusedOkKeepsTheDialogOpen) {
    ASSERT_FALSE(list_exists());
    bool seen = false, stayed_open = false;
    DialogDriver driver({
        [&] {
            // The dialog belongs to prompt_notebook(), which hands out only its result, so the
            // step has to look it up among the windows shown.
            auto* dialog = find_shown<AddNotebookDialog>();
            ASSERT_TRUE(dialog);
            seen = true;
            EXPECT_EQ(dialog->get_title(), "Add Notebook");
            EXPECT_EQ(entry(*dialog, "name").get_text(), "Notes");
            EXPECT_EQ(entry(*dialog, "folder").get_text(), "~/Notebooks/Notes");
            entry(*dialog, "name").set_text("");
            dialog->response(Gtk::RESPONSE_OK);
        },
        [&] {
            // Finding the dialog again after OK with an empty name is the proof of the refusal. It
            // is then cancelled, because prompt_notebook() would otherwise go on waiting.
            auto* dialog = find_shown<AddNotebookDialog>();
            stayed_open = dialog != nullptr;
            if (dialog) dialog->response(Gtk::RESPONSE_CANCEL);
        },
    });
    EXPECT_FALSE(prompt_notebook());
    // Without this flag the test could pass with the first step never run, since the expectations
    // inside it would not have been checked.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(stayed_open);
    EXPECT_FALSE(list_exists()) << "cancelling lists nothing";
}

TEST_F(NotebookChooserTest, FirstStartCreatesAndListsTheNewNotebook) {
    std::string folder = xdg.path("notebooks/Work");
    DialogDriver driver({
        [&] {
            auto* dialog = find_shown<AddNotebookDialog>();
            ASSERT_TRUE(dialog);
            // Only the folder is typed here. The name has not been touched by the user, so it
            // takes the last part of the path, "Work", at once and before OK.
            entry(*dialog, "folder").set_text(folder);
            EXPECT_EQ(entry(*dialog, "name").get_text(), "Work") << "the name follows the folder";
            dialog->response(Gtk::RESPONSE_OK);
        },
    });
    auto info = prompt_notebook();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Work");
    EXPECT_EQ(info->uri, LocalFolder(FilePath(folder)).uri());
    // The list entry alone would not show that a notebook was made, so its file is looked for in
    // the folder as well.
    EXPECT_TRUE(std::filesystem::exists(folder + "/notebook.quenzo"));
    EXPECT_EQ(listed_names(), std::vector<std::string>{"Work"});
}

// Home in a folder of the test while it lives.
class HomeFolder {
public:
    explicit HomeFolder(const std::string& path) {
        const char* home = g_getenv("HOME");
        // The value is copied into a string before the environment changes, as the pointer from
        // g_getenv may not stay valid after g_setenv.
        saved_ = home ? home : "";
        std::filesystem::create_directories(path);
        g_setenv("HOME", path.c_str(), TRUE);
    }
    ~HomeFolder() { g_setenv("HOME", saved_.c_str(), TRUE); }

private:
    std::string saved_;
};

TEST_F(NotebookChooserTest, FirstStartKeepsTheFolderWhileTheNameIsEmptiedAndTypedAgain) {
    // Set before the dialog runs, so that "~" leads into the test's folder and the notebook is not
    // made in the real home. It lasts to the end of the test because the checks below look there
    // too.
    HomeFolder home(xdg.path("home"));
    std::vector<std::string> folders;
    DialogDriver driver({
        [&] {
            auto* dialog = find_shown<AddNotebookDialog>();
            ASSERT_TRUE(dialog);
            // The default name is erased, typed letter by letter, erased, emptied a second time
            // and typed whole. The repeated empty name matters: the folder must stay at
            // "~/Notebooks/" and not lose another part with each change.
            for (const char* name : {"", "W", "Wo", "", "", "Work"}) {
                entry(*dialog, "name").set_text(name);
                folders.push_back(entry(*dialog, "folder").get_text());
            }
            dialog->response(Gtk::RESPONSE_OK);
        },
    });
    auto info = prompt_notebook();
    EXPECT_EQ(folders, (std::vector<std::string>{"~/Notebooks/", "~/Notebooks/W", "~/Notebooks/Wo", "~/Notebooks/",
                                                 "~/Notebooks/", "~/Notebooks/Work"}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Work");
    // The field shows "~/Notebooks/Work" but the uri holds the expanded path, here
    // home/Notebooks/Work below the test's folder.
    EXPECT_EQ(info->uri, LocalFolder(FilePath(xdg.path("home/Notebooks/Work"))).uri());
    EXPECT_TRUE(std::filesystem::exists(xdg.path("home/Notebooks/Work/notebook.quenzo")));
    EXPECT_EQ(listed_names(), std::vector<std::string>{"Work"});
}

// A folder that is no full path is refused in the dialog, which stays open
// to mend it: the program does not end and nothing is made.
TEST_F(NotebookChooserTest, AFolderThatIsNoFullPathIsRefusedInTheDialog) {
    // Two refusals are told apart: "Work" and "../Work" are paths but not full ones, while an
    // empty text or one of blanks alone counts as no folder given.
    struct Case {
        std::string folder, message;
    } cases[] = {
        {"Work", "Please choose a full folder path"},
        {"../Work", "Please choose a full folder path"},
        {"", "Please choose a folder for the notebook"},
        {"  ", "Please choose a folder for the notebook"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string shown;
        bool stayed_open = false;
        DialogDriver driver({
            [&] {
                auto* dialog = find_shown<AddNotebookDialog>();
                ASSERT_TRUE(dialog);
                entry(*dialog, "folder").set_text(c.folder);
                // A valid name is filled in so that the folder is the only reason to refuse. It
                // comes after the folder, which stays as typed because the user has set it.
                entry(*dialog, "name").set_text("Work");
                dialog->response(Gtk::RESPONSE_OK);
            },
            [&] {
                auto* error = find_shown<ErrorDialog>();
                ASSERT_TRUE(error);
                shown = error->property_text().get_value();
                // The error is closed within its own step, so the next step finds the add dialog
                // free to be cancelled.
                error->response(Gtk::RESPONSE_CLOSE);
            },
            [&] {
                auto* dialog = find_shown<AddNotebookDialog>();
                stayed_open = dialog != nullptr;
                if (dialog) dialog->response(Gtk::RESPONSE_CANCEL);
            },
        });
        EXPECT_FALSE(prompt_notebook());
        EXPECT_EQ(shown, c.message);
        EXPECT_TRUE(stayed_open);
        EXPECT_FALSE(list_exists());
        // A relative "Work" would be resolved against the working directory, so that is where a
        // folder made by mistake would turn up.
        EXPECT_FALSE(std::filesystem::exists("Work"));
    }
}

TEST_F(NotebookChooserTest, NameAndFolderFollowEachOtherUntilTheUserSetsThem) {
    // The dialog is never run: the fields follow each other as soon as a text changes, so
    // set_text() is enough.
    AddNotebookDialog dialog(nullptr);
    entry(dialog, "name").set_text("Work");
    EXPECT_EQ(entry(dialog, "folder").get_text(), "~/Notebooks/Work");
    EXPECT_TRUE(dialog.name_set());
    // The folder did change along with the name, but a field that merely followed does not count
    // as set by the user.
    EXPECT_FALSE(dialog.folder_set());

    entry(dialog, "folder").set_text("/data/journal/");
    EXPECT_EQ(entry(dialog, "name").get_text(), "Work") << "a name the user typed stays";
    entry(dialog, "name").set_text("Other");
    EXPECT_EQ(entry(dialog, "folder").get_text(), "/data/journal/") << "a folder the user set stays";

    // A folder that holds a notebook lends its name.
    std::string existing = xdg.path("notebooks/Existing");
    init_notebook(LocalFolder(FilePath(existing)), std::string("My Diary"));
    // The name now reads "Other", which the user typed, yet the stored name replaces it. The
    // notebook therefore has to exist before its folder is entered, and the result is "My Diary"
    // and not the folder's "Existing".
    entry(dialog, "folder").set_text(existing);
    EXPECT_EQ(entry(dialog, "name").get_text(), "My Diary");
}

TEST_F(NotebookChooserTest, ReorderingThenOkIsStoredInTheList) {
    make_notebooks({"A", "B", "C"});
    DialogDriver driver({
        [&] {
            auto* dialog = find_shown<NotebookDialog>();
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->get_title(), "Open Notebook");
            auto model = dialog->treeview().notebook_model();
            auto rows = model->children();
            // What a drag of C to the top leaves in the model.
            model->move(rows[2], rows[0]);
            // The rows are asked for again after the move. The order is now C, A, B, so index 1 is
            // A, the name expected from prompt_notebook().
            dialog->treeview().get_selection()->select(model->children()[1]);
            dialog->response(Gtk::RESPONSE_OK);
        },
    });
    auto info = prompt_notebook();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "A");
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(NotebookChooserTest, RemoveThenCancelLeavesTheListFileAsItWas) {
    make_notebooks({"A", "B"});
    // Taken after the notebooks are listed and before the dialog opens, so it is the state that
    // Cancel has to leave behind.
    const std::string before = list_text();
    DialogDriver driver({
        [&] {
            auto* dialog = find_shown<NotebookDialog>();
            ASSERT_TRUE(dialog);
            dialog->do_remove_notebook();
            // The row is gone from the model at this point, which shows that the removal did
            // happen and that the unchanged file is due to Cancel.
            EXPECT_EQ(dialog->treeview().notebook_model()->children().size(), 1u);
            dialog->response(Gtk::RESPONSE_CANCEL);
        },
    });
    EXPECT_FALSE(prompt_notebook());
    EXPECT_EQ(list_text(), before);
}

TEST_F(NotebookChooserTest, AddCreatesTheNotebookAndListsItAtOnce) {
    make_notebooks({"A"});
    std::string folder = xdg.path("notebooks/Fresh");
    // The chooser is built but not run. do_add_notebook() opens the second dialog itself, and the
    // driver answers that one.
    NotebookDialog dialog(nullptr);
    DialogDriver driver({
        [&] {
            auto* add = find_shown<AddNotebookDialog>();
            ASSERT_TRUE(add);
            EXPECT_EQ(add->get_transient_for(), &dialog);
            entry(*add, "name").set_text("Fresh Notes");
            // Given after the name, because the folder would otherwise still follow what is typed
            // there and end in "Fresh Notes".
            entry(*add, "folder").set_text(folder);
            EXPECT_EQ(entry(*add, "name").get_text(), "Fresh Notes") << "the typed name stays";
            add->set_input("file_format", "markdown");
            add->response(Gtk::RESPONSE_OK);
        },
    });
    dialog.do_add_notebook();
    // The chooser never got an OK, so the new entry must have been stored by the add itself,
    // unlike a reordering, which waits for OK.
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"A", "Fresh Notes"}));
    EXPECT_EQ(dialog.treeview().get_selected()->name, "Fresh Notes");
    // Read back from the notebook's own folder, since the name has to be in the notebook's
    // properties as well as in the list.
    auto config = NotebookInfo::from_section(LocalFolder(FilePath(folder)).uri(),
                                             Notebook::new_from_dir(FilePath(folder))->properties());
    EXPECT_EQ(config.name, "Fresh Notes");
    EXPECT_EQ(Notebook::new_from_dir(FilePath(folder))->properties().get("default_file_format").to_string(),
              "markdown");
}

TEST_F(NotebookChooserTest, DefaultComboBoxWritesTheDefaultAtOnce) {
    make_notebooks({"A", "B"});
    NotebookDialog dialog(nullptr);
    auto& combo = dialog.default_combobox();
    EXPECT_FALSE(combo.get_notebook());
    // Index 1 is "B", the second notebook listed. There is no OK to press here, so the choice has
    // to reach the stored list straight away.
    combo.set_active(1);
    EXPECT_EQ(get_notebook_list().default_notebook()->name, "B");
    dialog.do_clear_default();
    EXPECT_FALSE(get_notebook_list().default_notebook());
    // Clearing the default must take away only the mark, so both notebooks are still listed in
    // their order.
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(NotebookChooserTest, ComboBoxAppendsAnUnlistedNotebookOnlyWhenAsked) {
    make_notebooks({"A"});
    std::string folder = xdg.path("notebooks/New");
    // A real notebook that the list does not know, which is what sets the two calls of
    // set_notebook() below apart.
    init_notebook(LocalFolder(FilePath(folder)), std::string("New"));
    std::string uri = LocalFolder(FilePath(folder)).uri();
    NotebookComboBox combo;
    combo.set_notebook(uri);
    // An unlisted uri without the second argument leaves nothing chosen and adds nothing.
    EXPECT_FALSE(combo.get_notebook());
    combo.set_notebook(uri, true);
    EXPECT_EQ(combo.get_notebook(), uri);
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"A", "New"}));
    // A plain path is not taken for a uri, even with a leading slash, and is reported by an
    // exception instead of an empty choice.
    EXPECT_THROW(combo.set_notebook("/not/a/uri"), std::invalid_argument);
}

TEST_F(NotebookChooserTest, RowsShowNameAndPathInMarkup) {
    // The order of the two conversions shows in the path: "%20%26%20" is first decoded to " & "
    // and then escaped to " &amp; ". The name holds no uri encoding and is only escaped.
    NotebookInfo info("file:///home/me/Notes%20%26%20more", std::string("Notes & <more>"));
    EXPECT_EQ(NotebookTreeModel::row_markup(info),
              "<b>Notes &amp; &lt;more&gt;</b>\n<span foreground=\"#5E5C64\" size=\"small\">/home/me/Notes &amp; "
              "more</span>");
}

}  // namespace
}  // namespace quenzo::gui
