// Renaming, moving and deleting the page being typed into, in a real
// window: the keys and menu items a user presses, right after typing; the
// files read back once the autosave interval has passed, so that a save
// still pending would have written by then.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/manager.h"
#include "gui/dialog_driver.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/pageview/pageview.h"
#include "notebook/main_loop.h"
#include "plugins/key_events.h"

namespace quenzo::gui {
namespace {

class PageOperationsTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // The default interval is 15 s; a shorter one lets a pending save
        // show itself within the test.
        ConfigManager().get_config_file("preferences.conf")->write("[GtkInterface]\nautosave_timeout=1\n");
        write_page("Notes", "[[+Page 2]]\n");
        write_page("Notes:Page 2", "====== Page 2 ======\ntwo [[Page 10]]\n");
        write_page("Notes:Page 10", "[[Page 2]]\n");
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        ConfigManager().get_config_file("preferences.conf")->remove();
    }

    // Opens the page and types at its end, key by key.
    void type_into(const std::string& page, const std::string& text) {
        ASSERT_TRUE(window->open_page(Path(page)));
        window->pageview()->textview().grab_focus();
        quenzo::testing::run_pending_events();
        press(GDK_KEY_End, GDK_CONTROL_MASK);
        quenzo::testing::type_text(*window, window->get_window(), text);
        quenzo::testing::run_pending_events();
        ASSERT_TRUE(window->page()->modified());
    }

    // F2 and the dialog filled in and confirmed at once; an empty location
    // keeps the page's own.
    void rename_with_f2(const std::string& name, const std::string& location = "") {
        bool confirmed = false;
        testing::DialogDriver driver({[&] {
            auto* dialog = testing::find_shown<MovePageDialog>(*window);
            ASSERT_NE(dialog, nullptr) << "F2 opens the rename dialog";
            dynamic_cast<Gtk::Entry&>(*dialog->form()->widgets.at("name")).set_text(name);
            if (!location.empty())
                dynamic_cast<Gtk::Entry&>(*dialog->form()->widgets.at("parent")).set_text(location);
            dialog->response_ok();
            confirmed = true;
        }});
        press(GDK_KEY_F2);
        ASSERT_TRUE(confirmed);
    }

    // Turns the main loop until nothing is left to write a page file: no
    // autosave is to come and no store is out in the notebook's worker.
    void let_autosave_pass() {
        EXPECT_TRUE(quenzo::testing::run_main_loop_until(
            [&] { return !window->pageview()->save_handler()->autosave_pending() && !notebook->current_operation(); },
            std::chrono::seconds(10)))
            << "a page is still being saved";
        quenzo::testing::run_pending_events();
    }

    std::string shown_text() {
        auto buffer = window->pageview()->textbuffer();
        return buffer->get_text(buffer->begin(), buffer->end()).raw();
    }
};

TEST_F(PageOperationsTest, TypedThenDeletedAtOnceStaysDeletedAndOutOfTheIndex) {
    // The page file came back some milliseconds after the delete, with the
    // text typed, and the page stayed in the index.
    struct Case {
        const char* page;
        bool saved_first;  // Ctrl+S, then more typing
    };
    dir.write("notebook.quenzo", "[Notebook]\nname=Demo\nhome=Home\nshared=False\ndisable_trash=True\n");
    write_page("Doomed", "old text\n");
    make_window();
    for (const Case& c : {Case{"Doomed", true}, Case{"Notes:Page 10", false}}) {
        SCOPED_TRACE(c.page);
        type_into(c.page, "typed ");
        if (c.saved_first) {
            press(GDK_KEY_s, GDK_CONTROL_MASK);
            quenzo::testing::type_text(*window, window->get_window(), "and more");
        }
        bool confirmed = false;
        testing::DialogDriver driver({[&] {
            auto* dialog = testing::find_shown<DeletePageDialog>(*window);
            ASSERT_NE(dialog, nullptr) << "File > Delete Page opens the delete dialog";
            dialog->response_ok();
            confirmed = true;
        }});
        ASSERT_TRUE(quenzo::testing::activate_menu_item(window->uimanager, "/menubar/file_menu/delete_page"));
        ASSERT_TRUE(confirmed);
        let_autosave_pass();

        const std::string file = encode_filename(c.page) + ".txt";
        EXPECT_FALSE(exists(file)) << read(file);
        EXPECT_FALSE(indexed(c.page));
        EXPECT_NE(shown(), c.page);
    }
    // "Remove links" turned the link to the deleted page into text.
    EXPECT_EQ(body("Notes/Page_2.txt"), "====== Page 2 ======\ntwo Page 10\n");
}

// Enter confirmed the delete dialog only when the focus was not on the
// link choice, which Enter flipped instead. Now the focus starts on OK,
// Enter deletes from wherever it is, and the links go as the checkbox
// showed, a choice the user changed with Space included.
TEST_F(PageOperationsTest, EnterInTheDeleteDialogDeletesAsTheLinkChoiceShows) {
    using quenzo::testing::run_main_loop_until;
    using quenzo::testing::send_key_press;
    dir.write("notebook.quenzo", "[Notebook]\nname=Demo\nhome=Home\nshared=False\ndisable_trash=True\n");
    write_page("Gone", "bye\n");
    write_page("Dropped", "bye too\n");
    write_page("Linker", "to [[Gone]] and [[Dropped]]\n");
    make_window();
    struct Case {
        const char* page;
        bool space_on_checkbox;  // the user turns link removal off first
        const char* linker_after;
    };
    for (const Case& c : {Case{"Gone", false, "to Gone and [[Dropped]]\n"},
                          Case{"Dropped", true, "to Gone and [[Dropped]]\n"}}) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(window->open_page(Path(c.page)));
        std::string title;
        bool focus_on_ok = false;
        bool shown_choice = false;
        bool confirmed = false;
        testing::DialogDriver driver({[&] {
            auto* dialog = testing::find_shown<DeletePageDialog>(*window);
            ASSERT_NE(dialog, nullptr) << "File > Delete Page opens the delete dialog";
            title = dialog->get_title();
            Gtk::Widget* ok = dialog->get_widget_for_response(Gtk::RESPONSE_OK);
            run_main_loop_until([&] { return dialog->get_mapped() && dialog->get_focus(); });
            focus_on_ok = dialog->get_focus() == ok && ok->has_default();
            if (c.space_on_checkbox) {
                dialog->links_checkbox().grab_focus();
                send_key_press(*dialog, dialog->get_window(), GDK_KEY_space);
                EXPECT_TRUE(run_main_loop_until([&] { return !dialog->links_checkbox().get_active(); }));
            }
            shown_choice = dialog->links_checkbox().get_active();
            send_key_press(*dialog, dialog->get_window(), GDK_KEY_Return);
            confirmed = true;
        }});
        ASSERT_TRUE(quenzo::testing::activate_menu_item(window->uimanager, "/menubar/file_menu/delete_page"));
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(title, "Delete Page");
        EXPECT_TRUE(focus_on_ok);
        EXPECT_EQ(shown_choice, !c.space_on_checkbox);
        EXPECT_FALSE(exists(encode_filename(c.page) + ".txt"));
        EXPECT_EQ(body("Linker.txt"), c.linker_after);
    }
}

TEST_F(PageOperationsTest, TypedThenRenamedOrMovedAtOnceTheNewFileHoldsEveryCharacter) {
    // The old file was written again holding the line typed last, the new
    // one lacked it, and the window showed the page without it.
    struct Case {
        const char* name;
        const char* location;
        const char* page;  // the new name
        const char* file;
        const char* link;  // in Notes:Page 10 afterwards
    };
    make_window();
    const Case cases[] = {
        {"Page 3", "", "Notes:Page 3", "Notes/Page_3.txt", "[[Page 3]]\n"},
        {"Page 3", "Archive", "Archive:Page 3", "Archive/Page_3.txt", "[[Archive:Page 3]]\n"},
    };
    std::string old_page = "Notes:Page 2";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        type_into(old_page, "\nline typed just now");
        rename_with_f2(c.name, c.location);
        ASSERT_TRUE(quenzo::testing::run_main_loop_until([&] { return shown() == c.page; })) << shown();
        let_autosave_pass();

        EXPECT_FALSE(exists(encode_filename(old_page) + ".txt"));
        const std::string text = body(c.file);
        // The heading follows the name; no empty line comes before it.
        EXPECT_EQ(text.rfind("====== Page 3 ======\ntwo [[", 0), 0u) << text;
        EXPECT_NE(text.find("line typed just now"), std::string::npos) << text;
        EXPECT_EQ(shown(), c.page);
        EXPECT_NE(shown_text().find("line typed just now"), std::string::npos) << shown_text();
        EXPECT_FALSE(window->page()->modified());
        EXPECT_EQ(body("Notes/Page_10.txt"), c.link);
        old_page = c.page;
    }
}

TEST_F(PageOperationsTest, LinksFollowASecondMoveAndTheMoveOfAnOnlyChild) {
    // The second move left "[[Archive:Page 2]]" in place, and moving the
    // only child of "X" rewrote neither link: their first name part was
    // gone when they were resolved.
    write_page("Q:U", "[[X:Z2]] and [[X:Z2|zed]]\n");
    write_page("X:Z2", "only child\n");
    make_window();
    struct Move {
        const char* page;
        const char* location;
        const char* moved;
    };
    for (const Move& m : {Move{"Notes:Page 2", "Archive", "Archive:Page 2"},
                          Move{"Archive:Page 2", "Old", "Old:Page 2"}, Move{"X:Z2", "W", "W:Z2"}}) {
        SCOPED_TRACE(m.moved);
        ASSERT_TRUE(window->open_page(Path(m.page)));
        quenzo::testing::run_pending_events();
        rename_with_f2(Path(m.page).basename(), m.location);
        ASSERT_TRUE(quenzo::testing::run_main_loop_until([&] { return shown() == m.moved; })) << shown();
    }
    let_autosave_pass();
    EXPECT_EQ(body("Notes/Page_10.txt"), "[[Old:Page 2]]\n");
    EXPECT_EQ(body("Notes.txt"), "[[Old:Page 2]]\n");
    EXPECT_EQ(body("Q/U.txt"), "[[W:Z2]] and [[W:Z2|zed]]\n");
    EXPECT_FALSE(exists("Archive"));
    EXPECT_FALSE(exists("X"));
}

TEST_F(PageOperationsTest, CtrlSOnAnUneditedPageWithBytesItCannotKeepWritesNothing) {
    // The notice promised that nothing is written while the page is not
    // edited, yet Ctrl+S dropped the NUL and wrote U+FFFD for the byte.
    const std::string raw = quenzo::testing::wiki_page(std::string("nul ") + '\0' + " and \xff byte\n");
    dir.write("Raw.txt", raw);
    make_window(Path("Raw"));
    ASSERT_EQ(shown(), "Raw");
    EXPECT_TRUE(window->pageview()->notice_bar().get_visible());
    EXPECT_NE(window->pageview()->notice_label().get_text().find("Ctrl+S"), std::string::npos);
    window->pageview()->textview().grab_focus();
    press(GDK_KEY_s, GDK_CONTROL_MASK);
    let_autosave_pass();
    EXPECT_EQ(read("Raw.txt"), raw);

    // Once edited, the page is saved as shown.
    press(GDK_KEY_End, GDK_CONTROL_MASK);
    quenzo::testing::type_text(*window, window->get_window(), "edited");
    press(GDK_KEY_s, GDK_CONTROL_MASK);
    EXPECT_NE(read("Raw.txt").find("edited"), std::string::npos);
}

}  // namespace
}  // namespace quenzo::gui
