// Copy, cut and paste in a main window as a user does them: keys sent to
// the window, Edit menu items, pages switched in between, the page saved
// with Ctrl+S and its file read back. What another program offers is put
// on the clipboard by the test itself, which then waits until the
// clipboard holds it.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/errors_report.h"
#include "gui/actions.h"
#include "gui/clipboard.h"
#include "gui/errordialog.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/pageview/textbuffer.h"
#include "plugins/key_events.h"
#include "notebook/main_loop.h"
#include "support/tempdir.h"
#include "support/gui/error_dialogs.h"

namespace quenzo::testing {
namespace {

Glib::RefPtr<Gtk::Clipboard> desktop_clipboard() { return gui::Clipboard().clipboard(); }

// Puts data of one target on the clipboard as another program would, and
// waits until the clipboard offers it.
void offer(const std::string& target, const std::string& data) {
    desktop_clipboard()->set(
        {Gtk::TargetEntry(target)},
        [target, data](Gtk::SelectionData& selection, guint) {
            selection.set(target, 8, reinterpret_cast<const guint8*>(data.data()), static_cast<int>(data.size()));
        },
        [] {});
    ASSERT_TRUE(run_main_loop_until([&] { return desktop_clipboard()->wait_is_target_available(target); })) << target;
}

void offer_text(const std::string& text) {
    desktop_clipboard()->set_text(text);
    ASSERT_TRUE(run_main_loop_until([&] { return desktop_clipboard()->wait_for_text() == text; })) << text;
}

void offer_image() {
    auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 4, 4);
    image->fill(0x00ff00ff);
    desktop_clipboard()->set_image(image);
    ASSERT_TRUE(run_main_loop_until([] { return desktop_clipboard()->wait_is_target_available("image/png"); }));
}

// One way of giving the three commands: keys or menu items; each route
// pastes into a page of its own.
struct Route {
    const char* name;
    std::function<void()> copy, cut, paste;
    std::string page;
};

class MainWindowClipboardTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        write_page("A", "Some **bold** and [[C]] here\n");
        // One page to paste into for each route or case.
        for (const char* name : {"B", "B1", "B2", "B3"}) write_page(name, "Page B\n");
        gui::Clipboard().clear();
        gui::set_paste_clock([] { return DateTime(Date(2024, 1, 31), 12, 0, 0); });
    }
    void TearDown() override {
        gui::set_paste_clock({});
        gui::Clipboard().clear();
        other_window.reset();
        MainWindowFixture::TearDown();
    }

    static bool press_in(gui::MainWindow& target, guint keyval, guint state = 0) {
        const bool handled = send_key_press(target, target.get_window(), keyval, state);
        run_pending_events();
        return handled;
    }
    bool press(guint keyval, guint state = 0) { return press_in(*window, keyval, state); }
    void menu(const std::string& name) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(window->uimanager->get_widget("/menubar/edit_menu/" + name));
        ASSERT_NE(item, nullptr) << name;
        ASSERT_TRUE(item->is_sensitive()) << name;
        item->activate();
        run_pending_events();
    }
    std::vector<Route> routes() {
        auto key = [this](guint keyval, guint state) { return [=, this] { press(keyval, state); }; };
        auto item = [this](const char* name) { return [=, this] { menu(name); }; };
        return {
            {"Ctrl+C, Ctrl+X, Ctrl+V", key(GDK_KEY_c, GDK_CONTROL_MASK), key(GDK_KEY_x, GDK_CONTROL_MASK),
             key(GDK_KEY_v, GDK_CONTROL_MASK), "B1"},
            {"Ctrl+Insert, Shift+Delete, Shift+Insert", key(GDK_KEY_Insert, GDK_CONTROL_MASK),
             key(GDK_KEY_Delete, GDK_SHIFT_MASK), key(GDK_KEY_Insert, GDK_SHIFT_MASK), "B2"},
            {"Edit menu", item("copy"), item("cut"), item("paste"), "B3"},
        };
    }

    // Shows the page with the keyboard focus in its text, as a click in
    // the page leaves it.
    static void show_in(gui::MainWindow& target, const std::string& page) {
        target.open_page(Path(page));
        target.pageview()->grab_focus();
        run_pending_events();
    }
    void show(const std::string& page) { show_in(*window, page); }
    gui::TextBuffer& buffer() { return *window->pageview()->textbuffer().operator->(); }
    std::string text() { return buffer().get_text(buffer().begin(), buffer().end(), true).raw(); }
    void select(const std::string& part) {
        const std::string all = text();
        const auto at = all.find(part);
        ASSERT_NE(at, std::string::npos) << part;
        const int start = static_cast<int>(g_utf8_pointer_to_offset(all.c_str(), all.c_str() + at));
        const int length = static_cast<int>(g_utf8_strlen(part.c_str(), -1));
        buffer().select_range(buffer().get_iter_at_offset(start), buffer().get_iter_at_offset(start + length));
    }
    void cursor_to_end() { buffer().place_cursor(buffer().end()); }
    // A/pic.png: a blue picture 3 pixels wide.
    void write_picture_of_a() {
        auto pic = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 3, 3);
        pic->fill(0x0000ffff);
        dir.write("A/pic.png", "");
        pic->save(at("A/pic.png"), "png");
    }
    // Saves with Ctrl+S (which waits for the write) and reads the file.
    std::string save(const std::string& page) {
        press(GDK_KEY_s, GDK_CONTROL_MASK);
        return body(page + ".txt");
    }
    // Pastes by the route at the end of its page; the page file then.
    std::string paste_at_end(const Route& route) {
        show(route.page);
        cursor_to_end();
        route.paste();
        return save(route.page);
    }

    std::unique_ptr<gui::MainWindow> other_window;
};

TEST_F(MainWindowClipboardTest, CopyAndPasteKeepFormattingAndLinksOnAnotherPage) {
    make_window(Path("A"));
    for (const Route& route : routes()) {
        SCOPED_TRACE(route.name);
        show("A");
        select("bold and C");
        route.copy();
        EXPECT_EQ(desktop_clipboard()->wait_for_text(), "bold and C") << "other programs get plain text";
        EXPECT_EQ(paste_at_end(route), "Page B\n**bold** and [[C]]\n");
    }
}

TEST_F(MainWindowClipboardTest, CutRemovesAndUndoRestores) {
    make_window(Path("A"));
    const std::string original = text();
    for (const Route& route : routes()) {
        SCOPED_TRACE(route.name);
        show("A");
        select("bold and C");
        route.cut();
        EXPECT_EQ(text(), "Some  here\n");
        EXPECT_EQ(desktop_clipboard()->wait_for_text(), "bold and C");
        press(GDK_KEY_z, GDK_CONTROL_MASK);
        EXPECT_EQ(text(), original);
        // What was cut pastes with its formatting.
        EXPECT_EQ(paste_at_end(route), "Page B\n**bold** and [[C]]\n");
    }
    show("A");
    EXPECT_EQ(body("A.txt"), "Some **bold** and [[C]] here\n");
}

TEST_F(MainWindowClipboardTest, CutOnAReadOnlyPageDoesNothing) {
    make_window(Path("A"));
    get_toggle_action(*window, "toggle_editable").call(false);
    run_pending_events();
    offer_text("kept");
    for (auto [keyval, state] : {std::pair{GDK_KEY_x, GDK_CONTROL_MASK}, std::pair{GDK_KEY_Delete, GDK_SHIFT_MASK}}) {
        select("bold and C");
        press(keyval, state);
        EXPECT_EQ(text(), "Some bold and C here\n");
        EXPECT_EQ(desktop_clipboard()->wait_for_text(), "kept") << "nothing is copied either";
    }
}

TEST_F(MainWindowClipboardTest, ImageOnTheClipboardBecomesAnAttachment) {
    make_window(Path("B"));
    for (const Route& route : routes()) {
        SCOPED_TRACE(route.name);
        offer_image();
        EXPECT_EQ(paste_at_end(route), "Page B\n{{./pasted_image_240131.png}}\n");
        EXPECT_EQ(Gdk::Pixbuf::create_from_file(at(route.page + "/pasted_image_240131.png"))->get_width(), 4);
    }
}

// A page may name a picture whose file is gone (deleted, not synced yet).
// What is pasted into it gets a file of its own: taking the missing file's
// name would show the newcomer in the old place too, and after a restart
// nobody could tell them apart.
TEST_F(MainWindowClipboardTest, APastedPictureNeverTakesTheNameOfAMissingOneThePageShows) {
    write_page("A", "Copied {{./pic.png}}\n");
    write_picture_of_a();
    struct Case {
        const char* what;
        const char* missing;  // the name the page shows without a file
        std::function<void()> offer;
        const char* pasted;
    };
    const Case cases[] = {
        {"an image from another program", "pasted_image_240131.png", [] { offer_image(); },
         "{{./pasted_image_240131-001.png}}"},
        {"a page's text with its picture", "pic.png",
         [this] {
             show("A");
             buffer().select_range(buffer().begin(), buffer().end());
             press(GDK_KEY_c, GDK_CONTROL_MASK);
         },
         "Copied {{./pic-001.png}}"},
    };
    make_window(Path("A"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = "Missing" + std::to_string(++n);
        const std::string shown = "Has {{./" + std::string(c.missing) + "}}\n";
        write_page(page, shown);
        c.offer();
        show(page);
        cursor_to_end();
        press(GDK_KEY_v, GDK_CONTROL_MASK);
        EXPECT_EQ(save(page), shown + c.pasted + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / page / c.missing)) << "the missing file stays missing";
        const std::string added = std::string(c.pasted).substr(std::string(c.pasted).find("./") + 2);
        EXPECT_TRUE(std::filesystem::exists(dir.path() / page / added.substr(0, added.size() - 2)));
    }
}

// A paste the notebook refuses, as a user met it: the page's attachments
// folder is a link to a folder outside the notebook. The refusal is shown
// after the key press is done (it used to unwind through the toolkit's
// emission, and the next one crashed), the word typed before it and the
// typing after it are saved, and nothing is written where the link leads.
TEST_F(MainWindowClipboardTest, AnImageRefusedForALinkedAttachmentsFolderIsShownAndTheTypingSaved) {
    ErrorDialogsShown reported;
    TempDir outside;
    write_page("Linked", "Page L\n");
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "Linked");
    make_window(Path("Linked"));
    show("Linked");
    cursor_to_end();
    type_text(*window, window->get_window(), "word");
    offer_image();

    std::string message;
    gui::testing::AnswerEachShown<gui::ErrorDialog> answer([&message](gui::ErrorDialog& error) {
        message = error.property_text().get_value();
        error.response(Gtk::RESPONSE_CLOSE);
    });
    press(GDK_KEY_v, GDK_CONTROL_MASK);
    EXPECT_TRUE(run_main_loop_until([&] { return answer.answered() > 0; })) << "no error dialog";
    type_text(*window, window->get_window(), " more");
    const std::string saved = save("Linked");

    EXPECT_EQ(answer.answered(), 1);
    EXPECT_NE(message.find("Can not write outside the notebook"), std::string::npos) << message;
    EXPECT_EQ(saved, "Page L\nword more\n");
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

// What other programs offer, pasted with Ctrl+V at the end of a page.
TEST_F(MainWindowClipboardTest, DataFromOtherProgramsIsReadByItsKind) {
    // A copy of the program's own stays held; what another program put on
    // the clipboard after it is pasted all the same.
    make_window(Path("A"));
    window->pageview()->grab_focus();
    select("bold and C");
    press(GDK_KEY_c, GDK_CONTROL_MASK);
    const std::string key = notebook->interwiki();
    struct Case {
        const char* what;
        std::function<void()> offer;
        const char* pasted;
    };
    const Case cases[] = {
        // Plain text is read as wiki text, the notebook's format.
        {"text", [] { offer_text("**x** [[Projects]]"); }, "**x** [[Projects]]"},
        {"page list", [&] { offer("text/x-quenzo-page-list", key + "?C\r\n"); }, "[[C]]"},
        {"parse tree",
         [] {
             offer("text/x-quenzo-parsetree",
                   "<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree><emphasis>it</emphasis></quenzo-tree>");
         },
         "//it//"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string page = "B" + std::to_string(++n);
        c.offer();
        show(page);
        cursor_to_end();
        press(GDK_KEY_v, GDK_CONTROL_MASK);
        // Structure at once, not only after a reload.
        if (n == 1) {
            EXPECT_EQ(text(), "Page B\nx Projects");
        }
        EXPECT_EQ(save(page), "Page B\n" + std::string(c.pasted) + "\n");
    }
}

TEST_F(MainWindowClipboardTest, ContentGoesToAnotherNotebookWithItsImages) {
    write_page("A", "Some **bold** and [[C]] here\n{{./pic.png}}\n-----\nend\n");
    write_picture_of_a();
    make_window(Path("A"));

    TempDir other;
    other.write("notebook.quenzo", "[Notebook]\nname=Other\nshared=False\n");
    other.write("X.txt", wiki_page("Page X\n"));
    auto other_notebook = Notebook::new_from_dir(FilePath(other.str()));
    other_notebook->index()->check_and_update();
    other_window = std::make_unique<gui::MainWindow>(other_notebook, Path("X"));
    other_window->show_all();
    run_pending_events();

    show("A");
    buffer().select_range(buffer().begin(), buffer().end());
    press(GDK_KEY_c, GDK_CONTROL_MASK);

    show_in(*other_window, "X");
    auto& target = *other_window->pageview()->textbuffer().operator->();
    target.place_cursor(target.end());
    press_in(*other_window, GDK_KEY_v, GDK_CONTROL_MASK);
    press_in(*other_window, GDK_KEY_s, GDK_CONTROL_MASK);
    const std::string saved = other.read("X.txt");
    EXPECT_NE(saved.find("Page X\nSome **bold** and [[" + notebook->interwiki() + "?C]] here\n{{./pic.png}}\n"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("\n-----"), std::string::npos) << saved;
    EXPECT_EQ(Gdk::Pixbuf::create_from_file((other.path() / "X" / "pic.png").string())->get_width(), 3);
    other_window->hide();
    run_pending_events();
}

}  // namespace
}  // namespace quenzo::testing
