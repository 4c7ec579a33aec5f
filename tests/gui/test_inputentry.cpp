/*
 * Pins how the GUI's text fields judge and convert what is typed into them. An InputEntry keeps
 * two states apart, being valid and looking wrong, and the first tests move text through it to see
 * both change. FileEntry and FolderEntry build file objects from the text and write them back as
 * text. FileEntryTest opens a notebook on disk first, because a relative path needs a page folder
 * or a document root to start from.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "gui/inputentry.h"
#include "newfs/local.h"
#include "notebook/notebook_fixtures.h"

namespace quenzo::gui {
namespace {

bool error_look(Gtk::Entry& entry) { return entry.get_style_context()->has_class(GTK_STYLE_CLASS_ERROR); }

TEST(InputEntry, ValidityAndErrorLook) {
    InputEntry plain;
    EXPECT_TRUE(plain.get_input_valid());

    // An entry that refuses empty text starts out invalid but unmarked, so a fresh form does not
    // open in the error style. Clearing the text later gives the same pair of states.
    InputEntry required({.allow_empty = false});
    EXPECT_FALSE(required.get_input_valid());
    EXPECT_FALSE(error_look(required));
    required.set_text("a");
    EXPECT_TRUE(required.get_input_valid());
    required.set_text("");
    EXPECT_FALSE(required.get_input_valid());
    EXPECT_FALSE(error_look(required));

    InputEntry shown({.allow_empty = false, .show_empty_invalid = true});
    shown.set_text("a");
    shown.set_text("");
    EXPECT_TRUE(error_look(shown));

    InputEntry checked({.check_func = [](const std::string& text) { return text != "x"; }, .allow_empty = false});
    EXPECT_TRUE(checked.get_input_valid());  // the function alone judges the empty text
    int changes = 0;
    // Connected while the entry is valid, so the count holds only the step from valid to invalid.
    checked.signal_input_valid_changed().connect([&] { ++changes; });
    checked.set_text("x");
    EXPECT_FALSE(checked.get_input_valid());
    EXPECT_TRUE(error_look(checked));
    EXPECT_EQ(changes, 1);
    // A new function judges the text already there: "x" turns valid without another set_text.
    checked.set_check_func([](const std::string&) { return true; });
    EXPECT_TRUE(checked.get_input_valid());
}

TEST(InputEntry, TextIsStrippedUnlessWhitespaceIsAllowed) {
    InputEntry entry;
    entry.set_text("  a b  ");
    EXPECT_EQ(entry.get_text(), "a b");
    InputEntry keep({.allow_empty = false, .allow_whitespace = true});
    // With whitespace allowed, two blanks count as content, so they pass even though empty text is
    // refused.
    keep.set_text("  ");
    EXPECT_EQ(keep.get_text(), "  ");
    EXPECT_TRUE(keep.get_input_valid());
}

TEST(InputEntry, ClearIcon) {
    InputEntry entry;
    entry.set_icon_to_clear();
    EXPECT_FALSE(entry.get_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY));
    entry.set_text("abc");
    EXPECT_TRUE(entry.get_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY));
    g_signal_emit_by_name(entry.gobj(), "icon-release", GTK_ENTRY_ICON_SECONDARY, nullptr);
    EXPECT_EQ(entry.get_text(), "");
}

class FileEntryTest : public quenzo::testing::NotebookFixture {};

TEST_F(FileEntryTest, RelativeToThePageAndBack) {
    write_page("Projects", "x\n");
    Notebook& notebook = open();
    const LocalFile attachment(at("Projects/plan.pdf"));
    FileEntry entry;
    // The local reference hides the fixture's member of the same name, hence the this->.
    entry.set_use_relative_paths(this->notebook, Path("Projects"));
    entry.set_path(attachment);
    EXPECT_EQ(entry.get_text(), "./plan.pdf");
    FSObjectPtr back = entry.get_path();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path(), attachment.path());
    EXPECT_TRUE(entry.get_file());
    (void)notebook;

    FileEntry absolute;
    absolute.set_path(attachment);
    EXPECT_EQ(absolute.get_text(), attachment.userpath());
}

TEST_F(FileEntryTest, WithADocumentRootAFileElsewhereShowsAsUri) {
    dir.write("notebook.quenzo", "[Notebook]\nshared=False\ndocument_root=" + at("docroot") + "\n");
    open();
    FileEntry entry;
    entry.set_use_relative_paths(notebook);
    const LocalFile elsewhere("/opt/quenzo-nowhere/x.pdf");
    entry.set_path(elsewhere);
    // A leading slash now stands for the document root, so a file outside it is written as a URI
    // to keep the text unambiguous.
    EXPECT_EQ(entry.get_text(), elsewhere.uri());
    entry.set_path(LocalFile(at("docroot/img/a.png")));
    EXPECT_EQ(entry.get_text(), "/img/a.png");
    EXPECT_EQ(entry.get_path()->path(), at("docroot/img/a.png"));
}

TEST(FolderEntry, EmptyIsNullAndInvalid) {
    FolderEntry entry;
    EXPECT_EQ(entry.get_path(), nullptr);
    EXPECT_FALSE(entry.get_input_valid());
    entry.set_text("/tmp");
    EXPECT_TRUE(entry.get_folder());
    EXPECT_TRUE(entry.get_input_valid());
}

}  // namespace
}  // namespace quenzo::gui
