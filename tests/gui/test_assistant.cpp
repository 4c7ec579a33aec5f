/*
 * Runs an assistant through its pages and checks which buttons show, how inputs travel and when
 * they are stored. A page fills its form from the working copy when it is entered and writes it
 * back when it is left. OK passes the working copy on to the notebook's state, while cancelling
 * drops it. The last test uses a notebook on disk and a driver that acts while run() blocks.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <stdexcept>

#include "gui/assistant.h"
#include "gui/dialog_driver.h"
#include "notebook/notebook_fixtures.h"

namespace quenzo::gui {
namespace {

using testing::DialogDriver;
using testing::NotebookTestWindow;

// A page with one text field stored under `key` in the working copy.
class TextPage : public AssistantPage {
public:
    TextPage(Assistant& assistant, std::string title_, std::string key)
        : AssistantPage(assistant), key_(std::move(key)) {
        title = std::move(title_);
        // Uses the member and not the parameter, which has been moved from by now. The check
        // refuses the single word "bad", which gives the tests a simple way to make the form
        // invalid.
        add_form({{key_, "string", "Value", InputCheck([](const std::string& text) { return text != "bad"; })}});
    }
    void init_uistate() override {
        // Adds an empty value only if the key is missing, so a stored input survives and the read
        // in the next line finds an entry.
        uistate().setdefault(key_, "");
        form()->set(key_, uistate()[key_]);
    }
    void save_uistate() override { uistate().set(key_, form()->get(key_)); }
    // at() throws for a missing field and the reference can't be null, so a test fails here if the
    // form was not built as expected.
    InputEntry& entry() { return *dynamic_cast<InputEntry*>(form()->widgets.at(key_)); }

private:
    std::string key_;
};

class ThreeSteps : public Assistant {
public:
    explicit ThreeSteps(Gtk::Widget* parent) : Assistant(parent, "Steps", {.state_name = "ThreeSteps"}) {
        // The assistant owns the pages; the vector just keeps pointers of the concrete type, so
        // that tests can reach the entries. The key doubles as title.
        for (const char* key : {"one", "two", "three"})
            pages.push_back(&dynamic_cast<TextPage&>(append_page(std::make_unique<TextPage>(*this, key, key))));
    }
    bool do_response_ok() override {
        // Reads the last page's value from the working copy, which works because the page has been
        // saved by then. run() hands this result to its caller.
        result = uistate()["three"];
        return true;
    }
    std::vector<TextPage*> pages;
};

TEST(Assistant, ButtonsFollowThePage) {
    ThreeSteps assistant(nullptr);
    // show_all() makes child widgets visible, so it comes before set_page(), which decides which
    // buttons show on the page.
    assistant.show_all();
    assistant.set_page(0);
    EXPECT_FALSE(assistant.back_button().get_sensitive());
    EXPECT_FALSE(assistant.ok_button().get_visible());
    EXPECT_TRUE(assistant.forw_button().get_visible());
    // Pages are counted from 0 in the code and from 1 in the heading, so page 0 reads (1/3).
    EXPECT_EQ(assistant.heading_markup(), "<b>(1/3)</b>");
    EXPECT_TRUE(assistant.next_page());
    EXPECT_TRUE(assistant.next_page());
    // On the last page there is nowhere to go: the call reports false and the page stays, as the
    // heading (3/3) confirms.
    EXPECT_FALSE(assistant.next_page());
    EXPECT_TRUE(assistant.back_button().get_sensitive());
    EXPECT_TRUE(assistant.ok_button().get_visible());
    EXPECT_FALSE(assistant.forw_button().get_visible());
    EXPECT_EQ(assistant.heading_markup(), "<b>(3/3)</b>");
    // An invalid form disables OK at once, and gives it back.
    assistant.pages[2]->entry().set_text("bad");
    EXPECT_FALSE(assistant.ok_button().get_sensitive());
    assistant.pages[2]->entry().set_text("good");
    EXPECT_TRUE(assistant.ok_button().get_sensitive());
}

TEST(Assistant, OnePageShowsOkAtOnceAndNoPagesIsAFault) {
    Assistant assistant(nullptr, "One");
    assistant.append_page(std::make_unique<TextPage>(assistant, "only", "only"));
    assistant.show_all();
    // With a single page the first is also the last, so OK replaces the forward button straight
    // away.
    assistant.set_page(0);
    EXPECT_TRUE(assistant.ok_button().get_visible());
    EXPECT_FALSE(assistant.forw_button().get_visible());
    Assistant empty(nullptr, "None");
    // Without a page there is nothing to show, so run() throws instead of opening an empty dialog.
    EXPECT_THROW(empty.run(), std::logic_error);
}

TEST(Assistant, InputsSurviveBackAndForward) {
    ThreeSteps assistant(nullptr);
    assistant.show_all();
    assistant.set_page(1);
    assistant.pages[1]->entry().set_text("typed");
    // Leaving the page saves the entry to the working copy, and coming back fills the form from
    // there.
    assistant.previous_page();
    assistant.next_page();
    EXPECT_EQ(assistant.pages[1]->entry().get_text(), "typed");
}

class AssistantStateTest : public quenzo::testing::NotebookFixture {};

TEST_F(AssistantStateTest, CancelLeavesTheStateFileAsItWasAndOkCommits) {
    open();
    notebook->state()["ThreeSteps"].input("three", "before");
    notebook->state().write();
    // The file as written with "before" is the reference. It is compared as raw text, so an added
    // or reordered entry would be noticed too.
    const std::string before = read(".quenzo/state.conf");
    NotebookTestWindow window(notebook);
    {
        ThreeSteps assistant(&window);
        // The driver has to exist before run(), which blocks until the dialog is answered; the
        // steps are carried out in the meantime.
        DialogDriver driver({[&] {
                                 assistant.next_page();
                                 assistant.next_page();
                                 assistant.pages[2]->entry().set_text("changed");
                                 // Going back saves the third page, so "changed" has reached the
                                 // working copy before the dialog is cancelled. Without this step
                                 // the test would not show that the copy is dropped.
                                 assistant.previous_page();
                             },
                             [&] { assistant.response(Gtk::RESPONSE_CANCEL); }});
        assistant.run();
    }
    // Writing once more brings any value that slipped into the live state out to the file, where
    // the comparison can see it.
    notebook->state().write();
    EXPECT_EQ(read(".quenzo/state.conf"), before);

    ThreeSteps assistant(&window);
    DialogDriver driver({[&] {
                             assistant.next_page();
                             assistant.next_page();
                             // The new assistant starts from the notebook's state, so finding
                             // "before" shows that the cancelled input is gone from memory as
                             // well.
                             EXPECT_EQ(assistant.pages[2]->entry().get_text(), "before");
                             assistant.pages[2]->entry().set_text("after");
                         },
                         [&] { assistant.response_ok(); }});
    // OK saves the last page before the handler reads the state.
    EXPECT_EQ(std::any_cast<Value>(assistant.run()), Value("after"));
    // The value has arrived in the notebook's own state, under the section named by state_name.
    EXPECT_EQ(notebook->state()["ThreeSteps"]["three"], Value("after"));
}

}  // namespace
}  // namespace quenzo::gui
