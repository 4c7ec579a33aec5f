// The page view's additions to the text view's context menu.

#include <gtest/gtest.h>
#include <gtkmm/separatormenuitem.h>

#include "buffer_setup.h"

#include "../xdg_fixture.h"
#include "gui/clipboard.h"
#include "gui/pageview/pageviewpopup.h"
#include "menu_labels.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "notebook/page.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::XdgFixture;
using Labels = std::vector<std::string>;

// Checks which items the page view adds to the text view's context menu for the spot that was
// clicked: a checkbox, plain text, a heading or a link. Each test calls show to put wiki text into
// a page's buffer, then popup_at to build a plain menu and have it extended. The context's
// callbacks write to a list what was asked of the view, while the checkbox and copy items act on
// the buffer or clipboard directly.
class PageViewPopupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        init_buffer_tests();
        install_index_opener();
    }

    // Page "Home" of a notebook holding the wiki text, shown in a view.
    void show(const std::string& text) {
        xdg.write("nb/notebook.quenzo", "[Notebook]\nname=nb\nshared=False\n");
        notebook = Notebook::new_from_dir(FilePath(xdg.path("nb")));
        page = notebook->get_page(Path("Home"));
        // The buffer belongs to the page and the view only shows it, so changes made by menu items
        // can be read back from the buffer.
        buffer = TextBuffer::of(page->get_textbuffer(TextBuffer::constructor(*notebook, *page)));
        buffer->set_parsetree(wiki(text));
        view.set_buffer(buffer);
    }

    // The menu as the toolkit gives it, with the page view's additions
    // for a right click at the position.
    void popup_at(int line, int offset) {
        // The items stand in the toolkit's usual order, because the tests also check where between
        // them the additions go.
        for (const char* label : {"Cu_t", "_Copy", "_Paste", "_Delete", "-", "Select _All"}) {
            if (std::string(label) == "-")
                menu.append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
            else
                menu.append(*Gtk::make_managed<Gtk::MenuItem>(label, true));
        }
        // The click position is handed over through this named mark, not through the cursor, so it
        // must be set before the menu is filled.
        buffer->create_mark("quenzo-popup-menu", buffer->get_iter_at_line_offset(line, offset), true);
        // Takes the read-only flag as it is now, so a test has to set it before calling popup_at.
        PopupContext context{view, notebook, Path("Home"), readonly, "plain",
                             [this](const std::string& link, bool new_window) {
                                 activated.push_back(link + (new_window ? " new" : ""));
                             },
                             [this](const Gtk::TextBuffer::iterator& iter) {
                                 activated.push_back("edit " + std::to_string(iter.get_offset()));
                             },
                             [this](const Gtk::TextBuffer::iterator& iter) {
                                 activated.push_back("remove " + std::to_string(iter.get_offset()));
                             },
                             [this] { activated.push_back("move"); }};
        populate_pageview_popup(menu, context);
    }

    static Labels labels(Gtk::Menu& menu) { return menu_labels(menu); }
    // Compares the full label, including the mnemonic underscore, and gives null when there is no
    // such item.
    Gtk::MenuItem* item(const std::string& label) {
        for (Gtk::Widget* child : menu.get_children())
            if (auto* found = dynamic_cast<Gtk::MenuItem*>(child); found && found->get_label() == label) return found;
        return nullptr;
    }

    XdgFixture xdg;
    std::shared_ptr<Notebook> notebook;
    PagePtr page;
    Glib::RefPtr<TextBuffer> buffer;
    TextView view;
    Gtk::Menu menu;
    bool readonly = false;
    std::vector<std::string> activated;
};

TEST_F(PageViewPopupTest, ClickRightOfACheckboxGivesTheCheckboxMenu) {
    show("[ ] task\n");
    // The checkbox takes one character, so offset 1 is the position just right of it.
    popup_at(0, 1);
    EXPECT_EQ(labels(menu), (Labels{"Un-check Checkbox", "Check Checkbox 'V'", "Check Checkbox 'X'",
                                    "Check Checkbox '>'", "Check Checkbox '<'", "-", "Cu_t", "_Copy", "_Paste",
                                    "_Delete", "-", "Select _All"}));
    // Goes straight to the buffer, without a callback: "[ ]" becomes "[*]".
    item("Check Checkbox 'V'")->activate();
    EXPECT_EQ(wiki_text(*buffer->get_parsetree()), "[*] task\n");
}

TEST_F(PageViewPopupTest, SelectionNeverGivesTheCheckboxMenu) {
    show("[ ] task\n");
    // The click is the same as in the test before; only the selection differs, and it alone
    // replaces the checkbox items with the usual additions.
    buffer->select_range(buffer->get_iter_at_offset(2), buffer->get_iter_at_offset(5));
    popup_at(0, 1);
    EXPECT_EQ(item("Un-check Checkbox"), nullptr);
    ASSERT_NE(item("Move Selected Text..."), nullptr);
    EXPECT_TRUE(item("Move Selected Text...")->get_sensitive());
    item("Move Selected Text...")->activate();
    EXPECT_EQ(activated, Labels{"move"});
}

TEST_F(PageViewPopupTest, DefaultAdditionsAndCopyFormats) {
    show("plain text\n");
    popup_at(0, 3);
    // Nothing is selected and there is no heading, so moving text and linking to the location are
    // off. Entry 5 is compared with itself because only the start of its label is fixed, which the
    // next check covers.
    EXPECT_EQ(labels(menu), (Labels{"Cu_t", "_Copy", "Copy _As...", "Copy _link to this location (off)", "_Paste",
                                    labels(menu)[5], "_Delete", "-", "Move Selected Text... (off)", "Select _All"}));
    EXPECT_TRUE(labels(menu)[5].starts_with("Paste As _Verbatim"));
    Labels formats;
    for (auto* child : item("Copy _As...")->get_submenu()->get_children())
        formats.push_back(dynamic_cast<Gtk::MenuItem*>(child)->get_label() + (child->get_sensitive() ? "" : " (off)"));
    EXPECT_EQ(formats, (Labels{"Quenzo Wiki (off)", "Markdown (pandoc) (off)", "RST (sphinx) (off)"}));
}

TEST_F(PageViewPopupTest, HeadingGivesALinkToItsLocation) {
    show("== Intro ==\ntext\n");
    popup_at(0, 2);
    ASSERT_NE(item("Copy _link to this location"), nullptr);
    EXPECT_TRUE(item("Copy _link to this location")->get_sensitive());
    item("Copy _link to this location")->activate();
    // Read as if pasted into another page, so the link has to name the page it came from. The
    // heading "Intro" gives the anchor "intro" and keeps its own spelling as the link text.
    auto pasted = Clipboard().get_parsetree(*notebook, Path("Other"));
    ASSERT_TRUE(pasted);
    EXPECT_EQ(wiki_text(*pasted), "[[Home#intro|Intro]]");
}

TEST_F(PageViewPopupTest, PageLinkItems) {
    show("see [[Other:Page]]\n");
    // "see " fills offsets 0 to 3, so offset 6 lies inside the link. The remove callback gets that
    // clicked position, not the start of the link.
    popup_at(0, 6);
    Labels all = labels(menu);
    Labels top(all.begin(), all.begin() + 8);
    EXPECT_EQ(top, (Labels{"_Open", "Open in New _Window", "-", "Cut Lin_k", "Copy _Link", "_Edit Link",
                           "_Remove Link", "-"}));
    item("Open in New _Window")->activate();
    item("_Remove Link")->activate();
    EXPECT_EQ(activated, (Labels{"Other:Page new", "remove 6"}));
}

TEST_F(PageViewPopupTest, MissingFileLinkItems) {
    show("[[./missing.pdf]]\n");
    popup_at(0, 3);
    Labels all = labels(menu);
    Labels top(all.begin(), all.begin() + 4);
    EXPECT_EQ(top, (Labels{"_Open (off)", "Open With... (off)", "Open Folder (off)", "-"}));

    // Creates the page's folder but not the linked file, so only the folder item can become
    // available.
    xdg.write("nb/Home/other.txt", "x");
    // popup_at appends to the same menu, so the old items have to go first or index 2 would still
    // be the old entry.
    menu.foreach([this](Gtk::Widget& child) { menu.remove(child); });
    popup_at(0, 3);
    EXPECT_EQ(labels(menu)[2], "Open Folder") << "the folder exists now";
}

TEST_F(PageViewPopupTest, ReadOnlyPageKeepsCopyOnly) {
    // Set before popup_at, which copies it into the context. Cutting, editing and removing the
    // link are then off, while copying the address is not.
    readonly = true;
    show("mail a@b.org\n");
    // The address starts at offset 5, after "mail ", so the click falls inside it. It is treated
    // as a link although it has no brackets.
    popup_at(0, 7);
    Labels all = labels(menu);
    Labels top(all.begin(), all.begin() + 8);
    // A mail link offers its applications too.
    EXPECT_TRUE(top[1].starts_with("Open With..."));
    EXPECT_EQ(top[3], "Cut Lin_k (off)");
    EXPECT_EQ(top[4], "Copy Email Address");
    EXPECT_EQ(top[5], "_Edit Link (off)");
    EXPECT_EQ(top[6], "_Remove Link (off)");
}

}  // namespace
}  // namespace quenzo::gui
