// Every dialog belongs to the window it is about, whichever widget opened
// it: a button deep in a pane, an item of a popup menu or of its submenu
// (closed by the time the dialog shows), or a widget that has left its
// window. Made transient for the menu's popup, or for nothing, a dialog
// opened in the corner of the screen and could fall behind its window.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <memory>

#include "base/error.h"
#include "gui/dialog.h"
#include "gui/dialogparent.h"
#include "gui/errordialog.h"
#include "gui/filedialog.h"
#include "gui/messagedialogs.h"

namespace quenzo::gui {
namespace {

void turn_main_loop() {
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

// Turns the main loop until `done`, within a bound.
bool turn_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        turn_main_loop();
        if (!done()) g_usleep(5000);
    }
    return done();
}

// A window with a pane holding a button, and a popup menu attached to
// that button with an item and a submenu, shown once and closed again as
// the user leaves it before its item's action runs.
class WindowWithMenus {
public:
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
        menu.attach_to_widget(button);
        menu.show_all();
        window.show_all();
        turn_until([this] { return window.get_mapped(); });
        menu.popup_at_widget(&button, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
        turn_until([this] { return menu.get_mapped(); });
        menu.popdown();
        turn_main_loop();
    }

    Gtk::Window window;
    Gtk::Box outer{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box pane{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button button{"Rename"};
    Gtk::Menu menu;
    Gtk::MenuItem item{"_Delete...", true};
    Gtk::MenuItem more{"More"};
    Gtk::Menu submenu;
    Gtk::MenuItem sub_item{"_Rename...", true};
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
    };
    struct Kind {
        const char* what;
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
        EXPECT_EQ(get_window(opener.widget), &main.window) << opener.what;
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + " opened from " + opener.what);
            auto dialog = kind.make(opener.widget);
            EXPECT_EQ(dialog->get_transient_for(), &main.window);
            EXPECT_EQ(dialog->property_window_position().get_value(), Gtk::WIN_POS_CENTER_ON_PARENT);
        }
    }
}

// Shown from an item of the closed menu, the dialog stands in the middle
// of its window.
TEST(DialogParent, ADialogFromAMenuItemShowsInTheMiddleOfItsWindow) {
    WindowWithMenus main;
    QuestionDialog dialog(&main.sub_item, "Delete file?");
    dialog.show();
    ASSERT_TRUE(turn_until([&] { return dialog.get_mapped() && dialog.get_allocated_width() > 1; }));
    int wx = 0, wy = 0, dx = 0, dy = 0;
    main.window.get_window()->get_origin(wx, wy);
    dialog.get_window()->get_origin(dx, dy);
    const int window_middle_x = wx + main.window.get_window()->get_width() / 2;
    const int window_middle_y = wy + main.window.get_window()->get_height() / 2;
    EXPECT_NEAR(dx + dialog.get_window()->get_width() / 2, window_middle_x, 2);
    EXPECT_NEAR(dy + dialog.get_window()->get_height() / 2, window_middle_y, 2);
    dialog.hide();
}

}  // namespace
}  // namespace quenzo::gui
