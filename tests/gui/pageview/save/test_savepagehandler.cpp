#include <gtest/gtest.h>
#include <gtkmm.h>

#include "save_fixture.h"
// After the fixture: its buffer helpers name quenzo::testing.
#include "gui/dialog_driver.h"
#include "base/log.h"
#include "gui/pageview/savepageerrordialog.h"
#include "gui/pageview/savepagehandler.h"
#include "notebook/notebook.h"

namespace quenzo::gui {
namespace {

using testing::find_shown;
using savetest::run_until;

class SavePageHandlerTest : public savetest::PageBufferFixture {
protected:
    void make_handler(int timeout = 1, bool use_thread = true) {
        handler = std::make_unique<SavePageHandler>(window, *notebook, [this] { return page; }, timeout, use_thread);
        // What the page view does when the buffer becomes modified.
        buffer->signal_modified_changed().connect([this] {
            if (buffer->get_modified()) handler->queue_autosave();
        });
    }

    std::unique_ptr<SavePageHandler> handler;
    LogCapture logs;
};

TEST_F(SavePageHandlerTest, TypedTextReachesTheFileWithinTheInterval) {
    make_handler(1);
    type("typed text\n");
    EXPECT_TRUE(handler->autosave_pending());
    type("more\n");  // a timer is pending: no second one
    EXPECT_TRUE(run_until([&] { return file_has("typed text") && file_has("more"); }, 3000));
    // Once stored and nothing typed since, the timer stops.
    EXPECT_TRUE(run_until([&] { return !handler->autosave_pending(); }, 3000));
    EXPECT_FALSE(page->modified());
}

TEST_F(SavePageHandlerTest, TypingWhileTheBackgroundStoreRunsIsStoredByTheNextTick) {
    make_handler(1);
    type("first\n");
    ASSERT_TRUE(run_until([&] { return notebook->current_operation() != nullptr; }, 3000));
    type("second\n");  // the store in progress wrote "first" only
    EXPECT_TRUE(run_until([&] { return file_has("second"); }, 3000));
    EXPECT_TRUE(run_until([&] { return !page->modified(); }, 3000));
}

TEST_F(SavePageHandlerTest, BackgroundStoreWritesWhatAForegroundStoreWrites) {
    make_handler(15);
    buffer->set_parsetree(wiki("===== Tasks =====\n[ ] one [[Page|label]] @todo\n\t[*] **done //now**//\n"
                               "* item {{./pic.png?width=48}}\n\t'''\n\tcode\n\t'''\n|a|b|\n|-|-|\n|1|2|\n\nend\n"));
    ASSERT_TRUE(page->modified());
    EXPECT_TRUE(handler->do_try_save_page());
    // The buffer is copied on idle; the store starts once the copy is whole.
    ASSERT_TRUE(run_until([&] { return notebook->current_operation() != nullptr; }, 3000));
    // Typed after the copy was taken: not in this store, kept for the next.
    type("typed meanwhile\n");
    ASSERT_TRUE(run_until([&] { return notebook->current_operation() == nullptr; }, 3000));
    EXPECT_FALSE(file_has("typed meanwhile"));
    EXPECT_TRUE(page->modified());
    EXPECT_TRUE(handler->do_try_save_page());
    ASSERT_TRUE(run_until([&] { return !page->modified() && notebook->current_operation() == nullptr; }, 3000));
    const std::string background = read("A.txt");
    EXPECT_NE(background.find("typed meanwhile"), std::string::npos);
    // The tree the worker made serves the page while the buffer is unchanged.
    EXPECT_EQ(page->get_parsetree()->tostring(), buffer->get_parsetree()->tostring());

    buffer->set_modified(true);
    handler->save_page_now();
    EXPECT_EQ(read("A.txt"), background);
}

TEST_F(SavePageHandlerTest, FocusOutDuringAnOperationSavesOnceItEnds) {
    make_handler(1);
    type("typed while busy\n");
    hold_notebook();
    handler->try_save_page();
    EXPECT_FALSE(file_has("typed while busy"));
    EXPECT_TRUE(logs.contains("Operation in progress, skipping auto-save", LogLevel::Debug));
    // The skipped tick leaves a timer, so the edits are not left behind.
    EXPECT_TRUE(handler->autosave_pending());
    // A tick of the timer while still busy skips too.
    logs.clear();
    EXPECT_TRUE(run_until([&] { return logs.contains("Operation in progress, skipping auto-save"); }, 5000));
    EXPECT_FALSE(file_has("typed while busy"));
    release_notebook();
    EXPECT_TRUE(run_until([&] { return file_has("typed while busy"); }, 3000));
}

TEST_F(SavePageHandlerTest, WithoutThreadsEveryTickSavesInTheForeground) {
    make_handler(1, false);
    type("foreground\n");
    EXPECT_TRUE(handler->do_try_save_page() == false);
    EXPECT_TRUE(file_has("foreground"));
    EXPECT_EQ(notebook->current_operation(), nullptr);
    EXPECT_FALSE(handler->autosave_pending());
}

TEST_F(SavePageHandlerTest, ExplicitSaveDuringAnOperationRaises) {
    make_handler(15);
    type("x\n");
    hold_notebook();
    EXPECT_THROW(handler->save_page_now(), NotebookOperationOngoing);
    release_notebook();
    handler->save_page_now();
    EXPECT_TRUE(file_has("x"));
}

TEST_F(SavePageHandlerTest, FailedBackgroundStoreIsRetriedInTheForegroundWithCountdown) {
    make_handler(1);
    change_file_on_disk();
    type("my edits\n");
    // The background store fails silently; the next tick stores in the
    // foreground, fails too, and shows the dialog counting down.
    bool cancelled = false;
    bool insensitive_at_first = false;
    int seconds_at_first = 0;
    bool sensitive_later = false;
    testing::DialogDriver driver({
        testing::when_shown<SavePageErrorDialog>([&](SavePageErrorDialog& shown) {
            insensitive_at_first = !shown.cancel_button().get_sensitive() && !shown.discard_button().get_sensitive() &&
                                   !shown.save_copy_button().get_sensitive();
            seconds_at_first = shown.seconds_left();
        }),
        testing::when(
            "the buttons of the shown save error to be sensitive",
            [] {
                auto* shown = find_shown<SavePageErrorDialog>();
                return shown && shown->cancel_button().get_sensitive();
            },
            [&] {
                auto* shown = find_shown<SavePageErrorDialog>();
                sensitive_later = shown->discard_button().get_sensitive() && shown->save_copy_button().get_sensitive() &&
                                  shown->countdown_label().get_text().empty();
                shown->cancel_button().clicked();
                cancelled = true;
            }),
    });
    // The dialog is gone once the save that showed it has returned.
    EXPECT_TRUE(run_until([&] { return cancelled && !find_shown<SavePageErrorDialog>(); }, 12000));
    EXPECT_TRUE(insensitive_at_first);
    EXPECT_EQ(seconds_at_first, 5);
    EXPECT_TRUE(sensitive_later);
    EXPECT_TRUE(logs.contains("Last auto-save resulted in error, re-try in foreground", LogLevel::Debug));
    // Cancel keeps the edits in the buffer and the page modified.
    EXPECT_TRUE(page->modified());
    EXPECT_NE(buffer->get_text().find("my edits"), std::string::npos);
    EXPECT_FALSE(file_has("my edits"));
}

TEST_F(SavePageHandlerTest, ReadOnlyViewRefusesToSave) {
    make_handler(15);
    handler->set_readonly_cb([] { return true; });
    type("x\n");
    std::string message;
    std::deque<std::function<void()>> steps;
    steps.push_back([&] {
        auto* dialog = find_shown<SavePageErrorDialog>();
        ASSERT_NE(dialog, nullptr);
        message = dialog->property_secondary_text().get_value();
        dialog->cancel_button().clicked();
    });
    testing::DialogDriver driver(std::move(steps));
    handler->save_page_now();
    EXPECT_NE(message.find("BUG: can not save page when UI is read-only"), std::string::npos);
    EXPECT_TRUE(page->modified());
}

TEST_F(SavePageHandlerTest, AutosaveNeverWritesAReadOnlyPage) {
    make_handler(15);
    bool view_readonly = false;
    handler->set_readonly_cb([&] { return view_readonly; });
    const std::string before = read("A.txt");
    auto settle = [] { while (Glib::MainContext::get_default()->iteration(false)) {} };

    // The view turned read-only while the buffer's copy for the store was
    // being taken.
    type("x\n");
    EXPECT_TRUE(handler->do_try_save_page());
    view_readonly = true;
    settle();
    notebook->wait_for_store_page_async();
    settle();
    EXPECT_EQ(read("A.txt"), before);
    EXPECT_FALSE(handler->do_try_save_page()) << "a read-only page stops the timer";
    EXPECT_EQ(read("A.txt"), before);

    // A read-only page: neither the handler nor the notebook writes it.
    view_readonly = false;
    page->set_readonly(true);
    EXPECT_FALSE(handler->do_try_save_page());
    settle();
    EXPECT_THROW(notebook->store_page(*page), PageReadOnlyError);
    EXPECT_THROW(notebook->store_page_async(page, ParseTree()), PageReadOnlyError);
    settle();
    EXPECT_EQ(read("A.txt"), before);
    EXPECT_TRUE(page->modified());
}

TEST_F(SavePageHandlerTest, EditedPagesKeepsTheElevenEditedLast) {
    std::deque<PagePtr> queue;
    std::vector<PagePtr> pages;
    for (int i = 0; i < 12; ++i) pages.push_back(notebook->get_page(Path("P" + std::to_string(i))));
    for (const auto& page : pages) remember_edited_page(queue, page, 10);
    ASSERT_EQ(queue.size(), 11u);
    EXPECT_EQ(queue.front(), pages[1]);
    EXPECT_EQ(queue.back(), pages[11]);
    // Editing a page in the queue moves it to the end and drops nothing.
    remember_edited_page(queue, pages[5], 10);
    EXPECT_EQ(queue.size(), 11u);
    EXPECT_EQ(queue.back(), pages[5]);
    EXPECT_EQ(queue.front(), pages[1]);
    remember_edited_page(queue, pages[5], 10);
    EXPECT_EQ(queue.size(), 11u);
}

}  // namespace
}  // namespace quenzo::gui
