#pragma once
// A notebook of real page files, a window of it for the dialogs to keep
// their state in, and the text buffer of a page as the editor would have it.

#include <gdkmm/pixbuf.h>
#include <gtest/gtest.h>
#include <gtkmm/button.h>

#include <memory>
#include <string>

// Before the dialog driver: its namespace "testing" would hide the support
// library's for the buffer set-up.
#include "gui/pageview/buffer_setup.h"
#include "gui/dialog_driver.h"
#include "gui/pageview/textbuffer.h"
#include "notebook/notebook.h"
#include "notebook/notebook_fixtures.h"

namespace quenzo::gui::testing {

class PageDialogTest : public quenzo::testing::NotebookFixture {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }

    // Opens the notebook and the window; call after writing the files.
    void open_window() {
        open();
        window = std::make_unique<NotebookTestWindow>(notebook);
        window->add(inside);
        window->show_all();
    }

    // The page's buffer, as an editor holds it.
    Glib::RefPtr<TextBuffer> buffer_of(const std::string& name) {
        PagePtr page = notebook->get_page(Path(name));
        pages.push_back(page);
        return TextBuffer::of(page->get_textbuffer(TextBuffer::constructor(*notebook, *page)));
    }

    static std::string text_of(const Glib::RefPtr<TextBuffer>& buffer) { return wiki_text(*buffer->get_parsetree()); }

    // A PNG of that size, written into the notebook folder.
    void write_image(const std::string& relpath, int width, int height) {
        write_file(relpath, "");
        auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, width, height);
        pixbuf->fill(0x3366ccff);
        pixbuf->save(at(relpath), "png");
    }
    void write_file(const std::string& relpath, const std::string& text) { dir.write(relpath, text); }

    // Runs the dialog with the steps answering it; fails when a step is
    // left over.
    template <class D>
    void run(D& dialog, std::deque<DialogStep> steps) {
        DialogDriver driver(std::move(steps));
        dialog.run();
        EXPECT_TRUE(driver.done()) << "the dialog closed before all steps ran";
    }

    // Presses OK after `prepare`; true when that kept the dialog open (it
    // is cancelled then).
    bool ok_keeps_open(Dialog& dialog, std::function<void()> prepare = {}) {
        bool open = false;
        run(dialog, {
                        [&] {
                            if (prepare) prepare();
                            dialog.response(Gtk::RESPONSE_OK);
                        },
                        [&] {
                            open = dialog.get_visible();
                            dialog.response(Gtk::RESPONSE_CANCEL);
                        },
                    });
        return open;
    }

    std::unique_ptr<NotebookTestWindow> window;
    Gtk::Button inside{"in the window"};
    std::vector<PagePtr> pages;
};

}  // namespace quenzo::gui::testing
