// The main window as a desktop user with a screen reader, or in another
// language, meets it: the accessible tree that assistive technologies read,
// and the menus and actions through a message catalog.

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <libintl.h>

#include <clocale>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/regex.h"
#include "base/strings.h"
#include "config/basedirs.h"
#include "config/manager.h"
#include "gui/actions.h"
#include "gui/mainwindow/mainwindow_fixture.h"
#include "gui/mainwindow/pagewindow.h"
#include "gui/mainwindow/private_config.h"
#include "gui/mainwindow/uiactions.h"
#include "plugins/builtin_gui/builtin_gui.h"
#include "pluginframework/manager.h"
#include "support/tempdir.h"

namespace quenzo::testing {
namespace {

// What a screen reader would announce: one accessible object.
struct Announced {
    AtkRole role;
    std::string name;
    std::string widget;  // the widget's type and tooltip, to find it
};

std::string describe_widget(AtkObject* object) {
    if (!GTK_IS_ACCESSIBLE(object)) return "(no widget)";
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(object));
    if (!widget) return "(gone)";
    std::string text = G_OBJECT_TYPE_NAME(widget);
    GCharPtr tooltip(gtk_widget_get_tooltip_text(widget));
    if (tooltip) text += " \"" + std::string(tooltip.get()) + "\"";
    if (GTK_IS_BIN(widget) && GTK_IS_IMAGE(gtk_bin_get_child(GTK_BIN(widget)))) {
        const char* icon = nullptr;
        gtk_image_get_icon_name(GTK_IMAGE(gtk_bin_get_child(GTK_BIN(widget))), &icon, nullptr);
        if (icon) text += std::string(" showing ") + icon;
    }
    if (const char* name = gtk_widget_get_name(widget); name && !g_str_has_prefix(name, "gtkmm__"))
        text += std::string(" named ") + name;
    for (GtkWidget* parent = gtk_widget_get_parent(widget); parent; parent = gtk_widget_get_parent(parent))
        text += std::string(" in ") + G_OBJECT_TYPE_NAME(parent);
    return text;
}

// The accessible tree below `object`, depth first. The cells of lists and
// trees are their rows' business, not buttons of the window.
void walk(AtkObject* object, std::vector<Announced>& out) {
    const AtkRole role = atk_object_get_role(object);
    const char* name = atk_object_get_name(object);
    out.push_back({role, name ? name : "", describe_widget(object)});
    if (role == ATK_ROLE_TREE_TABLE || role == ATK_ROLE_TABLE || role == ATK_ROLE_LAYERED_PANE) return;
    const int n = atk_object_get_n_accessible_children(object);
    for (int i = 0; i < n; ++i) {
        AtkObject* child = atk_object_ref_accessible_child(object, i);
        if (!child) continue;
        walk(child, out);
        g_object_unref(child);
    }
}

bool is_button(AtkRole role) {
    return role == ATK_ROLE_PUSH_BUTTON || role == ATK_ROLE_TOGGLE_BUTTON || role == ATK_ROLE_RADIO_BUTTON;
}

bool is_list(AtkRole role) {
    return role == ATK_ROLE_TREE_TABLE || role == ATK_ROLE_TABLE || role == ATK_ROLE_LAYERED_PANE;
}

// The names of the actions the menus, menu items, tool items and keys of a UI
// definition (either quotes) stand for that none of the manager's action
// groups holds: each one a command the user would never see.
std::set<std::string> actions_missing(const Glib::RefPtr<Gtk::UIManager>& uimanager, const std::string& definition) {
    static const Regex item_action(R"(<(?:menu|menuitem|toolitem|accelerator)\b[^>]*\baction=(["'])([^"']+)\1)");
    std::set<std::string> missing;
    for (const RegexMatch& match : item_action.find_all(definition)) {
        const std::string name(match.str(2));
        bool found = false;
        for (const auto& group : uimanager->get_action_groups()) found = found || group->get_action(name);
        if (!found) missing.insert(name);
    }
    return missing;
}

class MainWindowDesktopTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        register_builtin_gui_plugins();
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        for (const std::string& key : loaded_) PluginManager().remove_plugin(key);
    }

    // The plugins with side panes and bars, those whose programs are here.
    void load_pane_and_bar_plugins() {
        for (const char* key : {"pageindex", "tags", "backlinkpane", "tableofcontents", "journal", "attachmentbrowser",
                                "tasklist", "pathbar", "bookmarksbar", "toolbar", "versioncontrol"}) {
            try {
                PluginManager().load_plugin(key);
                loaded_.push_back(key);
            } catch (const Error&) {
                // A plugin whose programs are missing offers nothing to see.
            }
        }
    }

    std::vector<Announced> accessible_tree() {
        std::vector<Announced> tree;
        walk(gtk_widget_get_accessible(GTK_WIDGET(window->gobj())), tree);
        return tree;
    }

    PrivateConfigFolder config;
    std::vector<std::string> loaded_;
};

TEST_F(MainWindowDesktopTest, AccessibleTreeNamesEveryButtonThePageTextAndThePaneLists) {
    load_pane_and_bar_plugins();
    ASSERT_FALSE(loaded_.empty());
    // With the header bar (the default here) and with the tool bar that
    // takes its buttons when it is off.
    for (const bool headerbar : {true, false}) {
        SCOPED_TRACE(headerbar ? "header bar" : "tool bar");
        auto interface = ConfigManager().preferences()->section("GtkInterface");
        interface->setdefault("show_headerbar", true);
        interface->set("show_headerbar", headerbar);
        make_window(Path("A"));
        get_toggle_action(*window, "toggle_panes").call(true);
        run_pending_events();
        ASSERT_EQ(window->headerbar() != nullptr, headerbar);

        std::set<std::string> button_names, list_names;
        bool page_text_named = false;
        for (const Announced& object : accessible_tree()) {
            if (is_button(object.role)) {
                EXPECT_FALSE(object.name.empty()) << "unnamed button: " << object.widget;
                button_names.insert(object.name);
            }
            if (is_list(object.role)) {
                EXPECT_FALSE(object.name.empty()) << "unnamed list: " << object.widget;
                list_names.insert(object.name);
            }
            if (object.role == ATK_ROLE_TEXT && object.name == "Page Text") page_text_named = true;
        }
        // The buttons the issue named, found by what they are called.
        for (const char* name : {"Back", "Home", "Forward", "Search", "Toggle Editable", "Hide Pane"})
            EXPECT_TRUE(button_names.contains(name)) << name;
        EXPECT_TRUE(list_names.contains("Index"));
        EXPECT_TRUE(page_text_named);
        window.reset();
    }
}

// A catalog of the text domain, in a language of its own ("xx").
class TestCatalog {
public:
    explicit TestCatalog(const std::string& po_text) {
        const std::string po = folder_.str() + "/xx.po";
        std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" << po_text;
        std::filesystem::create_directories(folder_.path() / "xx" / "LC_MESSAGES");
        const std::string mo = folder_.str() + "/xx/LC_MESSAGES/" + QUENZO_TEXT_DOMAIN + ".mo";
        const std::string command = "msgfmt -o '" + mo + "' '" + po + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << "msgfmt (gettext) is needed";
        // The bound folder, the locale and LANGUAGE as they were come back.
        saved_folder_ = bindtextdomain(QUENZO_TEXT_DOMAIN, nullptr);
        saved_locale_ = std::setlocale(LC_MESSAGES, nullptr);
        // LANGUAGE is honoured in any locale but "C".
        std::setlocale(LC_MESSAGES, "C.UTF-8");
        g_setenv("LANGUAGE", "xx", TRUE);
        bindtextdomain(QUENZO_TEXT_DOMAIN, folder_.str().c_str());
    }
    ~TestCatalog() {
        g_unsetenv("LANGUAGE");
        std::setlocale(LC_MESSAGES, saved_locale_.c_str());
        bindtextdomain(QUENZO_TEXT_DOMAIN, saved_folder_.c_str());
    }

private:
    TempDir folder_;
    std::string saved_folder_, saved_locale_;
};

TEST_F(MainWindowDesktopTest, MenusActionsAndTooltipsComeThroughTheCatalog) {
    TestCatalog catalog(
        "msgid \"_File\"\nmsgstr \"_Fichier\"\n\n"
        "msgid \"_Quit\"\nmsgstr \"_Quitter\"\n\n"
        "msgid \"_Back\"\nmsgstr \"_Retour\"\n\n"
        "msgid \"Go back\"\nmsgstr \"Revenir\"\n\n"
        "msgid \"P_athbar\"\nmsgstr \"_Barre de chemin\"\n\n"
        "msgid \"_History\"\nmsgstr \"_Historique\"\n\n"
        "msgid \"Page Text\"\nmsgstr \"Texte de la page\"\n");
    ASSERT_EQ(tr("_File"), "_Fichier") << "the catalog is not in use";
    PluginManager().load_plugin("pathbar");
    loaded_.push_back("pathbar");
    make_window();
    window->uimanager->ensure_update();

    auto label_at = [this](const std::string& path) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(window->uimanager->get_widget(path));
        return item ? std::string(item->get_label()) : "(no item at " + path + ")";
    };
    // A menu of the menu file, an action in it, a radio action's submenu
    // and member.
    EXPECT_EQ(label_at("/menubar/file_menu"), "_Fichier");
    EXPECT_EQ(label_at("/menubar/file_menu/quit"), "_Quitter");
    EXPECT_EQ(label_at("/menubar/view_menu/plugin_items/set_pathbar_menu"), "_Barre de chemin");
    EXPECT_EQ(label_at("/menubar/view_menu/plugin_items/set_pathbar_menu/set_pathbar_history"), "_Historique");

    // An explicit tooltip on a button, and one made from the translated
    // label on a menu's action.
    auto back_buttons = gui::proxy_widgets(get_bound_action(*window, "open_page_back"));
    ASSERT_FALSE(back_buttons.empty());
    EXPECT_EQ(back_buttons.front()->get_tooltip_text(), "Revenir");
    auto quit = window->uimanager->get_action("/menubar/file_menu/quit");
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->property_tooltip().get_value(), "Quitter");
    // What a screen reader says for the icon-only button and the text.
    EXPECT_STREQ(atk_object_get_name(back_buttons.front()->get_accessible()->gobj()), "Retour");
    EXPECT_STREQ(atk_object_get_name(window->pageview()->textview().get_accessible()->gobj()), "Texte de la page");
}

TEST_F(MainWindowDesktopTest, EveryMenuAndToolItemOfEveryWindowHasItsAction) {
    // Every plugin that can load here, so that their items are merged too.
    std::vector<std::string> not_loaded;
    for (const std::string& key : PluginManager().list_installed_plugins()) {
        try {
            PluginManager().load_plugin(key);
            loaded_.push_back(key);
        } catch (const Error&) {
            not_loaded.push_back(key);
        }
    }
    ASSERT_GT(loaded_.size(), 20u) << "not loaded: " << join(not_loaded, ", ");
    SCOPED_TRACE("plugins whose items are not checked, as they could not load here: " + join(not_loaded, ", "));
    LogCapture log;
    make_window();
    window->uiactions().open_new_window(Path("C"), std::nullopt);
    run_pending_events();
    ASSERT_EQ(gui::PageWindow::page_windows().size(), 1u);
    gui::PageWindow& page_window = *gui::PageWindow::page_windows().front();
    // The context menus cut out of the menu file, with the commands of the
    // window's own group only.
    for (const char* scope : {gui::PAGE_EDIT_ACTIONS, gui::PAGE_ROOT_ACTIONS, gui::PAGE_ACCESS_ACTIONS}) {
        Gtk::Menu menu;
        window->uiactions().populate_menu_with_actions(scope, menu);
        EXPECT_FALSE(menu.get_children().empty()) << scope;
    }
    // Every item dropped on merging is reported.
    EXPECT_FALSE(log.contains("No action", LogLevel::Error)) << join(log.messages(LogLevel::Error), "\n");

    const struct {
        const char* window;
        Glib::RefPtr<Gtk::UIManager> uimanager;
        const char* definition_file;
    } windows[] = {
        {"main window", window->uimanager, "menubar.xml"},
        {"page window", page_window.uimanager, "pagewindow_ui.xml"},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.window);
        w.uimanager->ensure_update();
        // The definition file as written: an item dropped on merging is lost
        // without a trace in the merged menus.
        auto file = data_file(w.definition_file);
        ASSERT_TRUE(file) << w.definition_file;
        EXPECT_EQ(actions_missing(w.uimanager, file->read()), std::set<std::string>()) << w.definition_file;
        // Everything merged, the plugins' items included.
        const std::string merged = w.uimanager->get_ui();
        ASSERT_NE(merged.find("action=\"quit\""), std::string::npos) << merged;
        EXPECT_EQ(actions_missing(w.uimanager, merged), std::set<std::string>()) << "merged UI";
    }
}

}  // namespace
}  // namespace quenzo::testing
