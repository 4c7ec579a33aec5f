// The attachment browser's tab in a main window: the plugin's entry, the
// tab following the page shown, its count and placeholder, zooming with the
// size kept in the notebook state, the buttons' layout in each pane, and
// the preferences taking effect at once; the file actions on a page whose
// folder is a link that leads out of the notebook.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/dialog_driver.h"
#include "gui/errordialog.h"
#include "gui/messagedialogs.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagewindow.h"
#include "gui/pageview/attachfiledialog.h"
#include "gui/sidepane.h"
#include "notebook/notebook.h"
#include "plugins/attachmentbrowser/attachmentbrowser.h"
#include "plugins/attachmentbrowser/cache_home.h"
#include "plugins/attachmentbrowser/gui/attachmentbrowser_gui.h"
#include "plugins/attachmentbrowser/gui/fileactions.h"
#include "plugins/attachmentbrowser/gui/pointer_events.h"
#include "plugins/builtin/builtin.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "base/errors_report.h"
#include "support/tempdir.h"
#include "support/gui/error_dialogs.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

class AttachmentBrowserTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        write_page("A", "Page A\n");
        dir.write("A/one.txt", "1\n");
        dir.write("A/two.txt", "2\n");
    }
    void TearDown() override {
        PluginManager().remove_plugin(ATTACHMENTBROWSER_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }

    AttachmentBrowserPluginWidget& pane(const std::string& page) {
        make_window(Path(page));
        PluginManager().load_plugin(ATTACHMENTBROWSER_PLUGIN_KEY);
        run_pending_events();
        auto& widget = find_extension<AttachmentBrowserWindowExtension>(*window->pageview()).widget();
        EXPECT_TRUE(listed(widget));
        return widget;
    }
    // Until the listing out is back and its rows show.
    static bool listed(AttachmentBrowserPluginWidget& widget) {
        return run_until([&] { return !widget.iconview().listing(); });
    }
    static ConfigDict& preferences() { return PluginManager()[ATTACHMENTBROWSER_PLUGIN_KEY].preferences(); }

    static std::string pane_key(Gtk::Widget& widget) {
        for (Gtk::Widget* parent = widget.get_parent(); parent; parent = parent->get_parent())
            if (auto* sidepane = dynamic_cast<gui::WindowSidePane*>(parent)) return sidepane->key();
        return "<none>";
    }
    static bool run_until(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return quenzo::testing::run_main_loop_until(done, bound);
    }

    // Page "Lnk", whose folder is a link to `outside` (holding "a.png" and
    // "b.txt"), shown in the pane: its view once the icons are laid out.
    gui::FileBrowserIconView& linked_out_page(const quenzo::testing::TempDir& outside) {
        outside.write("a.png", "outside a\n");
        outside.write("b.txt", "outside b\n");
        write_page("Lnk", "Page Lnk\n");
        std::filesystem::create_directory_symlink(outside.path(), dir.path() / "Lnk");
        gui::FileBrowserIconView& view = pane("Lnk").iconview();
        EXPECT_EQ(view.n_rows(), 2u);
        EXPECT_TRUE(run_until([&] { return view.get_bin_window() && view.item_area(1).get_width() > 0; }));
        return view;
    }

    quenzo::testing::PrivateCacheHome cache_home{(dir.path() / "cache").string()};
};

TEST(AttachmentBrowserPlugin, EntryInTheTableOfPlugins) {
    register_builtin_plugins();
    const PluginDescriptor& d = PluginRegistry::builtin().get(ATTACHMENTBROWSER_PLUGIN_KEY);
    EXPECT_EQ(d.config_key, "AttachmentBrowserPlugin");
    EXPECT_EQ(d.info.name, "Attachment Browser");
    EXPECT_EQ(d.info.help, "Plugins:Attachment Browser");
    std::vector<std::pair<std::string, std::string>> keys;
    for (const PreferenceRow& row : d.preferences) keys.emplace_back(row.key, row.default_value.to_string());
    EXPECT_EQ(keys, (std::vector<std::pair<std::string, std::string>>{
                        {"pane", "right_pane"}, {"use_thumbnails", "True"}, {"thumbnail_svg", "False"}}));
}

TEST_F(AttachmentBrowserTest, ShowsTheAttachmentsOfThePageShown) {
    AttachmentBrowserPluginWidget& widget = pane("A");
    EXPECT_EQ(widget.title, "Atta_chments");
    auto& extension = find_extension<AttachmentBrowserWindowExtension>(*window->pageview());
    EXPECT_EQ(&widget.extension(), &extension);
    EXPECT_EQ(&widget.opener(), &extension.navigation);
    EXPECT_EQ(&widget.iconview().opener(), &extension.navigation);
    EXPECT_EQ(widget.iconview().folder()->path(), at("A"));
    EXPECT_EQ(widget.iconview().n_rows(), 2u);
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("2 Atta_chments"));
    EXPECT_EQ(widget.stack().get_visible_child_name(), "iconview");
    EXPECT_EQ(pane_key(widget), "right_pane");

    // A page without attachments: placeholder, 0, no zooming.
    window->open_page(Path("C"));
    run_pending_events();
    EXPECT_EQ(widget.iconview().folder()->path(), at("C"));
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("0 Atta_chments"));
    EXPECT_EQ(widget.stack().get_visible_child_name(), "placeholder");
    EXPECT_FALSE(widget.zoom_in_button().get_sensitive());
    EXPECT_FALSE(widget.zoom_out_button().get_sensitive());

    // A file put there from outside: the folder is made and watched.
    dir.write("C/picture.txt", "p\n");
    ASSERT_TRUE(run_until([&] { return widget.iconview().n_rows() == 1; }));
    run_pending_events();
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("1 Atta_chment"));
    EXPECT_EQ(widget.stack().get_visible_child_name(), "iconview");
    EXPECT_TRUE(widget.zoom_in_button().get_sensitive());

    // The refresh button counts again.
    std::filesystem::remove(at("C/picture.txt"));
    widget.refresh();
    ASSERT_TRUE(listed(widget));
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("0 Atta_chments"));
}

// A new sub-page has no folder, nor has its parent: the file attached
// through Insert > Attachment... shows as soon as it is there, not when the
// toolkit gets round to looking for the missing folders.
TEST_F(AttachmentBrowserTest, AFileAttachedToANewSubPageShowsAtOnce) {
    dir.write("outside/report.txt", "r\n");
    AttachmentBrowserPluginWidget& widget = pane("A");
    window->open_page(Path("New:Sub"));
    run_pending_events();
    ASSERT_FALSE(std::filesystem::exists(dir.path() / "New"));
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("0 Atta_chments"));

    window->pageview()->textview().grab_focus();
    bool attached = false;
    gui::testing::DialogDriver driver({
        [&] {
            auto* dialog = gui::testing::find_shown<gui::AttachFileDialog>();
            ASSERT_NE(dialog, nullptr);
            dialog->set_file(LocalFile(FilePath((dir.path() / "outside/report.txt").string())));
        },
        [&] {
            auto* dialog = gui::testing::find_shown<gui::AttachFileDialog>();
            ASSERT_NE(dialog, nullptr);
            // The chooser takes a file once it has read its folder, as a
            // user's OK would only come after seeing it selected.
            const std::string chosen = (dir.path() / "outside/report.txt").string();
            ASSERT_TRUE(run_until([&] { return dialog->filechooser().get_filenames() == std::vector{chosen}; }));
            dialog->response_ok();
            attached = true;
        },
    });
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    window->uimanager->ensure_update();
    auto* item = dynamic_cast<Gtk::MenuItem*>(window->uimanager->get_widget("/menubar/insert_menu/attach_file"));
    G_GNUC_END_IGNORE_DEPRECATIONS
    ASSERT_NE(item, nullptr);
    item->activate();
    ASSERT_TRUE(attached);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "New/Sub/report.txt"));
    // Reports of the disk take milliseconds; a search for missing folders
    // now and then would take seconds.
    EXPECT_TRUE(run_until([&] { return widget.iconview().n_rows() == 1; }, std::chrono::seconds(2)));
    run_pending_events();
    EXPECT_EQ(widget.info_text(), std::optional<std::string>("1 Atta_chment"));
    EXPECT_EQ(widget.stack().get_visible_child_name(), "iconview");
}

TEST_F(AttachmentBrowserTest, ZoomStepsStopAtTheLimitsAndTheSizeIsKept) {
    AttachmentBrowserPluginWidget& widget = pane("A");
    EXPECT_EQ(widget.iconview().icon_size(), DEFAULT_ICON_ZOOM);
    struct Step {
        bool zoom_in;
        int size;
        bool in_sensitive, out_sensitive;
    } steps[] = {
        {true, 128, true, true}, {true, 256, false, true}, {true, 256, false, true},
        {false, 128, true, true}, {false, 64, true, true}, {false, 32, true, true},
        {false, 16, true, false}, {false, 16, true, false},
    };
    auto& uistate = *find_extension<AttachmentBrowserWindowExtension>(*window->pageview()).uistate;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.size);
        step.zoom_in ? widget.zoom_in() : widget.zoom_out();
        EXPECT_EQ(widget.iconview().icon_size(), step.size);
        EXPECT_EQ(widget.zoom_in_button().get_sensitive(), step.in_sensitive);
        EXPECT_EQ(widget.zoom_out_button().get_sensitive(), step.out_sensitive);
        EXPECT_EQ(uistate.get("icon_size", Value()).as_int(), step.size);
    }
    // A new window of the notebook starts at the kept size.
    widget.zoom_in();
    window.reset();
    AttachmentBrowserPluginWidget& again = pane("A");
    EXPECT_EQ(again.iconview().icon_size(), 32);
}

TEST_F(AttachmentBrowserTest, ButtonsFollowThePaneAndPreferencesApplyAtOnce) {
    AttachmentBrowserPluginWidget& widget = pane("A");
    std::vector<Gtk::Widget*> buttons = widget.buttonbox().get_children();
    ASSERT_EQ(buttons.size(), 4u);
    EXPECT_EQ(buttons[2], &widget.zoom_in_button());
    EXPECT_EQ(buttons[3], &widget.zoom_out_button());

    // Under the icons (left or right pane): no close button embedded.
    Gtk::Button close;
    widget.set_orientation(Gtk::ORIENTATION_VERTICAL);
    EXPECT_EQ(widget.buttonbox().get_orientation(), Gtk::ORIENTATION_HORIZONTAL);
    EXPECT_FALSE(widget.set_embeded_closebutton(&close));
    // Beside them (top or bottom pane): the close button heads the column.
    widget.set_orientation(Gtk::ORIENTATION_HORIZONTAL);
    EXPECT_EQ(widget.buttonbox().get_orientation(), Gtk::ORIENTATION_VERTICAL);
    EXPECT_TRUE(widget.set_embeded_closebutton(&close));
    EXPECT_EQ(widget.buttonbox().get_children().front(), &close);
    EXPECT_TRUE(widget.set_embeded_closebutton(nullptr));
    EXPECT_EQ(widget.buttonbox().get_children().size(), 4u);

    preferences().set("pane", Value("bottom_pane"));
    run_pending_events();
    EXPECT_EQ(pane_key(widget), "bottom_pane");
    preferences().set("use_thumbnails", Value(false));
    EXPECT_FALSE(widget.iconview().use_thumbnails());
    preferences().set("thumbnail_svg", Value(true));
    EXPECT_TRUE(widget.iconview().thumbnail_svg());
    EXPECT_EQ(widget.iconview().n_rows(), 2u);
    preferences().set("pane", Value("right_pane"));
    preferences().set("use_thumbnails", Value(true));
    preferences().set("thumbnail_svg", Value(false));
}

TEST_F(AttachmentBrowserTest, PageWindowsHaveATabOfTheirOwn) {
    AttachmentBrowserPluginWidget& main_widget = pane("A");
    main_widget.extension().navigation.open_page(Path("C"), std::nullopt, true);
    run_pending_events();
    auto windows = gui::PageWindow::page_windows();
    ASSERT_EQ(windows.size(), 1u);
    auto& widget = find_extension<AttachmentBrowserWindowExtension>(*windows.front()->pageview()).widget();
    EXPECT_NE(&widget, &main_widget);
    EXPECT_EQ(widget.iconview().folder()->path(), at("C"));
    EXPECT_EQ(main_widget.iconview().folder()->path(), at("A"));
}

TEST_F(AttachmentBrowserTest, DisablingThePluginStopsTheViewAndRemovesTheTab) {
    AttachmentBrowserPluginWidget& widget = pane("A");
    ASSERT_NE(widget.get_parent(), nullptr);
    gui::FileBrowserIconView* view = &widget.iconview();
    EXPECT_EQ(view->n_rows(), 2u);
    PluginManager().remove_plugin(ATTACHMENTBROWSER_PLUGIN_KEY);
    run_pending_events();
    EXPECT_THROW(find_extension<AttachmentBrowserWindowExtension>(*window->pageview()), std::exception);
}

// The shown menu whose items include `label`, or null.
Gtk::MenuItem* shown_menu_item(const std::string& label) {
    for (Gtk::Window* toplevel : Gtk::Window::list_toplevels()) {
        auto* menu = dynamic_cast<Gtk::Menu*>(toplevel->get_child());
        if (!menu || !toplevel->get_visible()) continue;
        for (Gtk::Widget* child : menu->get_children())
            if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == label) return item;
    }
    return nullptr;
}

// Clicks the item of the menu that shows, as the pointer does: the menu
// closes, then the item's action runs.
void click_menu_item(const std::string& label) {
    Gtk::MenuItem* item = nullptr;
    quenzo::testing::run_main_loop_until([&] { return (item = shown_menu_item(label)) != nullptr; },
                                         std::chrono::seconds(10));
    ASSERT_NE(item, nullptr) << "no menu shows " << label;
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(item->get_parent()->gobj()), GTK_WIDGET(item->gobj()), TRUE);
}

// The second button on a file's icon, then an item of its menu.
void click_context_menu_item(gui::FileBrowserIconView& view, std::size_t index, const std::string& label) {
    const Gdk::Rectangle area = view.item_area(index);
    gui::send_pointer(view, GDK_BUTTON_PRESS, area.get_x() + area.get_width() / 2.0,
                      area.get_y() + area.get_height() / 2.0, 3);
    click_menu_item(label);
}

// The message of the error dialog on top, once the toolkit has placed it
// (within the screen); the dialog is then closed.
std::string close_error_dialog() {
    auto* error = gui::testing::find_shown<gui::ErrorDialog>();
    if (!error) {
        ADD_FAILURE() << "no error dialog";
        return {};
    }
    EXPECT_TRUE(quenzo::testing::run_main_loop_until(
        [&] { return error->get_mapped() && error->get_allocated_height() > 1; }, std::chrono::seconds(10)))
        << "the error dialog was not placed";
    int x = 0, y = 0;
    error->get_window()->get_origin(x, y);
    Gdk::Rectangle screen;
    Gdk::Display::get_default()->get_monitor_at_window(error->get_window())->get_geometry(screen);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + error->get_window()->get_width(), screen.get_width());
    EXPECT_LE(y + error->get_window()->get_height(), screen.get_height());
    const std::string message = error->property_text().get_value();
    error->response(Gtk::RESPONSE_CLOSE);
    return message;
}

// A received notebook whose page folder "Lnk" is a link to a folder outside
// it: what the user does in the attachment browser on that page is refused
// with the message in a dialog, and the files outside stay as they were.
TEST_F(AttachmentBrowserTest, APageFolderLinkedOutsideTakesNoChangeAndSaysSo) {
    const quenzo::testing::TempDir outside, downloads;
    downloads.write("x.txt", "dropped\n");
    const std::string dropped = LocalFile((downloads.path() / "x.txt").string()).uri();

    const testing::ErrorDialogsShown reported;
    gui::FileBrowserIconView& view = linked_out_page(outside);
    const auto outside_before = outside.tree();
    const auto downloads_before = downloads.tree();
    const auto from_context_menu = [&view](std::size_t index, const std::string& label) {
        return [&view, index, label] { click_context_menu_item(view, index, label); };
    };
    // A drop that asks: the item of the menu offered.
    const auto from_drop_menu = [&view, dropped](const std::string& label) {
        return [&view, dropped, label] {
            for (Gtk::Widget* child : view.drop_menu({dropped}).get_children())
                if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == label)
                    return item->activate();
            ADD_FAILURE() << "no menu item " << label;
        };
    };
    struct Case {
        const char* what;
        std::string refused;  // the path the message names
        std::function<void()> action;
    } cases[] = {
        {"rename", at("Lnk/a.png"), from_context_menu(0, "_Rename...")},
        {"delete", at("Lnk/b.txt"), from_context_menu(1, "_Delete...")},
        {"drop as copy", at("Lnk/x.txt"), [&] { view.drop_uris({dropped}, Gdk::ACTION_COPY); }},
        {"drop as move", at("Lnk/x.txt"), [&] { view.drop_uris({dropped}, Gdk::ACTION_MOVE); }},
        {"drop, asked: copy here", at("Lnk/x.txt"), from_drop_menu("_Copy Here")},
        {"drop, asked: move here", at("Lnk/x.txt"), from_drop_menu("_Move Here")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        // Were the action not refused at once, its own dialog would show
        // instead: it is answered as the user would, and no refusal comes.
        gui::testing::DialogDriver driver({[&] {
            if (auto* rename = gui::testing::find_shown<gui::FileRenameDialog>()) {
                rename->entry().set_text("renamed.png");
                rename->response_ok();
            } else if (auto* question = gui::testing::find_shown<gui::QuestionDialog>()) {
                question->answer_yes();
            } else {
                message = close_error_dialog();
            }
        }});
        c.action();
        ASSERT_TRUE(run_until([&] { return driver.done() && !gui::testing::find_shown<Gtk::Dialog>(); }));
        EXPECT_EQ(message, "Can not write outside the notebook: " + c.refused);
        EXPECT_EQ(outside.tree(), outside_before);
        EXPECT_EQ(downloads.tree(), downloads_before);
        ASSERT_TRUE(run_until([&] { return !view.listing(); }));
        EXPECT_EQ(view.n_rows(), 2u);
    }
}

// Where a dialog shows against the window it belongs to: the distance of
// its middle from the window's middle, once the toolkit has placed it.
struct Placement {
    Gtk::Window* parent = nullptr;
    int off_x = 0;
    int off_y = 0;
};

Placement placement(Gtk::Window& dialog) {
    quenzo::testing::run_main_loop_until(
        [&] { return dialog.get_mapped() && dialog.get_allocated_height() > 1; }, std::chrono::seconds(10));
    Placement placed{dialog.get_transient_for()};
    if (!placed.parent || !placed.parent->get_window() || !dialog.get_window()) return placed;
    int px = 0, py = 0, dx = 0, dy = 0;
    placed.parent->get_window()->get_origin(px, py);
    dialog.get_window()->get_origin(dx, dy);
    placed.off_x = (dx + dialog.get_window()->get_width() / 2) - (px + placed.parent->get_window()->get_width() / 2);
    placed.off_y = (dy + dialog.get_window()->get_height() / 2) - (py + placed.parent->get_window()->get_height() / 2);
    return placed;
}

// A file action refused from the file's popup menu, or from the menu a
// drop offers: the menu is gone when the error shows, and the error shows
// over the main window, in its middle.
TEST_F(AttachmentBrowserTest, ARefusalFromAPopupMenuShowsInTheMiddleOfTheWindow) {
    const quenzo::testing::TempDir outside, downloads;
    downloads.write("x.txt", "dropped\n");
    const std::string dropped = LocalFile((downloads.path() / "x.txt").string()).uri();

    const testing::ErrorDialogsShown reported;
    gui::FileBrowserIconView& view = linked_out_page(outside);
    struct Case {
        const char* what;
        std::function<void()> action;
    } cases[] = {
        {"rename", [&] { click_context_menu_item(view, 0, "_Rename..."); }},
        {"delete", [&] { click_context_menu_item(view, 1, "_Delete..."); }},
        {"drop, asked: move here",
         [&] {
             for (Gtk::Widget* child : view.drop_menu({dropped}).get_children())
                 if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == "_Move Here")
                     return item->activate();
             ADD_FAILURE() << "no menu item _Move Here";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Placement placed;
        std::string message;
        gui::testing::DialogDriver driver({[&] {
            auto* error = gui::testing::find_shown<gui::ErrorDialog>();
            if (!error) {
                ADD_FAILURE() << "no error dialog";
                if (auto* other = gui::testing::find_shown<Gtk::Dialog>()) other->response(Gtk::RESPONSE_CANCEL);
                return;
            }
            placed = placement(*error);
            message = error->property_text().get_value();
            error->response(Gtk::RESPONSE_CLOSE);
        }});
        c.action();
        ASSERT_TRUE(run_until([&] { return driver.done() && !gui::testing::find_shown<Gtk::Dialog>(); }));
        EXPECT_EQ(message.rfind("Can not write outside the notebook: ", 0), 0u) << message;
        EXPECT_EQ(placed.parent, window.get());
        EXPECT_LE(std::abs(placed.off_x), 2);
        EXPECT_LE(std::abs(placed.off_y), 2);
    }
}

}  // namespace
}  // namespace quenzo
