// Moving selected text to another page: the other page is written first,
// a link can be left behind, and the page the text comes from is refused.

#include <gtkmm/checkbutton.h>

#include "dialogs_fixture.h"
#include "gui/pageview/movetextdialog.h"

namespace quenzo::gui::testing {
namespace {

// Moves a selected range from page A:P to another page and checks both ends: the file or buffer
// that receives the text, and the wiki text left in the source buffer. Each test selects its range
// before it builds the dialog, then fills in the page name and the boxes while the dialog is open.
// The callback given to the dialog only records page names in a list, so a test can tell whether
// the target was to be opened without any real navigation. Refused input is checked by the dialog
// staying open and the source text staying whole.
class MoveTextTest : public PageDialogTest {
protected:
    // Page "A:P" holding the text, with a range of it selected.
    Glib::RefPtr<TextBuffer> page_with_selection(const std::string& text, int start, int end) {
        write_page("A:P", text);
        open_window();
        auto buffer = buffer_of("A:P");
        buffer->select_range(buffer->get_iter_at_offset(start), buffer->get_iter_at_offset(end));
        return buffer;
    }
    // The callback holds a pointer to the fixture and appends to its list, so the dialog must not
    // outlive the test. A local unique_ptr in the test body sees to that.
    std::unique_ptr<MoveTextDialog> dialog_for(const Glib::RefPtr<TextBuffer>& buffer) {
        return std::make_unique<MoveTextDialog>(&inside, buffer, notebook, notebook->get_page(Path("A:P")),
                                                [this](const Path& path) { opened.push_back(path.name()); });
    }
    void set_box(MoveTextDialog& dialog, const std::string& name, bool on) {
        dynamic_cast<Gtk::CheckButton&>(*dialog.form()->widgets.at(name)).set_active(on);
    }

    std::vector<std::string> opened;
};

TEST_F(MoveTextTest, ANewPageGetsItsTemplateAndTheText) {
    // Characters 5 to 13 are "move me " with its trailing blank, which is why "Keep stay" is left
    // with a single blank.
    auto buffer = page_with_selection("Keep move me stay\n", 5, 13);
    auto dialog = dialog_for(buffer);
    EXPECT_EQ(dialog->get_title(), "Move Text to Other Page");
    run(*dialog, {[&] {
            // The leading colon makes the name absolute, so the page lands in X.txt and not below
            // A.
            dialog->set_input("page", ":X");
            set_box(*dialog, "link", false);
            dialog->response(Gtk::RESPONSE_OK);
        }});
    const std::string template_body = wiki_text(notebook->get_new_page_template(Path("X")));
    EXPECT_EQ(body("X.txt"), template_body + "move me \n");
    // Without this check the comparison above would also pass with an empty template.
    EXPECT_NE(template_body.find("====== X ======"), std::string::npos) << template_body;
    EXPECT_EQ(text_of(buffer), "Keep stay\n");
    EXPECT_TRUE(opened.empty());
}

TEST_F(MoveTextTest, AnExistingPageGetsTheTextAtItsEnd) {
    write_page("A:Q", "First line\n");
    auto buffer = page_with_selection("Keep move me stay\n", 5, 13);
    auto dialog = dialog_for(buffer);
    run(*dialog, {[&] {
            // A plain name is looked up beside the source page: from A:P, "Q" means A:Q.
            dialog->set_input("page", "Q");
            set_box(*dialog, "link", true);
            set_box(*dialog, "short_links", false);
            set_box(*dialog, "open_page", true);
            dialog->response(Gtk::RESPONSE_OK);
        }});
    EXPECT_EQ(body("A/Q.txt"), "First line\nmove me \n");
    // The selected blank went along with the text, so the link stands directly against "stay".
    EXPECT_EQ(text_of(buffer), "Keep [[Q]]stay\n");
    EXPECT_EQ(opened, std::vector<std::string>{"A:Q"});
    EXPECT_EQ(notebook->state()["MoveTextDialog"]["open_page"], Value(true));
}

TEST_F(MoveTextTest, AShortLinkShowsTheLastNamePartAndPointsAtTheNameAsTyped) {
    auto buffer = page_with_selection("Keep move me stay\n", 5, 13);
    auto dialog = dialog_for(buffer);
    run(*dialog, {[&] {
            dialog->set_input("page", "B:Deep");
            set_box(*dialog, "link", true);
            set_box(*dialog, "short_links", true);
            dialog->response(Gtk::RESPONSE_OK);
        }});
    EXPECT_TRUE(exists("A/B/Deep.txt"));
    // The link keeps "B:Deep" as typed, although the page itself is created as A:B:Deep.
    EXPECT_EQ(text_of(buffer), "Keep [[B:Deep|Deep]]stay\n");
}

TEST_F(MoveTextTest, WithoutALinkTheShortNameBoxIsInsensitive) {
    auto buffer = page_with_selection("Keep move me stay\n", 5, 13);
    auto dialog = dialog_for(buffer);
    set_box(*dialog, "link", false);
    EXPECT_FALSE(dialog->form()->widgets.at("short_links")->get_sensitive());
    set_box(*dialog, "link", true);
    EXPECT_TRUE(dialog->form()->widgets.at("short_links")->get_sensitive());
    dialog->response(Gtk::RESPONSE_CANCEL);
}

TEST_F(MoveTextTest, ThePageTheTextComesFromIsRefused) {
    auto buffer = page_with_selection("Keep move me stay\n", 5, 13);
    auto dialog = dialog_for(buffer);
    // ":A:P" is the absolute name of the source page itself.
    EXPECT_TRUE(ok_keeps_open(*dialog, [&] { dialog->set_input("page", ":A:P"); }));
    EXPECT_EQ(text_of(buffer), "Keep move me stay\n");
}

TEST_F(MoveTextTest, LinksInTheMovedTextStillReachTheirPages) {
    write_page("A:Sibling", "Sibling\n");
    write_file("A/P/pic.png", "picture bytes");
    // Offsets count the link as its seven letters and the image as one character, so 5 to 15
    // covers the link, a blank, the image and the blank after it.
    auto buffer = page_with_selection("Keep [[Sibling]] {{./pic.png}} stay\n", 5, 15);
    auto dialog = dialog_for(buffer);
    run(*dialog, {[&] {
            dialog->set_input("page", ":Other");
            set_box(*dialog, "link", false);
            dialog->response(Gtk::RESPONSE_OK);
        }});
    const std::string moved = body("Other.txt");
    // From the top-level page Other, "Sibling" alone would no longer mean A:Sibling, so the link
    // is written out in full. "./pic.png" can stay as it is because the picture arrives in the new
    // page's own folder.
    EXPECT_NE(moved.find("[[A:Sibling]] {{./pic.png}}"), std::string::npos) << moved;
    EXPECT_EQ(read("Other/pic.png"), "picture bytes");
}

TEST_F(MoveTextTest, AnEmptyPageNameKeepsTheDialogOpenAndTheText) {
    auto buffer = page_with_selection("Keep move me stay\n", 5, 13);
    auto dialog = dialog_for(buffer);
    EXPECT_TRUE(ok_keeps_open(*dialog));
    EXPECT_EQ(text_of(buffer), "Keep move me stay\n");
}

TEST_F(MoveTextTest, AnOpenTargetPageGetsTheTextInItsEditor) {
    write_page("A:Q", "First line\n");
    auto buffer = page_with_selection("Keep move me stay\n", 5, 13);
    // Asking for the buffer before the move makes A:Q an open page, which sends the text through
    // its editor buffer.
    auto other = buffer_of("A:Q");
    auto dialog = dialog_for(buffer);
    run(*dialog, {[&] {
            dialog->set_input("page", "Q");
            set_box(*dialog, "link", false);
            dialog->response(Gtk::RESPONSE_OK);
        }});
    // The buffer ends without a line break, while the file gets one when it is written.
    EXPECT_EQ(text_of(other), "First line\nmove me ");
    EXPECT_EQ(body("A/Q.txt"), "First line\nmove me \n");
}

}  // namespace
}  // namespace quenzo::gui::testing
