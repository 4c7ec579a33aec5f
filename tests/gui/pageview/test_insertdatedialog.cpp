// The insert-date dialog over a page of a real notebook: the format list
// from "dates.list", the remembered format, days picked in the calendar,
// links to the suggested page and editing the list from the dialog.

#include <gtest/gtest.h>

#include <fstream>

#include "buffer_setup.h"
#include "config/manager.h"
#include "datetimetz/strftime.h"
#include "gui/dialog_driver.h"
#include "gui/pageview/insertdatedialog.h"
#include "gui/xdg_fixture.h"
#include "notebook/notebook_fixtures.h"

namespace quenzo::gui {
namespace {

// Runs the insert-date dialog against page "A" of a notebook and checks the rows it lists, the
// text it puts into the page and what it remembers. SetUp() writes the page before opening the
// notebook and leaves the cursor at the end of its text. Each test writes the format list before
// building a dialog, because the dialog loads it on construction. Choices pass from one dialog to
// the next through the notebook's state section, which the tests also fill and read directly.
class InsertDateDialogTest : public quenzo::testing::NotebookFixture {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }

    void SetUp() override {
        NotebookFixture::SetUp();
        write_page("A", "text\n");
        open();
        page = notebook->get_page(Path("A"));
        buffer = TextBuffer::of(page->get_textbuffer(TextBuffer::constructor(*notebook, *page)));
        // The page ends with a newline, so inserted text lands on a line of its own, as in
        // "text\n07".
        buffer->place_cursor(buffer->end());
    }

    void write_formats(const std::string& text) { xdg.write("config/quenzo/dates.list", text); }
    ConfigDict& state() { return *notebook->state().section("InsertDateDialog"); }

    // Reads from the model and not the view, so it also reaches the format column, which is not
    // displayed.
    std::vector<std::string> column(InsertDateDialog& dialog, int col) {
        std::vector<std::string> values;
        for (const auto& row : dialog.view().get_model()->children()) {
            Glib::ustring value;
            row.get_value(col, value);
            values.push_back(value);
        }
        return values;
    }
    // Gives nullopt when no row is selected, which is different from a row with an empty format.
    std::optional<std::string> selected_format(InsertDateDialog& dialog) {
        auto row = dialog.view().get_selection()->get_selected();
        if (!row) return std::nullopt;
        Glib::ustring value;
        row->get_value(InsertDateDialog::FORMAT_COL, value);
        return std::string(value);
    }
    std::string page_text() { return wiki_text(*buffer->get_parsetree()); }

    quenzo::testing::XdgFixture xdg;
    PagePtr page;
    Glib::RefPtr<TextBuffer> buffer;
};

TEST_F(InsertDateDialogTest, ListsTheFormatsOfTheFileAndNotItsComments) {
    // Two of these lines count: blanks around a format are cut off, and empty lines and comments
    // are skipped, even when indented.
    write_formats("# a comment\n\n   %Y-%m-%d   \n\t\n%H:%M\n  # indented comment\n");
    InsertDateDialog dialog(nullptr, buffer, notebook, page);
    EXPECT_EQ(dialog.get_title(), "Insert Date and Time");
    EXPECT_EQ(column(dialog, InsertDateDialog::FORMAT_COL), (std::vector<std::string>{"%Y-%m-%d", "%H:%M"}));
    // Rendered from the dialog's own date and not from the clock, so a minute passing in between
    // cannot break the comparison.
    EXPECT_EQ(column(dialog, InsertDateDialog::DATE_COL),
              (std::vector<std::string>{strftime("%Y-%m-%d", dialog.date()), strftime("%H:%M", dialog.date())}));
    EXPECT_EQ(selected_format(dialog), std::nullopt) << "nothing used before";
    EXPECT_FALSE(dialog.view().get_headers_visible());
    EXPECT_EQ(dialog.view().get_n_columns(), 1u) << "only the rendered column shows";

    write_formats("# only comments\n\n");
    // Loading again replaces the rows and does not add to them. A list without a format falls back
    // to the single row "%c".
    dialog.load_file();
    EXPECT_EQ(column(dialog, InsertDateDialog::FORMAT_COL), (std::vector<std::string>{"%c"}));
}

TEST_F(InsertDateDialogTest, TheButtonsAreCancelEditInsert) {
    write_formats("%Y\n");
    InsertDateDialog dialog(nullptr, buffer, notebook, page);
    std::vector<std::string> labels;
    for (Gtk::Widget* child : dialog.action_area().get_children())
        if (auto* button = dynamic_cast<Gtk::Button*>(child)) labels.push_back(button->get_label());
    EXPECT_EQ(labels, (std::vector<std::string>{"_Cancel", "_Edit", "_Insert"}));
    EXPECT_EQ(dialog.get_widget_for_response(Gtk::RESPONSE_OK)->has_default(), true) << "Enter answers Insert";
}

TEST_F(InsertDateDialogTest, TheLastUsedFormatIsSelectedAndRemembered) {
    write_formats("%Y-%m-%d\n%d.%m.%Y\n");
    state().input("lastusedformat", "%d.%m.%Y");
    {
        InsertDateDialog dialog(nullptr, buffer, notebook, page);
        EXPECT_EQ(selected_format(dialog), "%d.%m.%Y");
        Gtk::TreeModel::Path cursor;
        Gtk::TreeViewColumn* column = nullptr;
        // Cursor and selection are separate in a tree view, and Enter activates the row at the
        // cursor, so the remembered row needs both.
        dialog.view().get_cursor(cursor, column);
        EXPECT_EQ(cursor.to_string(), "1") << "Enter in the list takes the remembered row";
        dialog.response(Gtk::RESPONSE_OK);
        EXPECT_EQ(dialog.result_as<std::string>(), strftime("%d.%m.%Y", dialog.date()));
        EXPECT_EQ(page_text(), "text\n" + strftime("%d.%m.%Y", dialog.date()));
    }
    // A format that left the file selects nothing; Insert takes the first row.
    state().set("lastusedformat", "%B");
    // Emptied so that the buffer afterwards holds only the inserted date, here from the first row
    // as "%B" is not in the list.
    buffer->set_text("");
    InsertDateDialog dialog(nullptr, buffer, notebook, page);
    EXPECT_EQ(selected_format(dialog), std::nullopt);
    dialog.response(Gtk::RESPONSE_OK);
    EXPECT_EQ(buffer->get_text(), strftime("%Y-%m-%d", dialog.date()));
    EXPECT_EQ(state()["lastusedformat"].as_string(), "%B") << "no row chosen, nothing new remembered";

    InsertDateDialog again(nullptr, buffer, notebook, page);
    again.view().get_selection()->select(Gtk::TreeModel::Path("1"));
    // Cancel inserts nothing, yet the selected second row is stored in place of "%B".
    again.response(Gtk::RESPONSE_CANCEL);
    EXPECT_EQ(state()["lastusedformat"].as_string(), "%d.%m.%Y") << "stored on every answer";
}

TEST_F(InsertDateDialogTest, APickedDayRendersAsMidnightWithoutZone) {
    write_formats("%Y-%m-%d %H:%M:%S[%z]\n");
    InsertDateDialog dialog(nullptr, buffer, notebook, page);
    EXPECT_TRUE(dialog.date().is_aware()) << "before any pick: now, with its zone";
    EXPECT_EQ(column(dialog, InsertDateDialog::DATE_COL).front(),
              strftime("%Y-%m-%d %H:%M:%S[%z]", dialog.date()));
    // A picked day has no time and no zone, so the time renders as 00:00:00 and "%z" as nothing;
    // the square brackets in the format make that empty part visible.
    dialog.calendar().select_date(Date(2024, 2, 29));
    EXPECT_EQ(column(dialog, InsertDateDialog::DATE_COL).front(), "2024-02-29 00:00:00[]");
}

TEST_F(InsertDateDialogTest, ALinkGoesToTheSuggestedPageOnlyWhenWished) {
    write_formats("%Y-%m-%d\n");
    std::vector<std::string> asked;
    // Stands for a plugin that suggests pages: "2024-03-05" becomes the page "Journal:2024:03:05".
    // It also records the source page and the word it was asked about.
    auto connection = notebook->connect("suggest-link", [&](const Path& source, const std::string& word) {
        asked.push_back(source.name() + " " + word);
        return std::optional<Path>(Path("Journal:" + replace_all(word, "-", ":")));
    });
    InsertDateDialog dialog(nullptr, buffer, notebook, page);
    dialog.calendar().select_date(Date(2024, 3, 5));
    // Only the latest question is checked, since the dialog may have asked before the day was
    // picked.
    EXPECT_EQ(asked.back(), "A 2024-03-05");
    EXPECT_TRUE(dialog.linkbutton().get_sensitive());
    EXPECT_FALSE(dialog.linkbutton().get_active()) << "off by default";
    dialog.linkbutton().set_active(true);
    dialog.response(Gtk::RESPONSE_OK);
    // The link points to the suggested page and keeps the rendered date as its label.
    EXPECT_EQ(page_text(), "text\n[[Journal:2024:03:05|2024-03-05]]");
    EXPECT_TRUE(state()["linkdate"].as_bool());

    // Without a suggestion the box is greyed and the text goes in plain,
    // although it is still on.
    EXPECT_TRUE(notebook->disconnect(connection));
    // The date now goes in front of "text", clear of the link from the first dialog.
    buffer->place_cursor(buffer->begin());
    InsertDateDialog plain(nullptr, buffer, notebook, page);
    EXPECT_TRUE(plain.linkbutton().get_active());
    EXPECT_FALSE(plain.linkbutton().get_sensitive());
    plain.calendar().select_date(Date(2024, 3, 5));
    plain.response(Gtk::RESPONSE_OK);
    EXPECT_EQ(page_text(), "2024-03-05text\n[[Journal:2024:03:05|2024-03-05]]");
}

TEST_F(InsertDateDialogTest, EditingTheFileShowsTheNewFormatRendered) {
    write_formats("%Y\n");
    InsertDateDialog dialog(nullptr, buffer, notebook, page);
    dialog.calendar().select_date(Date(2024, 7, 9));
    int edits = 0;
    // Replaces the editor with a function that appends one format. The temporary stream closes at
    // the end of its statement, so the line is in the file before the dialog reads it again.
    dialog.edit_config_file = [&](Gtk::Widget*, const ConfigFile& file) {
        ++edits;
        std::ofstream(file.file()->path(), std::ios::app) << "%d/%m\n";
    };
    dialog.edit_button().clicked();
    EXPECT_EQ(edits, 1);
    // The picked day, 9 July 2024, survives the reload, so the new format renders as "09/07".
    EXPECT_EQ(column(dialog, InsertDateDialog::DATE_COL), (std::vector<std::string>{"2024", "09/07"}));
}

TEST_F(InsertDateDialogTest, ActivatingARowInsertsItAtOnce) {
    write_formats("%Y\n%m\n");
    InsertDateDialog dialog(nullptr, buffer, notebook, page);
    dialog.calendar().select_date(Date(2024, 7, 9));
    // run() does not return until the dialog is answered, so the step that activates the row has
    // to be set up beforehand. Path "1" is the second row, "%m", which gives "07".
    testing::DialogDriver driver({[&] {
        dialog.view().row_activated(Gtk::TreeModel::Path("1"), *dialog.view().get_column(0));
    }});
    EXPECT_EQ(std::any_cast<std::string>(dialog.run()), "07");
    EXPECT_FALSE(dialog.get_visible());
    EXPECT_EQ(page_text(), "text\n07");
}

}  // namespace
}  // namespace quenzo::gui
