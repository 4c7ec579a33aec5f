// The page view's side of saving and of its configuration files: the
// autosave interval from the preferences, focus-out saves, a failing store
// with its dialog, reloading, the edited-pages queue, the style file and
// zoom.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "save_fixture.h"
// After the fixture: its buffer helpers name quenzo::testing.
#include "base/log.h"
#include "config/manager.h"
#include "gui/dialog_driver.h"
#include "gui/every_turn.h"
#include "gui/messagedialogs.h"
#include "gui/navigation.h"
#include "gui/pageview/largepage.h"
#include "gui/pageview/pageview.h"
#include "gui/pageview/savepageerrordialog.h"
#include "gui/pageview/savepagehandler.h"
#include "gui/pageview/texttags.h"
#include "formats/registry.h"
#include "notebook/notebook.h"
#include "plugins/key_events.h"
#include "support/gui/no_window.h"

#include <fstream>

namespace quenzo::gui {
namespace {

using savetest::run_until;
using testing::DialogDriver;
using testing::find_shown;

// What the toolkit sends when the window's focus moves away from a widget.
void send_focus_out(Gtk::Widget& widget) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.type = GDK_FOCUS_CHANGE;
    event->focus_change.window = static_cast<GdkWindow*>(g_object_ref(widget.get_window()->gobj()));
    event->focus_change.in = FALSE;
    gtk_widget_send_focus_change(widget.gobj(), event);
    gdk_event_free(event);
}

class PageViewSavingTest : public savetest::PageBufferFixture {
protected:
    // The view makes the page's buffer itself.
    void SetUp() override { open_notebook(); }
    void TearDown() override {
        view.reset();
        tag_styles() = saved_styles_;
        ConfigManager().get_config_file("style.conf")->remove();
        ConfigManager().get_config_file("preferences.conf")->remove();
    }

    // The view shows page A in a window; `autosave` is the interval.
    PageView& show_page(int autosave = 15, const std::string& name = "A") {
        ConfigManager().get_config_file("preferences.conf")->write(
            "[GtkInterface]\nautosave_timeout=" + std::to_string(autosave) + "\n");
        view = std::make_unique<PageView>(*notebook, navigation);
        window.add(*view);
        window.show_all();
        view->set_page(notebook->get_page(Path(name)));
        page = view->page();
        buffer = view->textbuffer();
        return *view;
    }

    // No autosave is to come and no store is out: nothing more writes a
    // page file until the user edits.
    bool nothing_left_to_write() const {
        return !view->save_handler()->autosave_pending() && !notebook->current_operation();
    }

    quenzo::testing::NoWindow stub;
    NavigationModel navigation{stub};
    std::unique_ptr<PageView> view;
    LogCapture logs;

private:
    std::map<std::string, TagStyle, std::less<>> saved_styles_ = tag_styles();
};

TEST_F(PageViewSavingTest, AutosaveIntervalFromThePreferences) {
    show_page(1);
    EXPECT_EQ(view->save_handler()->timeout(), 1);
    EXPECT_TRUE(view->save_handler()->use_thread());
    buffer->insert_at_cursor("typed text ");
    EXPECT_TRUE(view->save_handler()->autosave_pending());
    EXPECT_TRUE(run_until([&] { return file_has("typed text"); }, 3000));
    EXPECT_TRUE(run_until([&] { return !page->modified(); }, 3000));
}

TEST_F(PageViewSavingTest, WithoutThreadsAndOnReadOnlyViews) {
    ConfigManager().get_config_file("preferences.conf")->write(
        "[GtkInterface]\nautosave_timeout=15\nautosave_use_thread=False\n");
    PageView plain(*notebook, navigation);
    EXPECT_FALSE(plain.save_handler()->use_thread());
    EXPECT_EQ(plain.save_handler()->timeout(), 15);

    // An edit the read-only view should not have let through starts no
    // autosave.
    show_page(1);
    view->set_readonly(true);
    buffer->insert(buffer->end(), "sneaked in");
    EXPECT_TRUE(logs.contains("Buffer edited while textview read-only - potential bug", LogLevel::Warning));
    EXPECT_FALSE(view->save_handler()->autosave_pending());
}

TEST_F(PageViewSavingTest, FocusOutDuringAnOperationSavesOnceItEnds) {
    show_page(1);
    view->grab_focus();
    buffer->insert_at_cursor("typed while busy ");
    hold_notebook();
    // The text loses the focus: the save skips while the notebook is busy.
    send_focus_out(view->textview());
    EXPECT_TRUE(logs.contains("Operation in progress, skipping auto-save", LogLevel::Debug));
    EXPECT_FALSE(file_has("typed while busy"));
    release_notebook();
    EXPECT_TRUE(run_until([&] { return file_has("typed while busy"); }, 3000));
}

TEST_F(PageViewSavingTest, FailedSaveKeepsTheEditsOnCancelAndReloadKeepsThemToo) {
    show_page(15);
    buffer->insert_at_cursor("my edits ");
    change_file_on_disk();

    std::deque<std::function<void()>> steps;
    steps.push_back([&] { ASSERT_NE(find_shown<SavePageErrorDialog>(), nullptr); });
    steps.push_back([&] { find_shown<SavePageErrorDialog>()->cancel_button().clicked(); });
    DialogDriver driver(std::move(steps));
    view->save_page();
    EXPECT_TRUE(page->modified());
    EXPECT_NE(buffer->get_text().find("my edits"), std::string::npos);

    // Reload saves first: that fails again, the user cancels again, and the
    // edits stay instead of being reloaded over.
    std::string told;
    std::deque<std::function<void()>> again;
    again.push_back([&] { find_shown<SavePageErrorDialog>()->cancel_button().clicked(); });
    again.push_back([&] {
        auto* message = find_shown<MessageDialog>();
        ASSERT_NE(message, nullptr);
        told = message->property_text().get_value();
        message->response(Gtk::RESPONSE_OK);
    });
    DialogDriver driver2(std::move(again));
    view->reload_page();
    EXPECT_EQ(told, "Page not reloaded: A");
    EXPECT_TRUE(page->modified());
    EXPECT_NE(buffer->get_text().find("my edits"), std::string::npos);
}

TEST_F(PageViewSavingTest, ReloadAfterASaveReloadsAndKeepsTheCursor) {
    show_page(15);
    buffer->place_cursor(buffer->get_iter_at_offset(3));
    buffer->insert_at_cursor("X");
    view->reload_page();
    EXPECT_TRUE(file_has("HelXlo"));
    EXPECT_EQ(buffer->get_text(), "HelXlo\n");
    EXPECT_EQ(view->get_cursor_pos(), 4);
    EXPECT_FALSE(page->modified());
}

// Bytes a text cannot hold are told before they are lost: the page opens
// with a notice, nothing is written while it is unedited, and the first
// edit the user types is saved as usual.
TEST_F(PageViewSavingTest, BytesThatCannotBeKeptAreToldAndNotWrittenUntilEdited) {
    const std::string header = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";
    struct Case {
        const char* what;
        std::string body;
        bool notice;
    };
    const std::vector<Case> cases = {
        {"a NUL character", std::string("one\0two\n", 8), true},
        {"a byte that is no UTF-8", "caf\xff ok\n", true},
        {"a broken sequence", "a\xc3\x28" "b\n", true},
        {"a byte-order mark only", "\xEF\xBB\xBFplain text\n", false},
    };
    show_page(1);
    auto write_raw = [&](const std::string& file, const std::string& bytes) {
        std::ofstream out(at(file), std::ios::binary | std::ios::trunc);
        out << bytes;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "Odd" + std::to_string(n++);
        const std::string bytes = header + c.body;
        write_raw(name + ".txt", bytes);
        view->set_page(notebook->get_page(Path(name)));
        EXPECT_EQ(view->notice_bar().get_visible(), c.notice);
        if (c.notice) {
            EXPECT_NE(std::string(view->notice_label().get_text()).find("NUL characters"), std::string::npos);
        }
        // Leaving the text and the page writes nothing.
        view->textview().grab_focus();
        send_focus_out(view->textview());
        view->set_page(notebook->get_page(Path("A")));
        EXPECT_FALSE(view->notice_bar().get_visible());
        EXPECT_TRUE(run_until([this] { return nothing_left_to_write(); }, 5000));
        EXPECT_EQ(read(name + ".txt"), bytes);
    }

    // The user edits such a page: the edit is saved, the notice goes.
    write_raw("Typed.txt", header + std::string("one\0two\n", 8));
    view->set_page(notebook->get_page(Path("Typed")));
    ASSERT_TRUE(view->notice_bar().get_visible());
    view->textview().grab_focus();
    view->textview().get_buffer()->place_cursor(view->textview().get_buffer()->begin());
    quenzo::testing::type_text(view->textview(), view->textview().get_window(Gtk::TEXT_WINDOW_TEXT), "word ");
    send_focus_out(view->textview());
    EXPECT_TRUE(run_until([&] { return read("Typed.txt").find("word onetwo") != std::string::npos; }, 3000))
        << read("Typed.txt");
    EXPECT_TRUE(run_until([&] { return !view->notice_bar().get_visible(); }, 3000));
}

// A page past the editor's limits opens at once as plain text, says so,
// and no key or page switch writes to it.
TEST_F(PageViewSavingTest, PagesTooLargeToEditShowAsPlainTextAndAreNeverWritten) {
    std::string body;
    for (std::size_t i = 0; i <= MAX_EDITED_PAGE_LINKS; ++i) body += "[[x]] ";
    body += "\n**end**\n";
    write_page("Big", body);
    const std::string file = read("Big.txt");
    show_page(1, "Big");
    EXPECT_TRUE(view->notice_bar().get_visible());
    EXPECT_NE(std::string(view->notice_label().get_text()).find("too large for the editor"), std::string::npos);
    EXPECT_TRUE(view->readonly());
    const std::string shown = view->textbuffer()->get_text();
    EXPECT_TRUE(shown.starts_with("Content-Type: text/x-quenzo-wiki\n")) << shown.substr(0, 100);
    EXPECT_NE(shown.find("**end**"), std::string::npos);

    view->textview().grab_focus();
    quenzo::testing::type_text(view->textview(), view->textview().get_window(Gtk::TEXT_WINDOW_TEXT), "typed");
    EXPECT_EQ(std::string(view->textbuffer()->get_text()), shown);
    send_focus_out(view->textview());
    view->set_page(notebook->get_page(Path("A")));
    EXPECT_FALSE(view->notice_bar().get_visible());
    EXPECT_FALSE(view->readonly());
    EXPECT_TRUE(run_until([this] { return nothing_left_to_write(); }, 5000));
    EXPECT_EQ(read("Big.txt"), file);
}

// Text typed at the start of a line that the page format would read as
// markup (a checkbox, a heading, a quote, styles, a link) stays the text
// the editor shows: saved, and the notebook opened again, the page shows
// it as typed and holds no element of markup, in both page formats.
// ("[*] " and the like the editor turns into a checkbox as they are typed.)
TEST_F(PageViewSavingTest, TypedTextThatLooksLikeMarkupReopensAsTyped) {
    struct Format {
        const char* name;
        const char* extension;
        std::vector<std::string> typed;
    };
    const std::vector<Format> formats = {
        {"wiki", ".txt", {"[ ] buy milk", "== Title ==", "**not bold** and //not slanted//",
                          "[[Not a link]] {{no image.png}}", "''not code'' ~~kept~~ x_{2}", "-----"}},
        {"markdown", ".md", {"- buy milk", "+ two", "___", "# Title", "> not quoted", "**not bold** *not slanted*",
                             "`not code` ~sub~ ^sup^ [[Not a link]]"}},
    };
    for (const Format& format : formats) {
        SCOPED_TRACE(format.name);
        dir.write("notebook.quenzo", std::string("[Notebook]\nshared=False\ndefault_file_format=") + format.name +
                                         "\ndefault_file_extension=" + (format.extension + 1) + "\n");
        for (std::size_t i = 0; i < format.typed.size(); ++i)
            dir.write("Typed" + std::to_string(i) + format.extension,
                      format.extension == std::string(".txt") ? quenzo::testing::wiki_page("Above\n") : "Above\n");
        open();
        show_page(1, "Typed0");
        for (std::size_t i = 0; i < format.typed.size(); ++i) {
            const std::string& typed = format.typed[i];
            SCOPED_TRACE(typed);
            view->set_page(notebook->get_page(Path("Typed" + std::to_string(i))));
            view->textview().grab_focus();
            view->textbuffer()->place_cursor(view->textbuffer()->end());
            quenzo::testing::type_text(view->textview(), view->textview().get_window(Gtk::TEXT_WINDOW_TEXT), typed);
            EXPECT_EQ(std::string(view->textbuffer()->get_text()), "Above\n" + typed);
            EXPECT_FALSE(view->textbuffer()->get_bullet(1)) << "the editor shows no list item";
            send_focus_out(view->textview());
            EXPECT_TRUE(run_until([this] { return !page->modified() && nothing_left_to_write(); }, 5000));
        }
        // The notebook opened again, as after a restart.
        window.remove();
        view.reset();
        page.reset();
        buffer.reset();
        notebook.reset();
        open();
        show_page(1, "Typed0");
        window.resize(480, 160);
        for (std::size_t i = 0; i < format.typed.size(); ++i) {
            const std::string& typed = format.typed[i];
            SCOPED_TRACE(typed);
            const std::string name = "Typed" + std::to_string(i);
            view->set_page(notebook->get_page(Path(name)));
            EXPECT_EQ(std::string(view->textbuffer()->get_text()), "Above\n" + typed + "\n");
            EXPECT_FALSE(view->textbuffer()->get_bullet(1)) << "no list item came back";
            if (i == 0) testing::screenshot(std::string("typed_markup_reopened_") + format.name, window);
            // The file reads back as the two lines of plain text.
            const ParseTree tree = get_parser(format.name)->parse(read(name + format.extension), true);
            EXPECT_EQ(tree.root()->children.size(), 1u) << tree.tostring();
            EXPECT_EQ(tree.root()->children.at(0).tag, "p") << tree.tostring();
            EXPECT_TRUE(tree.root()->children.at(0).children.empty()) << tree.tostring();
            EXPECT_EQ(tree.root()->children.at(0).text, "Above\n" + typed + "\n") << tree.tostring();
        }
        window.remove();
        view.reset();
        page.reset();
        buffer.reset();
        notebook.reset();
    }
}

TEST(BreakLongLinesTest, BreaksAfterTheLimitBetweenCharacters) {
    struct Case {
        std::string text;
        std::size_t max;
        std::string broken;
    };
    const std::vector<Case> cases = {
        {"short\n", 10, "short\n"},
        {"abcdefgh", 3, "abc\ndef\ngh"},
        {"ab\ncd\n", 2, "ab\ncd\n"},
        // Two-byte characters stay whole: the break waits for the next one.
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\xC3\xA9\n\xC3\xA9"},
        {"", 3, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(break_long_lines(c.text, c.max), c.broken) << c.text;
}

TEST_F(PageViewSavingTest, SavingAnUneditedNewPageWritesItsTemplate) {
    show_page(15, "New");
    ASSERT_FALSE(exists("New.txt"));
    ASSERT_FALSE(buffer->get_text().empty());
    EXPECT_FALSE(page->modified());
    view->save_changes();  // nothing to save: the template is no content yet
    EXPECT_FALSE(exists("New.txt"));
    view->save_page();
    ASSERT_TRUE(exists("New.txt"));
    EXPECT_NE(read("New.txt").find("====== New ======"), std::string::npos) << read("New.txt");
    EXPECT_EQ(read("New.txt").find("\xEF\xBF\xBE"), std::string::npos);
}

TEST_F(PageViewSavingTest, EditingTwelvePagesKeepsTheLastEleven) {
    show_page(15);
    std::vector<PagePtr> pages;
    for (int i = 0; i < 12; ++i) {
        view->set_page(notebook->get_page(Path("P" + std::to_string(i))));
        view->textbuffer()->insert_at_cursor("x");
        pages.push_back(view->page());
        view->save_changes();  // as the window does before it leaves a page
    }
    ASSERT_EQ(view->edited_pages().size(), 11u);
    EXPECT_EQ(view->edited_pages().front(), pages[1]);
    EXPECT_EQ(view->edited_pages().back(), pages[11]);
    view->set_page(pages[3]);
    view->textbuffer()->insert_at_cursor("y");
    EXPECT_EQ(view->edited_pages().size(), 11u);
    EXPECT_EQ(view->edited_pages().back(), pages[3]);
}

TEST_F(PageViewSavingTest, StyleFileReachesNewBuffersAndZoomWritesTheFont) {
    ConfigManager().get_config_file("style.conf")->write("[Tag h1]\nweight=NORMAL\nscale=1.2\n");
    write_page("Heading", "====== Head ======\n");
    show_page(15, "Heading");
    auto tag = view->textbuffer()->get_style_tag("h1");
    EXPECT_EQ(tag->property_weight().get_value(), PANGO_WEIGHT_NORMAL);
    EXPECT_DOUBLE_EQ(tag->property_scale().get_value(), 1.2);

    auto file = ConfigManager().get_config_file("style.conf");
    view->zoom_in();
    EXPECT_NE(file->read().find("font="), std::string::npos) << file->read();
    view->zoom_reset();
    EXPECT_NE(file->read().find("font=\n"), std::string::npos) << file->read();
    EXPECT_NE(file->read().find("[Tag h1]"), std::string::npos);
}

}  // namespace
}  // namespace quenzo::gui
