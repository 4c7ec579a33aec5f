#pragma once
// A notebook with one page open in an editor buffer, a window for the
// dialogs, and a main loop the tests run until something happened.

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "gui/pageview/buffer_setup.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/main_loop.h"
#include "notebook/notebook_fixtures.h"
#include "notebook/operations.h"

namespace quenzo::gui::savetest {

// Runs the main loop until `done` holds or `ms` milliseconds have passed;
// returns whether it holds.
inline bool run_until(const std::function<bool()>& done, int ms) {
    return quenzo::testing::run_main_loop_until(done, std::chrono::milliseconds(ms));
}

// Steps that go on until told to stop: an operation that holds the
// notebook for as long as a test needs.
inline Steps busy_steps(std::shared_ptr<bool> busy) {
    while (*busy) co_yield StepProgress(std::string("busy"));
}

class PageBufferFixture : public quenzo::testing::NotebookFixture {
protected:
    void SetUp() override {
        open_notebook();
        page = notebook->get_page(Path("A"));
        buffer = TextBuffer::of(page->get_textbuffer(TextBuffer::constructor(*notebook, *page)));
    }

    // The notebook with its page "A", no buffer made yet.
    void open_notebook() {
        NotebookFixture::SetUp();
        init_buffer_tests();
        write_page("A", "Hello\n");
        open();
    }

    void type(const std::string& text) {
        buffer->insert(buffer->end(), text);
    }
    bool file_has(const std::string& text) const { return read("A.txt").find(text) != std::string::npos; }

    // Holds the notebook until release_notebook().
    void hold_notebook() {
        busy = std::make_shared<bool>(true);
        holder = std::make_shared<NotebookOperation>(*notebook, "Updating index", busy_steps(busy));
        holder->run_on_idle();
    }
    void release_notebook() {
        *busy = false;
        holder->cancel();
    }

    // Changes the page file behind the page's back: its next store is
    // refused.
    void change_file_on_disk() { write_page("A", "Changed elsewhere, longer than before\n"); }

    PagePtr page;
    Glib::RefPtr<TextBuffer> buffer;
    Gtk::Window window;
    std::shared_ptr<bool> busy;
    NotebookOperationPtr holder;
};

}  // namespace quenzo::gui::savetest
