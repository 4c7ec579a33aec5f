// The tray icon: its menu, the two variants and switching between them,
// the left click of the status icon, and the main windows that hide on
// close while the plugin is enabled.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/dialog_driver.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/uiactions.h"
#include "notebook/info.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "plugins/quicknote/gui/quicknotedialog.h"
#include "plugins/trayicon/gui/trayicon_gui.h"
#include "plugins/trayicon/trayicon.h"

namespace quenzo {
namespace {

using gui::AppIndicatorTrayIcon;
using gui::StatusIconTrayIcon;
using gui::TrayIconBase;
using quenzo::testing::run_pending_events;

// The label of each item ("-" for a separator, "(off)" after insensitive).
std::vector<std::string> labels(Gtk::Menu& menu) {
    std::vector<std::string> out;
    for (Gtk::Widget* child : menu.get_children()) {
        // Asked first, because a separator is a menu item too and would pass the cast below with
        // an empty label.
        if (dynamic_cast<Gtk::SeparatorMenuItem*>(child)) {
            out.push_back("-");
            continue;
        }
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        out.push_back(std::string(item->get_label()) + (item->get_sensitive() ? "" : " (off)"));
    }
    return out;
}

// Compares the raw label, with mnemonic underscore and indent, so a notebook is found as "  Zeta"
// and not as "Zeta". A label that is not there throws, which fails the test. The reference points
// into the menu and is good for as long as the menu lives.
Gtk::MenuItem& item(Gtk::Menu& menu, const std::string& label) {
    for (Gtk::Widget* child : menu.get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == label) return *item;
    throw std::out_of_range(label);
}

// Puts two notebooks in the notebook list and replaces the opening of a notebook by a note of its
// URI in `opened`, so a click in a menu can be checked without starting another window. Most tests
// make an icon directly; the one for the plugin loads it after the window.
class TrayIconTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        TrayIconBase::set_notebook_opener([this](const std::string& uri) { opened.push_back(uri); });
        // Added against the order of the alphabet, so a menu that lists Alpha_notes first must
        // have sorted them.
        add_notebook("Zeta", "zeta");
        add_notebook("Alpha_notes", "alpha");
    }
    void TearDown() override {
        // Asked first, since the plugin is loaded by one test, which also removes it again. The
        // global icon is destroyed separately because set_global_trayicon() makes one without the
        // plugin.
        if (PluginManager().contains(TRAYICON_PLUGIN_KEY)) PluginManager().remove_plugin(TRAYICON_PLUGIN_KEY);
        gui::destroy_global_trayicon();
        // The opener captured `this`, so it is cleared before the fixture object goes.
        TrayIconBase::set_notebook_opener({});
        // The list file would otherwise hand this test's notebooks to the next one, and the menu
        // sizes counted there would be wrong.
        get_notebook_list().file()->remove();
        run_pending_events();
        MainWindowFixture::TearDown();
    }

    // Makes a folder beside the test's own notebook and enters it in the list. The list is read
    // anew, extended and written back, so a menu built afterwards can find the entry. The default
    // is set after the append and before the write.
    void add_notebook(const std::string& name, const std::string& folder, bool as_default = false) {
        dir.write("../" + folder + "/notebook.quenzo", "[Notebook]\nname=" + name + "\n");
        NotebookInfoList list = get_notebook_list();
        const std::string uri = "file://" + (dir.path().parent_path() / folder).string();
        list.append(std::make_shared<NotebookInfo>(uri, name));
        if (as_default) list.set_default(uri);
        list.write();
    }
    // Built the same way as in add_notebook(), so it can be compared with `opened` as plain text.
    std::string uri_of(const std::string& folder) const {
        return "file://" + (dir.path().parent_path() / folder).string();
    }
    static ConfigDict& preferences() { return PluginManager()[TRAYICON_PLUGIN_KEY].preferences(); }

    std::vector<std::string> opened;
};

TEST_F(TrayIconTest, MenuOffersQuickNoteTheNotebooksByNameOtherAndQuit) {
    StatusIconTrayIcon icon;
    std::unique_ptr<Gtk::Menu> menu = icon.get_trayicon_menu();
    EXPECT_EQ(labels(*menu), (std::vector<std::string>{"_Quick Note...", "-", "Notebooks (off)", "  Alpha_notes",
                                                       "  Zeta", "  _Other...", "-", "_Quit"}));
    item(*menu, "  Zeta").activate();
    EXPECT_EQ(opened, std::vector<std::string>{uri_of("zeta")});

    // A quick note starts without a parent and from the last notebook.
    item(*menu, "_Quick Note...").activate();
    run_pending_events();
    auto* dialog = gui::testing::find_shown<gui::QuickNoteDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->get_transient_for());
    dialog->response(Gtk::RESPONSE_CANCEL);
    run_pending_events();
}

TEST_F(TrayIconTest, LeftClickOpensTheDefaultNotebookElseListsTheNotebooks) {
    StatusIconTrayIcon icon;
    // No default notebook is set yet, so the click pops up a menu with the notebooks alone,
    // without the other commands.
    icon.on_activate();
    ASSERT_TRUE(icon.menu());
    EXPECT_EQ(labels(*icon.menu()), (std::vector<std::string>{"Notebooks (off)", "  Alpha_notes", "  Zeta"}));
    EXPECT_TRUE(opened.empty());
    icon.menu()->popdown();

    add_notebook("Beta", "beta", true);
    icon.on_activate();
    // One entry in total: the first click opened nothing, and the second went straight to the
    // default.
    EXPECT_EQ(opened, std::vector<std::string>{uri_of("beta")});
}

TEST_F(TrayIconTest, OneIconPerProcessOfTheWantedVariant) {
    TrayIconBase* classic = gui::set_global_trayicon(true);
    ASSERT_TRUE(classic);
    EXPECT_TRUE(dynamic_cast<StatusIconTrayIcon*>(classic));
    // Null tells that nothing new was made, because the icon in place is already of the wanted
    // variant.
    EXPECT_FALSE(gui::set_global_trayicon(true));
    int destroyed = 0;
    classic->signal_destroy().connect([&destroyed] { ++destroyed; });

    TrayIconBase* modern = gui::set_global_trayicon(false);
    if (!gui::appindicator_available()) {
        // Without the library the status icon serves whatever is asked.
        EXPECT_FALSE(modern);
        return;
    }
    ASSERT_TRUE(modern);
    // The old icon is destroyed once when the other variant takes its place, so two icons never
    // stand side by side here.
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(dynamic_cast<AppIndicatorTrayIcon*>(modern));
    EXPECT_EQ(gui::global_trayicon(), modern);

    // The indicator's menu is made with the icon: a notebook added later
    // shows once the icon is made again.
    ASSERT_TRUE(AppIndicatorTrayIcon::menu());
    // Eight entries: quick note, separator, heading, two notebooks, "Other", separator and quit.
    // Gamma makes it nine, but not before the rebuild.
    EXPECT_EQ(labels(*AppIndicatorTrayIcon::menu()).size(), 8u);
    add_notebook("Gamma", "gamma");
    EXPECT_EQ(labels(*AppIndicatorTrayIcon::menu()).size(), 8u);
    static_cast<AppIndicatorTrayIcon*>(modern)->on_notebook_list_changed();
    EXPECT_EQ(labels(*AppIndicatorTrayIcon::menu()).size(), 9u);
}

TEST_F(TrayIconTest, EnabledPluginMakesWindowsHideOnCloseAndDisablingUndoesIt) {
    make_window(Path("Home"));
    PluginManager().load_plugin(TRAYICON_PLUGIN_KEY);
    run_pending_events();
    EXPECT_TRUE(window->hideonclose);
    ASSERT_TRUE(gui::global_trayicon());

    get_action(*window, "close").call();
    run_pending_events();
    EXPECT_FALSE(window->get_visible());
    window->show();

    // The variant follows the preference at once.
    preferences().set("classic", Value(true));
    // No events are run between the change and this check, so the switch has to happen inside
    // set().
    EXPECT_TRUE(dynamic_cast<StatusIconTrayIcon*>(gui::global_trayicon()));
    preferences().set("classic", Value(false));
    // Without the indicator library the status icon stays, so the expected answer is the library's
    // presence and not simply true.
    EXPECT_EQ(dynamic_cast<AppIndicatorTrayIcon*>(gui::global_trayicon()) != nullptr, gui::appindicator_available());

    PluginManager().remove_plugin(TRAYICON_PLUGIN_KEY);
    EXPECT_FALSE(window->hideonclose);
    EXPECT_FALSE(gui::global_trayicon());
}

TEST_F(TrayIconTest, QuitFromTheMenuSavesThePagesFirst) {
    make_window(Path("Home"));
    StatusIconTrayIcon icon;

    // The window hidden behind the icon, and one still shown, both typed in.
    window->pageview()->textbuffer()->insert_at_cursor("typed ");
    // The text has to be unsaved, otherwise the quit below would have nothing to write.
    ASSERT_TRUE(window->page()->modified());
    window->uiactions().open_new_window(Path("A"), std::nullopt);
    gui::PageWindow& page_window = *gui::PageWindow::page_windows().front();
    page_window.pageview()->textbuffer()->insert_at_cursor("more ");
    // Set by hand, because the plugin that would do it is not loaded in this test.
    window->hideonclose = true;
    get_action(*window, "close").call();
    window->pageview()->textbuffer()->insert_at_cursor("after ");

    // A page that cannot be written keeps the program.
    std::filesystem::remove(at("Home.txt"));
    // A folder under the page's file name makes the write fail, whatever rights the user has.
    std::filesystem::create_directories(at("Home.txt"));
    auto dismiss_error = [] {
        auto* dialog = gui::testing::find_shown<Gtk::Dialog>();
        ASSERT_NE(dialog, nullptr);
        dialog->response(Gtk::RESPONSE_CANCEL);
    };
    {
        // Lives in a scope of its own, so the second quit, which should show no error, runs
        // without it.
        gui::testing::DialogDriver driver({dismiss_error});
        // The menu is a temporary that lives until the end of the statement, long enough for the
        // activation to finish.
        item(*icon.get_trayicon_menu(), "_Quit").activate();
    }
    EXPECT_TRUE(window->page()->modified());

    // Removes the empty folder, so the same quit can now write the page.
    std::filesystem::remove(at("Home.txt"));
    item(*icon.get_trayicon_menu(), "_Quit").activate();
    EXPECT_FALSE(window->page()->modified());
    EXPECT_FALSE(page_window.page()->modified());
    // "typed " went in before the window was hidden and "after " behind it at the cursor, so
    // finding both before "Home" shows that text from a hidden window is saved too.
    EXPECT_NE(read("Home.txt").find("typed after Home"), std::string::npos) << read("Home.txt");
    EXPECT_NE(read("A.txt").find("more Page A"), std::string::npos) << read("A.txt");
}

}  // namespace
}  // namespace quenzo
