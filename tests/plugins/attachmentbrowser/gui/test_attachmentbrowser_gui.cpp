// The attachment browser's tab in a main window: the plugin's entry, the
// tab following the page shown, its count and placeholder, zooming with the
// size kept in the notebook state, the buttons' layout in each pane, and
// the preferences taking effect at once.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/dialog_driver.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagewindow.h"
#include "gui/pageview/attachfiledialog.h"
#include "gui/sidepane.h"
#include "notebook/notebook.h"
#include "plugins/attachmentbrowser/attachmentbrowser.h"
#include "plugins/attachmentbrowser/cache_home.h"
#include "plugins/attachmentbrowser/gui/attachmentbrowser_gui.h"
#include "plugins/builtin/builtin.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"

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
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            run_pending_events();
            if (!done()) g_usleep(5000);
        }
        return done();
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

}  // namespace
}  // namespace quenzo
