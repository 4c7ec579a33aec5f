// The command palette in a main window: crawling menubars into paths with
// key bindings, the dialog's entry, OK button and remembered choice, and
// running the chosen menu item.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "plugins/commandpalette/gui/commandpalette_gui.h"
#include "plugins/key_events.h"
#include "pluginframework/manager.h"

namespace quenzo {
namespace {

using quenzo::testing::run_pending_events;

// Flattens menus into path entries and drives the palette dialog and its main window extension
// through them. A crawler turns a menubar into an ordered map from path to command, a store is
// built from such a map, and the dialog hands back the activation of the chosen row for the caller
// to run. The dialog tests call its handlers directly instead of waiting for a user, while the
// extension tests replace the dialog with a function. The last chosen path outlives the dialog it
// was chosen in, so the dialogs made within one test depend on their order.
std::string path_of(std::initializer_list<const char*> labels) {
    std::string path;
    // The separator goes in front of a label only when the path already holds text, so {"File",
    // "Open"} gives File, the separator and Open, with none at either end.
    for (const char* label : labels) path += (path.empty() ? "" : MENU_PATH_SEPARATOR) + std::string(label);
    return path;
}

// Gives each test a main window on page A with the palette loaded; page A lets a later jump to
// Home or C show up in shown().
class CommandPaletteGuiTest : public quenzo::testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
        make_window(Path("A"));
        PluginManager().load_plugin(COMMANDPALETTE_PLUGIN_KEY);
        run_pending_events();
    }
    void TearDown() override {
        // The plugin goes before the base class takes its part down, the reverse of SetUp. The
        // check skips the removal when the plugin is no longer loaded.
        if (PluginManager().contains(COMMANDPALETTE_PLUGIN_KEY)) PluginManager().remove_plugin(COMMANDPALETTE_PLUGIN_KEY);
        MainWindowFixture::TearDown();
    }
    CommandPaletteMainWindowExtension& extension() {
        return find_extension<CommandPaletteMainWindowExtension>(*window);
    }
    ConfigDict& preferences() { return PluginManager()[COMMANDPALETTE_PLUGIN_KEY].preferences(); }

    // A store of three commands that count their runs.
    Glib::RefPtr<Gtk::ListStore> counting_store() {
        LastDefinedOrderedDict<std::string, MenuCommand> commands;
        // The three commands cover the three forms of a key label: a bound key, nullopt for an
        // item without an accel path, and an empty string for an accel path with no key. Their
        // order matters too, since a test below steps to the second row to reach Find Next.
        commands.set(path_of({"File", "Open"}), {[this] { runs.push_back("open"); }, "Ctrl+O"});
        commands.set(path_of({"Edit", "Find Next"}), {[this] { runs.push_back("next"); }, std::nullopt});
        commands.set(path_of({"Tools", "Sort"}), {[this] { runs.push_back("sort"); }, ""});
        return QuenzoCommandPaletteDialog::make_store(commands);
    }
    // Filled by the activations, so it shows both which command ran and how many times.
    std::vector<std::string> runs;
};

TEST_F(CommandPaletteGuiTest, CrawlsLeafItemsWithTheirKeyBindings) {
    Gtk::AccelMap::add_entry("<Actions>/CrawlTest/open", GDK_KEY_o, Gdk::CONTROL_MASK);
    // A key of 0 registers the path without a binding. The crawler has to tell this apart from an
    // item that has no accel path.
    Gtk::AccelMap::add_entry("<Actions>/CrawlTest/unbound", 0, Gdk::ModifierType(0));
    Gtk::MenuBar bar;
    std::vector<std::string> activated;
    // The second argument of MenuItem turns on mnemonics, so "_Open" shows as Open and the
    // underscore must not reach the path. The managed item belongs to the shell it is appended to.
    auto item = [&](Gtk::MenuShell& shell, const char* label, const char* accel_path = nullptr) {
        auto* menu_item = Gtk::make_managed<Gtk::MenuItem>(label, true);
        if (accel_path) menu_item->set_accel_path(accel_path);
        menu_item->signal_activate().connect([&activated, label] { activated.push_back(label); });
        shell.append(*menu_item);
        return menu_item;
    };
    auto submenu = [&](Gtk::MenuShell& shell, const char* label) {
        auto* menu = Gtk::make_managed<Gtk::Menu>();
        item(shell, label)->set_submenu(*menu);
        return menu;
    };
    Gtk::Menu* file = submenu(bar, "_File");
    item(*file, "_Open", "<Actions>/CrawlTest/open");
    // A separator carries no label and must give no row.
    file->append(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
    Gtk::Menu* recent = submenu(*file, "_Recent");
    item(*recent, "Deep_er", "<Actions>/CrawlTest/unbound");
    item(*file, "Same");
    // The two items differ in their key label: nullopt for the first, an empty string for this
    // one. The empty string in the expected row therefore shows which of them was kept.
    item(*file, "Same", "<Actions>/CrawlTest/unbound");  // the later one wins
    item(*file, "");     // no label, left out
    submenu(bar, "");     // no label, left out with all below
    Gtk::Menu* help = submenu(bar, "_Help");
    item(*help, "_About");
    bar.show_all();

    auto commands = QuenzoMenuBarCrawler().run(bar);
    std::vector<std::pair<std::string, std::optional<std::string>>> rows;
    for (const auto& [path, command] : commands) rows.emplace_back(path, command.accel_label);
    // GTK is asked for the label because it translates the names of modifiers; a fixed "Ctrl+O"
    // would fail in other languages.
    const std::string ctrl_o = Gtk::AccelGroup::get_label(GDK_KEY_o, Gdk::CONTROL_MASK).raw();
    // Rows come in menu order with a submenu's items in the place of the submenu, so Deeper stands
    // before Same. File and Recent themselves give no rows.
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::optional<std::string>>>{
                        {path_of({"File", "Open"}), ctrl_o},
                        {path_of({"File", "Recent", "Deeper"}), ""},
                        {path_of({"File", "Same"}), ""},
                        {path_of({"Help", "About"}), std::nullopt},
                    }));
    int count = 0;
    for (auto& [path, command] : commands) {
        if (path == path_of({"File", "Same"})) command.activate();
        ++count;
    }
    EXPECT_EQ(count, 4);
    // Both items would record the same text, so this shows that one activation ran one handler.
    EXPECT_EQ(activated, (std::vector<std::string>{"Same"}));
}

TEST_F(CommandPaletteGuiTest, CrawlsTheMainWindowMenubar) {
    // The cast to a reference throws std::bad_cast if the menubar is no menu shell, which fails
    // the test instead of crawling nothing.
    auto commands = QuenzoMenuBarCrawler().run(dynamic_cast<Gtk::MenuShell&>(*window->menubar));
    const std::string home = path_of({"Go", "Home"});
    bool found = false;
    for (const auto& [path, command] : commands)
        if (path == home) {
            found = true;
            EXPECT_EQ(command.accel_label, Gtk::AccelGroup::get_label(GDK_KEY_Home, Gdk::MOD1_MASK).raw());
        }
    EXPECT_TRUE(found);
}

TEST_F(CommandPaletteGuiTest, OkOnlyForAKnownPathAndTheLastChoiceComesBack) {
    {
        QuenzoCommandPaletteDialog dialog(*window, counting_store());
        EXPECT_EQ(dialog.get_title(), "Command Palette");
        EXPECT_EQ(dialog.entry().get_text(), "");
        EXPECT_FALSE(dialog.ok_sensitive());
        dialog.entry().set_text("find");
        // Called by hand so that the state of the OK button is settled before the next check,
        // whenever GTK would send the signal.
        dialog.on_search_changed();
        EXPECT_FALSE(dialog.ok_sensitive());

        LogCapture capture;
        dialog.response_ok();  // Enter on a partial text
        EXPECT_TRUE(capture.contains("QuenzoCommandPalettePlugin: Aborting, invalid entry selected: find"));
        // An unknown text leaves the dialog open and without an action, so the user can go on
        // typing.
        EXPECT_FALSE(dialog.action);
        EXPECT_FALSE(dialog.destroyed());

        dialog.entry().set_text(path_of({"Edit", "Find Next"}));
        dialog.on_search_changed();
        EXPECT_TRUE(dialog.ok_sensitive());
        dialog.response_ok();
        ASSERT_TRUE(dialog.action);
        // Confirming only stores the activation. Had response_ok run it as well, runs would hold
        // "next" twice.
        dialog.action();
        EXPECT_EQ(runs, (std::vector<std::string>{"next"}));
    }
    {
        QuenzoCommandPaletteDialog dialog(*window, counting_store());
        EXPECT_EQ(dialog.entry().get_text(), path_of({"Edit", "Find Next"}));
        EXPECT_TRUE(dialog.ok_sensitive());
    }
    // The remembered item is gone (its plugin was disabled).
    LastDefinedOrderedDict<std::string, MenuCommand> fewer;
    // This store lacks Find Next, the path remembered from the first dialog, so the entry must
    // start empty instead of showing a path that cannot run.
    fewer.set(path_of({"File", "Open"}), {[] {}, ""});
    QuenzoCommandPaletteDialog dialog(*window, QuenzoCommandPaletteDialog::make_store(fewer));
    EXPECT_EQ(dialog.entry().get_text(), "");
    EXPECT_FALSE(dialog.ok_sensitive());
}

TEST_F(CommandPaletteGuiTest, CompletionChoiceConfirmsAndEscapeChoosesNothing) {
    {
        QuenzoCommandPaletteDialog dialog(*window, counting_store());
        auto store = Glib::RefPtr<Gtk::ListStore>::cast_dynamic(dialog.completion()->get_model());
        auto row = store->children().begin();
        ++row;
        LogCapture capture;
        // Picking a row in the popup fills the entry and sets the action in one step, with no
        // separate OK.
        EXPECT_TRUE(dialog.on_match_selected(row));
        EXPECT_EQ(dialog.entry().get_text(), path_of({"Edit", "Find Next"}));
        EXPECT_TRUE(capture.contains("Match selected from popup menu: " + path_of({"Edit", "Find Next"})));
        EXPECT_TRUE(dialog.action);
    }
    QuenzoCommandPaletteDialog dialog(*window, counting_store());
    dialog.entry().set_text("open");
    // The events start zeroed and carry just a key value, as the handler is called directly and no
    // window is involved.
    GdkEventKey up{};
    up.keyval = GDK_KEY_Up;
    EXPECT_TRUE(dialog.on_entry_key_press(&up));
    EXPECT_EQ(dialog.entry().get_text(), "open");
    GdkEventKey escape{};
    escape.keyval = GDK_KEY_Escape;
    EXPECT_TRUE(dialog.on_entry_key_press(&escape));
    EXPECT_FALSE(dialog.action);
    GdkEventKey letter{};
    letter.keyval = GDK_KEY_a;
    // False passes the key on, so ordinary typing still reaches the entry.
    EXPECT_FALSE(dialog.on_entry_key_press(&letter));
}

TEST_F(CommandPaletteGuiTest, TheKeyBindingRunsTheChosenMenuItem) {
    std::vector<std::string> offered;
    // Stands in for the modal dialog: it notes the offered paths and returns the activation of the
    // row that matches "go home". The extension runs what it gets back, which is how the window
    // reaches Home.
    extension().run_dialog = [&](gui::MainWindow&, const Glib::RefPtr<Gtk::ListStore>& store, ConfigDict&) {
        MenuActivation chosen;
        for (const auto& row : store->children()) {
            const std::string path = Glib::ustring(row[QuenzoCommandPaletteDialog::columns().path]).raw();
            offered.push_back(path);
            if (command_palette_matches("go home", utf8_lower(path))) chosen = row[QuenzoCommandPaletteDialog::columns().activation];
        }
        return chosen;
    };
    ASSERT_EQ(shown(), "A");
    extension().do_show_command_palette_dialog();
    run_pending_events();
    EXPECT_EQ(shown(), "Home");
    EXPECT_GT(offered.size(), 20u);

    // Cancelled: nothing runs.
    extension().run_dialog = [](gui::MainWindow&, const Glib::RefPtr<Gtk::ListStore>&, ConfigDict&) {
        return MenuActivation();
    };
    window->open_page(Path("C"));
    extension().do_show_command_palette_dialog();
    EXPECT_EQ(shown(), "C");
}

TEST_F(CommandPaletteGuiTest, KeyBindingWithoutMenuItem) {
    Gtk::AccelKey key;
    ASSERT_TRUE(Gtk::AccelMap::lookup_entry("<Actions>/CommandPaletteMainWindowExtension/do_show_command_palette_dialog",
                                            key));
    EXPECT_EQ(key.get_key(), GDK_KEY_p);
    // The stored key is the lowercase p with Shift among the modifiers, although a real press with
    // Shift delivers the uppercase P that the next test sends.
    EXPECT_EQ(key.get_mod(), Gdk::CONTROL_MASK | Gdk::SHIFT_MASK);
}

TEST_F(CommandPaletteGuiTest, TheKeyOpensThePaletteEvenWhereTheEditorBindsItToo) {
    // The editor's superscript has the same default key; in the main window
    // the palette the user enabled comes first.
    int opened = 0;
    extension().run_dialog = [&](gui::MainWindow&, const Glib::RefPtr<Gtk::ListStore>&, ConfigDict&) {
        ++opened;
        return MenuActivation();
    };
    window->show_all();
    run_pending_events();
    auto& view = window->pageview()->textview();
    // With the focus in the text view the editor could take the key itself, which is the conflict
    // under test.
    view.grab_focus();
    // Looks through the action groups for the toggle. A missing toggle is reported as a failure,
    // because a plain false would look like superscript being off.
    auto superscript = [&] {
        for (const auto& group : window->uimanager->get_action_groups())
            if (auto toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(group->get_action("toggle_format_sup")))
                return toggle->get_active();
        ADD_FAILURE() << "no superscript toggle";
        return false;
    };
    EXPECT_TRUE(quenzo::testing::send_key_press(*window, window->get_window(), GDK_KEY_P,
                                                GDK_CONTROL_MASK | GDK_SHIFT_MASK));
    run_pending_events();
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(superscript());

    // A key binding the user changed is followed.
    change_key_binding("<Actions>/CommandPaletteMainWindowExtension/do_show_command_palette_dialog", GDK_KEY_F8,
                       Gdk::ModifierType(0));
    quenzo::testing::send_key_press(*window, window->get_window(), GDK_KEY_F8);
    run_pending_events();
    EXPECT_EQ(opened, 2);
}

}  // namespace
}  // namespace quenzo
