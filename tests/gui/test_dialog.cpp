/*
 * Exercises modal dialogs end to end: what each response does, which buttons a dialog gets, where
 * its window size is kept, and which window it belongs to. Most tests put a CountingDialog under a
 * DialogDriver, whose steps are queued before run() blocks in its own main loop; they press,
 * answer or inspect while the test itself waits, and leave their findings in locals that are
 * checked after run() returns. The size tests add a notebook window, whose state carries the size
 * from one dialog to the next. The last tests open dialogs from widgets whose way back to the main
 * window runs through menus or a closed dialog, so WindowWithMenus first shows and closes those
 * for real.
 */
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/error.h"
#include "base/log.h"
#include "config/ini.h"
#include "gui/dialog.h"
#include "gui/dialog_driver.h"
#include "gui/dialogparent.h"
#include "gui/errordialog.h"
#include "gui/filedialog.h"
#include "gui/messagedialogs.h"
#include "notebook/main_loop.h"
#include "notebook/notebook_fixtures.h"

namespace quenzo::gui {
namespace {

using testing::DialogDriver;
using testing::find_shown;
using testing::NotebookTestWindow;

// Counts its handler calls; the OK handler does what the test asks.
class CountingDialog : public Dialog {
public:
    // The lambda runs while the base class is being constructed and sets the state name in the
    // by-value copy of the options, so the caller's own options stay as they were. That name is
    // the key under which the size test finds the stored window size.
    CountingDialog(Gtk::Widget* parent, DialogOptions options = {})
        : Dialog(parent, "Counting", [&] {
              options.state_name = "CountingDialog";
              return options;
          }()) {}

    // Accepts by default. Tests replace it after construction, often with a lambda that refers to
    // the dialog itself.
    std::function<bool()> on_ok = [] { return true; };
    int ok_calls = 0;
    int cancel_calls = 0;
    int save_calls = 0;

protected:
    // Counts before calling on_ok, so a handler that reads ok_calls sees the number of the call it
    // is in: 1 during the first OK.
    bool do_response_ok() override {
        ++ok_calls;
        return on_ok();
    }
    // Counts and leaves the decision to the base class, so Cancel behaves as in a plain Dialog.
    bool do_response_cancel() override {
        ++cancel_calls;
        return Dialog::do_response_cancel();
    }
    // Replaces the saving hook with a counter. The window size still reaches the notebook state in
    // the Escape test, so that storing does not depend on this hook.
    void save_uistate() override { ++save_calls; }
};

// A step acts once what it answers is there, however long the work before
// it takes: here an OK whose work keeps the main loop turning for longer
// than the driver once waited between steps, then fails. Both kinds of
// step: a plain one and one that names the dialog it waits for.
TEST(DialogDriver, AStepWaitsForTheDialogItAnswersHoweverLongTheWorkBeforeIt) {
    using Answer = std::function<testing::DialogStep(std::string&)>;
    // Each case holds a factory that builds the driver's second step around the string it is
    // given, so both kinds of step report into the same local of the loop below.
    const std::pair<const char*, Answer> cases[] = {
        {"plain step",
         [](std::string& shown) -> testing::DialogStep {
             // The step keeps a reference to the caller's string, which therefore has to live
             // until the driver has run it. The ASSERT leaves only this lambda; the test goes on
             // and fails again on the empty text.
             return [&shown] {
                 ErrorDialog* error = find_shown<ErrorDialog>();
                 ASSERT_NE(error, nullptr) << "the step ran before the error showed";
                 shown = error->property_text().get_value();
                 error->response(Gtk::RESPONSE_CLOSE);
             };
         }},
        {"step naming its dialog",
         [](std::string& shown) {
             return testing::when_shown<ErrorDialog>([&shown](ErrorDialog& error) {
                 shown = error.property_text().get_value();
                 error.response(Gtk::RESPONSE_CLOSE);
             });
         }},
    };
    for (const auto& [what, answer] : cases) {
        SCOPED_TRACE(what);
        CountingDialog dialog(nullptr);
        dialog.on_ok = [] {
            // Slow work beside the main loop, as under a progress dialog.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            // Turning the loop inside the handler gives the driver 300 ms in which it could run
            // the next step too early, while no ErrorDialog exists yet.
            quenzo::testing::run_main_loop_until([&] { return std::chrono::steady_clock::now() >= until; });
            // The return after the throw is never reached; it gives the lambda the bool result
            // that on_ok requires.
            throw Error("Could not finish");
            return true;
        };
        std::string shown;
        bool open_after_error = false;
        // The first step's response_ok() runs the slow handler inside the call. The last step sees
        // the dialog after the error has closed and then cancels it, since otherwise run() would
        // not return.
        DialogDriver driver({
            [&] { dialog.response_ok(); },
            answer(shown),
            [&] {
                open_after_error = dialog.get_visible();
                dialog.response(Gtk::RESPONSE_CANCEL);
            },
        });
        LogCapture logs;
        dialog.run();
        EXPECT_TRUE(driver.done());
        EXPECT_EQ(shown, "Could not finish");
        EXPECT_TRUE(open_after_error);
    }
}

TEST(Dialog, ThrowingOkHandlerKeepsTheDialogOpenWithTheErrorShown) {
    CountingDialog dialog(nullptr);
    // Fails on the first OK and succeeds on the second. The handler can tell them apart because
    // ok_calls has already been raised when it runs.
    dialog.on_ok = [&] {
        if (dialog.ok_calls == 1) throw Error("Page name is empty", "Give the page a name");
        dialog.result = 42;
        return true;
    };
    std::string shown_message, shown_description;
    bool open_behind_error = false;
    DialogDriver driver({
        [&] { dialog.response_ok(); },
        [&] {
            ErrorDialog* error = find_shown<ErrorDialog>();
            ASSERT_NE(error, nullptr);
            shown_message = error->property_text().get_value();
            shown_description = error->property_secondary_text().get_value();
            // Read while the error is still up; after run() the dialog is closed and the question
            // could no longer be answered.
            open_behind_error = dialog.get_visible() && !dialog.destroyed();
            error->response(Gtk::RESPONSE_CLOSE);
        },
        [&] { dialog.response_ok(); },
    });
    LogCapture logs;
    // run() hands back what the handler left in result, here the int 42 of the second OK.
    std::any result = dialog.run();
    EXPECT_EQ(shown_message, "Page name is empty");
    EXPECT_EQ(shown_description, "Give the page a name");
    EXPECT_TRUE(open_behind_error);
    EXPECT_EQ(dialog.ok_calls, 2) << "the next OK calls the handler again";
    EXPECT_EQ(std::any_cast<int>(result), 42);
    EXPECT_TRUE(dialog.destroyed());
    EXPECT_FALSE(dialog.get_visible());
}

TEST(Dialog, ResponsesAndWhichHandlerTheyCall) {
    // Each row gives a response and the calls, closing and warning expected from it. With the
    // Close button set, RESPONSE_OK closes the dialog without asking the OK handler, and the same
    // holds for a window frame close and for a response number of the dialog's own.
    struct Case {
        const char* what;
        Gtk::ButtonsType buttons;
        int response;
        bool handler_result;
        int ok_calls, cancel_calls;
        bool closes;
        const char* warning;
    } cases[] = {
        {"OK accepted", Gtk::BUTTONS_OK_CANCEL, Gtk::RESPONSE_OK, true, 1, 0, true, nullptr},
        {"OK refused", Gtk::BUTTONS_OK_CANCEL, Gtk::RESPONSE_OK, false, 1, 0, false, "Dialog input not valid"},
        {"Cancel", Gtk::BUTTONS_OK_CANCEL, Gtk::RESPONSE_CANCEL, true, 0, 1, true, nullptr},
        {"Close button", Gtk::BUTTONS_CLOSE, Gtk::RESPONSE_OK, true, 0, 0, true, nullptr},
        {"window frame", Gtk::BUTTONS_OK_CANCEL, Gtk::RESPONSE_DELETE_EVENT, true, 0, 0, true, nullptr},
        {"own button", Gtk::BUTTONS_NONE, 7, true, 0, 0, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CountingDialog dialog(nullptr, {.buttons = c.buttons});
        // A known value put in beforehand tells a response that clears the result from one that
        // leaves it alone.
        dialog.result = std::string("before");
        // Matters only in the two OK rows; in the others the handler is not called and the value
        // has no effect.
        dialog.on_ok = [&] { return c.handler_result; };
        dialog.show_all();
        LogCapture logs;
        // Sent directly, without run(), so the effects can be checked as soon as the call returns.
        dialog.response(c.response);
        EXPECT_EQ(dialog.ok_calls, c.ok_calls);
        EXPECT_EQ(dialog.cancel_calls, c.cancel_calls);
        EXPECT_EQ(dialog.destroyed(), c.closes);
        EXPECT_EQ(dialog.save_calls, 1) << "the state is saved on every response";
        if (c.warning) {
            EXPECT_TRUE(logs.contains(c.warning, LogLevel::Warning));
        }
        // Cancel empties the result. The other responses keep "before", even the refused OK, after
        // which the dialog is still open.
        if (c.response == Gtk::RESPONSE_CANCEL) {
            EXPECT_FALSE(dialog.result.has_value());
        } else {
            EXPECT_EQ(dialog.result_as<std::string>(), "before");
        }
    }
}

TEST(Dialog, ButtonSets) {
    // Reads the labels in the order of the action area's children, so the comparisons below check
    // the order of the buttons as well as their texts. The underscores mark mnemonics and are part
    // of the label.
    const auto labels = [](Dialog& dialog) {
        std::vector<std::string> texts;
        for (Gtk::Widget* child : dialog.action_area().get_children())
            if (auto* button = dynamic_cast<Gtk::Button*>(child)) texts.push_back(button->get_label());
        return texts;
    };
    CountingDialog ok_cancel(nullptr);
    EXPECT_EQ(labels(ok_cancel), (std::vector<std::string>{"_Cancel", "_OK"}));
    // The own label takes the place of "_OK", but the button keeps RESPONSE_OK, by which it is
    // looked up two lines on.
    CountingDialog own_label(nullptr, {.button = "_Insert", .use_default_button = true});
    EXPECT_EQ(labels(own_label), (std::vector<std::string>{"_Cancel", "_Insert"}));
    EXPECT_TRUE(own_label.get_widget_for_response(Gtk::RESPONSE_OK)->get_can_default());
    // The own label applies to the OK button; a set without one ignores it.
    CountingDialog close(nullptr, {.buttons = Gtk::BUTTONS_CLOSE, .button = "_Unused"});
    EXPECT_EQ(labels(close), (std::vector<std::string>{"_Close"}));
    CountingDialog none(nullptr, {.buttons = Gtk::BUTTONS_NONE});
    EXPECT_TRUE(labels(none).empty());
    CountingDialog help(nullptr, {.help = ":Help:Pages"});
    EXPECT_EQ(labels(help), (std::vector<std::string>{"_Cancel", "_OK", "_Help"}));
    EXPECT_EQ(help.help_page(), ":Help:Pages");
    // A button set the class does not support is refused in the constructor, as a logic_error.
    EXPECT_THROW(CountingDialog(nullptr, {.buttons = Gtk::BUTTONS_YES_NO}), std::logic_error);
}

TEST(Dialog, MissingOkHandlerShowsTheBugAndStaysOpen) {
    // A plain Dialog has no OK handler of its own, so OK ends in an error shown as a bug, with its
    // report. The last step closes by the window frame, which calls no handler; another OK would
    // only bring the error back.
    Dialog dialog(nullptr, "Plain");
    bool bug_shown = false;
    DialogDriver driver({
        [&] { dialog.response_ok(); },
        [&] {
            ErrorDialog* error = find_shown<ErrorDialog>();
            ASSERT_NE(error, nullptr);
            bug_shown = error->showing_trace();
            error->response(Gtk::RESPONSE_CLOSE);
        },
        [&] { dialog.response(Gtk::RESPONSE_DELETE_EVENT); },
    });
    LogCapture logs;
    dialog.run();
    EXPECT_TRUE(bug_shown);
}

TEST(Dialog, ApplicationOfTheDialogOrItsWindow) {
    // With neither an application nor a parent window there is nothing to return. The message ends
    // with the dialog's title, "Counting", which the constructor sets.
    CountingDialog alone(nullptr);
    try {
        alone.get_application();
        ADD_FAILURE() << "no application";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No application set and no transient window for dialog: Counting");
    }
    // NON_UNIQUE keeps the application from looking for another running instance. Registering it
    // emits its startup, which GTK requires before a window is added to an application.
    auto app = Gtk::Application::create("org.quenzo.DialogTest", Gio::APPLICATION_NON_UNIQUE);
    app->register_application();
    Gtk::Window window;
    window.set_application(app);
    Gtk::Label label("in the window");
    window.add(label);
    // The application is found by way of the label's window; the dialog itself is given none.
    CountingDialog dialog(&label);
    EXPECT_EQ(dialog.get_application(), app);
    window.unset_application();
}

TEST(GetWindow, TopLevelWindowOfAWidget) {
    Gtk::Window window;
    Gtk::Box box;
    Gtk::Label label("x");
    box.add(label);
    window.add(box);
    EXPECT_EQ(get_window(&label), &window);
    EXPECT_EQ(get_window(&window), &window);
    EXPECT_EQ(get_window(nullptr), nullptr);
    // GTK's own top-level lookup returns the topmost ancestor, which for a widget without a parent
    // is the widget itself. get_window gives null here instead.
    Gtk::Label loose("loose");
    EXPECT_EQ(get_window(&loose), nullptr);
}

TEST(Dialog, UniqueKeepsOneDialogPerHandlerWhileItIsOpen) {
    // Only the addresses of these two serve as handler keys; their values are not used.
    int handler = 0, other = 0;
    auto& first = Dialog::unique<CountingDialog>(&handler, nullptr);
    // The second request names other buttons and still gets the open dialog, since the handler
    // alone decides.
    EXPECT_EQ(&Dialog::unique<CountingDialog>(&handler, nullptr, DialogOptions{.buttons = Gtk::BUTTONS_CLOSE}),
              &first);
    EXPECT_NE(&Dialog::unique<CountingDialog>(&other, nullptr), &first);
    first.present();
    first.response(Gtk::RESPONSE_CANCEL);
    // Once the first dialog has closed, the same handler gets an open one again. The check asks
    // destroyed() and compares no addresses, as a new object may be placed where an old one was.
    auto& second = Dialog::unique<CountingDialog>(&handler, nullptr);
    EXPECT_FALSE(second.destroyed());
    second.response(Gtk::RESPONSE_CANCEL);
    // The dialog made for this key above is still open, so this call finds it and closes it.
    Dialog::unique<CountingDialog>(&other, nullptr).response(Gtk::RESPONSE_CANCEL);
}

class DialogStateTest : public quenzo::testing::NotebookFixture {};

TEST_F(DialogStateTest, EscapeStoresTheWindowSizeInTheNotebookState) {
    NotebookTestWindow window(Notebook::new_from_dir(FilePath(dir.str())));
    Gtk::Button inside("in the window");
    window.add(inside);
    window.show_all();
    {
        // The default of 320 by 240 differs from the size set below, so a stored 410 by 260 must
        // come from the resize. The block ends this dialog before the next one is made.
        CountingDialog dialog(&inside, {.defaultwindowsize = {320, 240}});
        EXPECT_EQ(dialog.get_transient_for(), &window);
        int width = 0, height = 0;
        DialogDriver driver({
            [&] { dialog.resize(410, 260); },
            [&] {
                // The display server answers a resize in its own time.
                quenzo::testing::run_main_loop_until([&] {
                    // Fills the outer variables, which later serve as the expected value. Escape
                    // sent before the size has arrived could store the old one.
                    dialog.get_size(width, height);
                    return width == 410 && height == 260;
                });
                testing::press_escape(dialog);
            },
        });
        dialog.run();
        EXPECT_EQ(dialog.ok_calls + dialog.cancel_calls, 0) << "Escape calls no handler";
        EXPECT_EQ(dialog.save_calls, 1);
        // The size lies under the dialog's state name and then "windowsize", as a list of width
        // and height.
        const Value stored = window.notebook()->state()["CountingDialog"]["windowsize"];
        EXPECT_EQ(stored, Value(ValueList{width, height}));
        // Needed beside the comparison above: had the wait run out of time, the old size could be
        // both stored and read back, and the two would still agree.
        EXPECT_EQ(width, 410);
    }
    // No default size is given here, so 410 by 260 can only come from the notebook state.
    CountingDialog next(&inside);
    int width = 0, height = 0;
    next.get_default_size(width, height);
    EXPECT_EQ(width, 410) << "the next dialog of the class starts at the stored size";
    EXPECT_EQ(height, 260);
}

TEST(Dialog, OutsideANotebookTheSizeLivesWithTheDialog) {
    CountingDialog dialog(nullptr, {.defaultwindowsize = {300, 200}});
    EXPECT_EQ(dialog.uistate()["windowsize"], Value(ValueList{300, 200}));
    // Has the same state name as the dialog above but no notebook, and sees nothing of its 300 by
    // 200. The pair of -1 is GTK's value for an unset default size.
    CountingDialog other(nullptr);
    EXPECT_EQ(other.uistate()["windowsize"], Value(ValueList{-1, -1}));
}

// Every dialog belongs to the window it is about, whichever widget opened
// it: a button deep in a pane, an item of a popup menu or of its submenu
// (closed by the time the dialog shows). Made transient for the menu's
// popup, or for nothing, a dialog opened in the corner of the screen and
// could fall behind its window.

void turn_main_loop() {
    // Handles what is ready and returns without blocking. Answers of the display server still on
    // their way are missed, which is why mapping is awaited with turn_until.
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

// Turns the main loop until `done`, within a bound.
bool turn_until(const std::function<bool()>& done) {
    return quenzo::testing::run_main_loop_until(done, std::chrono::seconds(10));
}

// A window with a pane holding a button, and a popup menu attached to
// that button with an item and a submenu, shown once and closed again as
// the user leaves it before its item's action runs; and a dialog over the
// window that asked and closed, as a rename's does before its work runs.
class WindowWithMenus {
public:
    // The order matters: the menu can only pop up at a button that is already on screen, and the
    // menu and the dialog must each be mapped before they are closed, or they would never have
    // been shown.
    WindowWithMenus() {
        window.set_title("Main");
        window.set_default_size(640, 480);
        window.move(120, 80);
        window.add(outer);
        outer.pack_start(pane);
        pane.pack_start(button);
        more.set_submenu(submenu);
        submenu.append(sub_item);
        menu.append(item);
        menu.append(more);
        // A menu sits in a popup window of its own, so going up the parents of an item ends there.
        // The attachment is the link from the menu back to the button and its window; the submenu
        // is linked through the item that opens it.
        menu.attach_to_widget(button);
        menu.show_all();
        window.show_all();
        turn_until([this] { return window.get_mapped(); });
        menu.popup_at_widget(&button, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
        turn_until([this] { return menu.get_mapped(); });
        menu.popdown();
        // This link leads from the entry in the closed dialog to the main window, and hiding the
        // dialog leaves it in place.
        asked.set_transient_for(window);
        asked.get_content_area()->pack_start(asked_name);
        asked.show_all();
        turn_until([this] { return asked.get_mapped(); });
        asked.hide();
        turn_main_loop();
    }

    // Members are destroyed in reverse order, so the window and its boxes outlive the widgets
    // placed in them, and the dialog goes before the window it is transient for.
    Gtk::Window window;
    Gtk::Box outer{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box pane{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button button{"Rename"};
    Gtk::Menu menu;
    Gtk::MenuItem item{"_Delete...", true};
    Gtk::MenuItem more{"More"};
    Gtk::Menu submenu;
    Gtk::MenuItem sub_item{"_Rename...", true};
    Gtk::Dialog asked;
    Gtk::Entry asked_name;
};

TEST(DialogParent, EveryDialogIsTransientForTheWindowOfWhatOpenedItAndCentredOnIt) {
    WindowWithMenus main;
    struct Opener {
        const char* what;
        Gtk::Widget* widget;
    };
    const Opener openers[] = {
        {"a button in a pane", &main.button},
        {"an item of a popup menu", &main.item},
        {"an item of a submenu", &main.sub_item},
        {"the popup menu itself", &main.menu},
        {"a field of a dialog that asked and closed", &main.asked_name},
    };
    struct Kind {
        const char* what;
        // Returns the common base class, so one pair of checks serves all kinds. With five openers
        // and six kinds the loops below build 30 dialogs.
        std::function<std::unique_ptr<Gtk::Window>(Gtk::Widget*)> make;
    };
    const Kind kinds[] = {
        {"Dialog", [](Gtk::Widget* w) { return std::make_unique<Dialog>(w, "Plain", DialogOptions{.buttons = Gtk::BUTTONS_CLOSE}); }},
        {"FileDialog", [](Gtk::Widget* w) { return std::make_unique<FileDialog>(w, "Open", Gtk::FILE_CHOOSER_ACTION_OPEN); }},
        {"ErrorDialog of a message", [](Gtk::Widget* w) { return std::make_unique<ErrorDialog>(w, "Could not rename"); }},
        {"ErrorDialog of a failure",
         [](Gtk::Widget* w) { return std::make_unique<ErrorDialog>(w, std::make_exception_ptr(Error("Refused"))); }},
        {"QuestionDialog", [](Gtk::Widget* w) { return std::make_unique<QuestionDialog>(w, "Delete file?"); }},
        {"MessageDialog", [](Gtk::Widget* w) { return std::make_unique<MessageDialog>(w, "Done"); }},
    };
    for (const auto& opener : openers) {
        // Checks the lookup by itself first, so that a failure shows whether the search or one
        // kind of dialog is at fault.
        EXPECT_EQ(dialog_parent_window(opener.widget), &main.window) << opener.what;
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + " opened from " + opener.what);
            // The dialog is never shown: its parent and position must already be set by the
            // constructor.
            auto dialog = kind.make(opener.widget);
            EXPECT_EQ(dialog->get_transient_for(), &main.window);
            EXPECT_EQ(dialog->property_window_position().get_value(), Gtk::WIN_POS_CENTER_ON_PARENT);
        }
    }
}

// Shown from an item of the closed menu, or from the dialog that asked
// and closed, the dialog stands in the middle of its window.
TEST(DialogParent, ADialogFromAMenuItemOrAClosedDialogShowsInTheMiddleOfItsWindow) {
    WindowWithMenus main;
    for (Gtk::Widget* opener : std::initializer_list<Gtk::Widget*>{&main.sub_item, &main.asked_name}) {
        SCOPED_TRACE(opener == &main.sub_item ? "a menu item" : "a closed dialog");
        QuestionDialog dialog(opener, "Delete file?");
        dialog.show();
        // A widget reports a width of 1 until it has been given its size, so being mapped is not
        // enough. Stopping here also keeps the lines below from reading the geometry of a window
        // that is not up.
        ASSERT_TRUE(turn_until([&] { return dialog.get_mapped() && dialog.get_allocated_width() > 1; }));
        int wx = 0, wy = 0, dx = 0, dy = 0;
        // The origin is read back from the display, since a window manager may not honour the
        // position asked for.
        main.window.get_window()->get_origin(wx, wy);
        dialog.get_window()->get_origin(dx, dy);
        // With the window at 120 and 640 wide the middle is 120 + 320 = 440; a dialog 300 wide
        // then has to start near 290. The tolerance of 2 pixels takes up the halves lost in the
        // integer divisions.
        const int window_middle_x = wx + main.window.get_window()->get_width() / 2;
        const int window_middle_y = wy + main.window.get_window()->get_height() / 2;
        EXPECT_NEAR(dx + dialog.get_window()->get_width() / 2, window_middle_x, 2);
        EXPECT_NEAR(dy + dialog.get_window()->get_height() / 2, window_middle_y, 2);
        dialog.hide();
    }
}

}  // namespace
}  // namespace quenzo::gui
