// Renaming, moving and deleting the page being typed into, in a real
// window: the keys and menu items a user presses, right after typing; the
// files read back once the autosave interval has passed, so that a save
// still pending would have written by then.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/manager.h"
#include "gui/dialog_driver.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/openpagedialog.h"
#include "gui/mainwindow/pagedialogs.h"
#include "gui/pageentry.h"
#include "gui/pageview/pageview.h"
#include "insertedobjects/insertedobjects.h"
#include "notebook/main_loop.h"
#include "pluginframework/manager.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/key_events.h"
#include "support/tempdir.h"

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

// Every dialog that asks for one answer, met as a user meets it: opened by
// its key or menu item, the answer typed into it and Enter pressed once,
// as the event loop hands keys in, in a real window; then what it did is
// read back from the page files. Enter in the rename dialog's name field
// went on to the location field, in Insert Link's link field to the text,
// and in a file chooser's location field nothing took it.
class EnterAnswersTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        if (!inserted_object_types().registered()) PluginManager().register_new_extendable(inserted_object_types());
        for (const char* key : {"insertsymbol", "sourceview"}) {
            PluginManager().load_plugin(key);
            loaded_.push_back(key);
        }
        outside.write("notes.txt", "Text from a file\n");
        for (const char* name : {"pic.png", "other.png"}) {
            auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 4, 4);
            pixbuf->fill(0x3060c0ff);
            pixbuf->save((outside.path() / name).string(), "png");
        }
        make_window(Path("A"));
    }
    void TearDown() override {
        for (const std::string& key : loaded_) PluginManager().remove_plugin(key);
        MainWindowFixture::TearDown();
    }

    // Shows the page with `text`, the cursor at its start, the keyboard in
    // its editor.
    void edit_page(const std::string& name, const std::string& text) {
        show_new_page(name, text);
        auto buffer = window->pageview()->textbuffer();
        buffer->place_cursor(buffer->begin());
        window->pageview()->textview().grab_focus();
        quenzo::testing::run_pending_events();
    }

    // The dialog that `open` shows, answered by the user: `before` keys
    // pressed in it, `typed` typed, and Return pressed once. Whether that
    // Return answered it (a dialog it left open is closed).
    bool answer_with_one_enter(const std::function<void()>& open, const std::vector<std::pair<guint, guint>>& before,
                               const std::string& typed) {
        bool shown = false, answered = false;
        testing::DialogDriver driver({[&] {
            auto* dialog = testing::find_shown<Gtk::Dialog>();
            ASSERT_NE(dialog, nullptr);
            shown = true;
            quenzo::testing::run_main_loop_until([&] { return dialog->get_mapped() && dialog->get_focus(); });
            quenzo::testing::give_keyboard(*dialog);
            for (const auto& [keyval, state] : before) quenzo::testing::hand_in_key(*dialog, keyval, state);
            // The field those keys bring up is on the screen before the user types.
            quenzo::testing::run_main_loop_until(
                [&] { return dialog->get_focus() && dialog->get_focus()->get_mapped(); });
            // Typed and entered in one go: no completion has popped up yet.
            quenzo::testing::hand_in_text(*dialog, typed);
            quenzo::testing::hand_in_key(*dialog, GDK_KEY_Return);
            // A button that Enter presses shows itself pressed for a moment
            // before it answers.
            answered = quenzo::testing::run_main_loop_until([&] { return !dialog->get_visible(); },
                                                            std::chrono::seconds(5));
            if (!answered) dialog->response(Gtk::RESPONSE_DELETE_EVENT);
        }});
        open();
        quenzo::testing::run_pending_events();
        EXPECT_TRUE(shown);
        return answered;
    }
    void choose(const std::string& menu_path) {
        ASSERT_TRUE(quenzo::testing::activate_menu_item(window->uimanager, menu_path)) << menu_path;
    }
    std::string outside_file(const std::string& name) const { return (outside.path() / name).string(); }

    quenzo::testing::TempDir outside;
    std::vector<std::string> loaded_;
};

TEST_F(EnterAnswersTest, OneEnterAnswersEveryDialogThatAsksForOneAnswer) {
    using Keys = std::vector<std::pair<guint, guint>>;
    const Keys location = {{GDK_KEY_l, GDK_CONTROL_MASK}};  // a file chooser's location field
    const auto key = [this](guint keyval, guint state = 0) { return [=, this] { press(keyval, state); }; };
    const auto menu = [this](std::string path) { return [=, this] { choose(path); }; };
    struct Case {
        std::string dialog;
        std::string page;  // shown and edited first
        std::string text;
        std::function<void()> open;
        Keys before;
        std::string typed;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"Rename Page (F2)", "Draft", "draft\n", key(GDK_KEY_F2), {}, "Renamed",
         [&] {
             EXPECT_TRUE(exists("Renamed.txt"));
             EXPECT_FALSE(exists("Draft.txt"));
         }},
        {"Move Page, in its location field", "Loose", "loose\n", key(GDK_KEY_F2), {{GDK_KEY_Tab, 0}}, ":C",
         [&] { EXPECT_TRUE(exists("C/Loose.txt")); }},
        {"New Page", "A", "", key(GDK_KEY_n, GDK_CONTROL_MASK), {}, "Fresh", [&] { EXPECT_TRUE(exists("Fresh.txt")); }},
        {"New Sub Page", "A", "", key(GDK_KEY_n, GDK_CONTROL_MASK | GDK_SHIFT_MASK), {}, "Child",
         [&] { EXPECT_TRUE(exists("A/Child.txt")); }},
        {"Jump To", "A", "", key(GDK_KEY_j, GDK_CONTROL_MASK), {}, "C", [&] { EXPECT_EQ(shown(), "C"); }},
        {"Insert Link", "Linking", "\n", key(GDK_KEY_l, GDK_CONTROL_MASK), {}, "C",
         [&] { EXPECT_EQ(save_and_read("Linking"), "[[C]]\n"); }},
        {"Edit Image, in its location field", "Shown", "{{./pic.png}}\n", key(GDK_KEY_e, GDK_CONTROL_MASK), {},
         "./other.png", [&] { EXPECT_EQ(save_and_read("Shown"), "{{./other.png}}\n"); }},
        {"Move Selected Text", "Source", "", menu("/menubar/edit_menu/move_text"), {}, "Moved",
         [&] { EXPECT_NE(body("Moved.txt").find("moving text"), std::string::npos) << body("Moved.txt"); }},
        {"Insert Image", "Pictured", "\n", menu("/menubar/insert_menu/show_insert_image"), location,
         outside_file("pic.png"),
         [&] { EXPECT_NE(save_and_read("Pictured").find("pic.png}}"), std::string::npos); }},
        {"Insert Text From File", "Quoting", "\n", menu("/menubar/insert_menu/insert_text_from_file"), location,
         outside_file("notes.txt"),
         [&] { EXPECT_NE(save_and_read("Quoting").find("Text from a file"), std::string::npos); }},
        {"Attach File", "Attaching", "\n", menu("/menubar/insert_menu/attach_file"), location,
         outside_file("notes.txt"), [&] { EXPECT_EQ(read("Attaching/notes.txt"), "Text from a file\n"); }},
        {"Import Page", "A", "", menu("/menubar/file_menu/import_page"), location, outside_file("notes.txt"),
         [&] { EXPECT_EQ(body("notes.txt"), "Text from a file\n"); }},
        // The proposed name is selected without its extension.
        {"Save A Copy", "Kept", "kept text\n", menu("/menubar/file_menu/save_copy"), {}, outside_file("copy"),
         [&] { EXPECT_NE(outside.read("copy.txt").find("kept text"), std::string::npos); }},
        {"Insert Symbol", "Symbols", "\n", menu("/menubar/insert_menu/plugin_items/insert_symbol"),
         {{GDK_KEY_Tab, GDK_SHIFT_MASK}}, "xyz", [&] { EXPECT_EQ(save_and_read("Symbols"), "xyz\n"); }},
        {"Insert Code Block", "Coding", "\n", menu("/menubar/insert_menu/plugin_items/insert_code"), {}, "Python",
         [&] { EXPECT_EQ(save_and_read("Coding"), "{{{code: lang=\"python3\" linenumbers=\"True\"\n}}}\n\n"); }},
    };
    dir.write("Shown/pic.png", outside.read("pic.png"));
    dir.write("Shown/other.png", outside.read("other.png"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        if (c.page == "Source") {
            edit_page(c.page, "moving text\n");
            auto buffer = window->pageview()->textbuffer();
            buffer->select_range(buffer->begin(), buffer->get_iter_at_offset(11));
        } else if (c.text.empty()) {
            ASSERT_TRUE(window->open_page(Path(c.page)));
        } else {
            edit_page(c.page, c.text);
        }
        EXPECT_TRUE(answer_with_one_enter(c.open, c.before, c.typed)) << "one Enter left the dialog open";
        c.check();
    }
}

// While the completion shows, the first Enter takes the name from it and
// the dialog stays; the second opens the page. Without the popup one
// Enter does, as above.
TEST_F(EnterAnswersTest, TheCompletionTakesTheFirstEnterOnlyWhileItShows) {
    write_page("Holiday plans", "plans\n");
    notebook->index()->check_and_update();
    std::string after_first;
    bool popup_shown = false, stayed = false, popup_back = true;
    testing::DialogDriver driver({[&] {
        auto* dialog = testing::find_shown<OpenPageDialog>(*window);
        ASSERT_NE(dialog, nullptr);
        auto& entry = dynamic_cast<PageEntry&>(*dialog->form()->widgets.at("page"));
        quenzo::testing::run_main_loop_until([&] { return dialog->get_mapped() && dialog->get_focus() == &entry; });
        quenzo::testing::give_keyboard(*dialog);
        quenzo::testing::hand_in_text(*dialog, "Holi");
        popup_shown = quenzo::testing::run_main_loop_until([&] { return entry.completion_shown(); },
                                                           std::chrono::seconds(10));
        quenzo::testing::hand_in_key(*dialog, GDK_KEY_Return);
        after_first = entry.get_text();
        stayed = dialog->get_visible();
        // Whatever reads of completion rows were out come in: the popup
        // does not come back for the name just taken.
        quenzo::testing::run_main_loop_until([&] { return !entry.reading_completion(); }, std::chrono::seconds(10));
        quenzo::testing::run_pending_events();
        popup_back = entry.completion_shown();
        quenzo::testing::hand_in_key(*dialog, GDK_KEY_Return);
        if (dialog->get_visible()) dialog->response(Gtk::RESPONSE_DELETE_EVENT);
    }});
    press(GDK_KEY_j, GDK_CONTROL_MASK);
    EXPECT_TRUE(popup_shown);
    EXPECT_EQ(after_first, "Holiday plans");
    EXPECT_TRUE(stayed) << "the first Enter answered the dialog with the name half typed";
    EXPECT_FALSE(popup_back);
    EXPECT_EQ(shown(), "Holiday plans");
}

}  // namespace
}  // namespace quenzo::gui
