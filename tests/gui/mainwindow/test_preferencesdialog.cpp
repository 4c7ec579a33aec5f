/*
 * Runs the preferences dialog and the plugin configure dialog against fake plugins, then compares
 * three views of the result: the dialog's widgets, the live config and plugin objects, and the
 * text of the config files. Test steps run from a driver while the dialog's own loop is active,
 * and a response ends that loop. Plugin toggles act at once and are undone on cancel, whereas form
 * and font values are checked after OK. Config files, the GTK accelerator map and the
 * late-dependency flag outlive a single test, so the tests depend on what the fixture and their
 * own last lines clean up.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "config/manager.h"
#include "gui/dialog_driver.h"
#include "gui/mainwindow/dialog_notebook.h"
#include "gui/mainwindow/fake_plugins.h"
#include "gui/mainwindow/preferencesdialog.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {
namespace {

// The line of a key in a file's text, or "" when there is none.
std::string line_of(const std::string& text, const std::string& key) {
    // The match must start the line and include the equals sign, so "font" finds "font=Serif 13"
    // but not "use_custom_font=True". Sections are ignored: the first match in the file wins, and
    // the whole line is returned, key included.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line;
    return {};
}

class PreferencesDialogTest : public ::testing::Test {
protected:
    // Every test starts with alpha loaded, which gives the cancel test a stored plugin list to
    // restore.
    PreferencesDialogTest() {
        // The ConfigManager here is a temporary, yet the tests count the dialog's writes through
        // signals on this object, so the dialog and the fixture must be sharing one config object.
        preferences = ConfigManager().preferences();
        style = ConfigManager().get_config_dict("style.conf");
        plugins = std::make_unique<PluginManagerClass>(quenzo::testing::fake_plugin_registry(), preferences);
        plugins->load_plugin("alpha");
    }
    // Plugins are unloaded while their manager still exists, and the files are deleted last so
    // that nothing written during unloading is left for the next test.
    ~PreferencesDialogTest() override {
        for (const std::string& key : plugins->keys()) plugins->remove_plugin(key);
        plugins.reset();
        ConfigManager().get_config_file("preferences.conf")->remove();
        ConfigManager().get_config_file("style.conf")->remove();
    }
    // Reads from disk instead of asking the config object, so a change that was never saved makes
    // the test fail.
    std::string preferences_text() const {
        return quenzo::testing::read_text_file(ConfigManager().get_config_file("preferences.conf")->file()->path());
    }
    std::string style_text() const { return quenzo::testing::read_text_file(ConfigManager().get_config_file("style.conf")->file()->path()); }

    // Runs the dialog: `step` acts, then `response` closes it.
    void run(PreferencesDialog& dialog, const std::function<void()>& step, int response) {
        // The driver has to exist before run(), which blocks until a response arrives. Capturing
        // by reference is fine because the driver lives no longer than this call.
        gui::testing::DialogDriver driver({[&] {
            step();
            dialog.response(response);
        }});
        dialog.run();
    }

    std::shared_ptr<ConfigManagerINIConfigFile> preferences;
    std::shared_ptr<ConfigManagerINIConfigFile> style;
    std::unique_ptr<PluginManagerClass> plugins;
};

TEST_F(PreferencesDialogTest, CancelRestoresTheLoadedPluginsWithOneWrite) {
    const std::string before = line_of(preferences_text(), "plugins");
    // An empty line here would let the later comparison pass with no plugin list stored at all.
    ASSERT_NE(before, "");
    int writes = 0;
    // The preferences outlive the test: the counter must not.
    ScopedConnection counting;
    PreferencesDialog dialog(nullptr, std::string("Plugins"), std::nullopt, plugins.get());
    run(dialog,
        [&] {
            dialog.plugins_tab().toggle("beta");
            dialog.plugins_tab().toggle("alpha");
            EXPECT_TRUE(plugins->contains("beta"));
            EXPECT_FALSE(plugins->contains("alpha"));
            EXPECT_NE(line_of(preferences_text(), "plugins"), before);
            // Connected only after both toggles, so their own writes are not counted. Cancelling
            // must then unload beta and reload alpha, two plugin changes, with a single "changed"
            // signal.
            counting = preferences->connect("changed", [&] { ++writes; });
        },
        Gtk::RESPONSE_CANCEL);
    EXPECT_EQ(line_of(preferences_text(), "plugins"), before);
    EXPECT_TRUE(plugins->contains("alpha"));
    EXPECT_FALSE(plugins->contains("beta"));
    EXPECT_EQ(writes, 1);
}

// Closing the window gives a response other than cancel, so the toggle, already applied when it
// was made, stays.
TEST_F(PreferencesDialogTest, ClosingOtherwiseKeepsPluginChanges) {
    PreferencesDialog dialog(nullptr, std::nullopt, std::nullopt, plugins.get());
    run(dialog, [&] { dialog.plugins_tab().toggle("beta"); }, Gtk::RESPONSE_DELETE_EVENT);
    EXPECT_TRUE(plugins->contains("beta"));
}

TEST_F(PreferencesDialogTest, CustomFontOnWritesItOffRemovesIt) {
    {
        PreferencesDialog dialog(nullptr, std::nullopt, std::nullopt, plugins.get());
        EXPECT_FALSE(dialog.custom_font_check().get_active());
        EXPECT_FALSE(dialog.font_button().get_sensitive());
        run(dialog,
            [&] {
                dialog.custom_font_check().set_active(true);
                EXPECT_TRUE(dialog.font_button().get_sensitive());
                dialog.font_button().set_font_name("Serif 13");
            },
            Gtk::RESPONSE_OK);
    }
    EXPECT_EQ(line_of(style_text(), "font"), "font=Serif 13") << style_text();
    {
        // A second dialog has to rebuild its check box and font name from the stored style, since
        // the first one is already destroyed.
        PreferencesDialog dialog(nullptr, std::nullopt, std::nullopt, plugins.get());
        EXPECT_TRUE(dialog.custom_font_check().get_active());
        EXPECT_EQ(std::string(dialog.font_button().get_font_name()), "Serif 13");
        run(dialog, [&] { dialog.custom_font_check().set_active(false); }, Gtk::RESPONSE_OK);
    }
    // Switching the custom font off drops the key altogether; an empty "font=" line would fail
    // here.
    EXPECT_EQ(line_of(style_text(), "font"), "") << style_text();
}

TEST_F(PreferencesDialogTest, OkWritesEachSectionWithOneChange) {
    int writes = 0;
    ScopedConnection counting = preferences->connect("changed", [&] { ++writes; });
    PreferencesDialog dialog(nullptr, std::string("Editing"), std::nullopt, plugins.get());
    EXPECT_EQ(dialog.current_tab(), "Editing");
    run(dialog,
        [&] {
            // Discards any signals sent while the dialog was being built, leaving only those
            // caused by OK.
            writes = 0;
            dialog.form("Editing").set("auto_reformat", Value(true));
            dialog.form("Editing").set("copy_format", Value("markdown"));
            dialog.form("Interface").set("remember_window_placement", Value(true));
            dialog.form("Interface").set("always_create_missing_dirs", Value(false));
        },
        Gtk::RESPONSE_OK);
    // Four values from two forms arrive as one signal, so listeners never react to a half-applied
    // set.
    EXPECT_EQ(writes, 1);
    const std::string text = preferences_text();
    EXPECT_EQ(line_of(text, "auto_reformat"), "auto_reformat=True") << text;
    EXPECT_EQ(line_of(text, "copy_format"), "copy_format=markdown") << text;
    EXPECT_EQ(line_of(text, "remember_window_placement"), "remember_window_placement=True") << text;
    EXPECT_EQ(line_of(text, "always_create_missing_dirs"), "always_create_missing_dirs=False") << text;
    // Form names are not section names: a value from the "Editing" form is stored under PageView,
    // and one from "Interface" under Application.
    EXPECT_EQ((*preferences)["PageView"].get("auto_reformat"), Value(true));
    EXPECT_EQ((*preferences)["Application"].get("always_create_missing_dirs"), Value(false));
    // The custom font choice is kept out of the preferences; it shows only as the presence of the
    // font key in style.conf.
    EXPECT_FALSE((*preferences)["GtkInterface"].contains("use_custom_font"));
}

TEST_F(PreferencesDialogTest, AKeyBindingIsTakenFromTheActionThatHadIt) {
    const std::string jump = "<Actions>/UIActions/show_jump_to";
    const std::string search = "<Actions>/UIActions/show_search";
    const std::string home = "<Actions>/UIActions/open_home";
    gtk_accel_map_add_entry(jump.c_str(), GDK_KEY_j, GDK_CONTROL_MASK);
    // Key 0 registers the path without an accelerator, so it can still be given one later.
    gtk_accel_map_add_entry(search.c_str(), 0, GdkModifierType(0));
    gtk_accel_map_add_entry(home.c_str(), GDK_KEY_Home, GDK_MOD1_MASK);
    gtk_accel_map_add_entry("<Actions>/UIActions/file_menu", 0, GdkModifierType(0));
    PreferencesDialog dialog(nullptr, std::nullopt, std::nullopt, plugins.get());
    KeyBindingsTab& tab = dialog.keybindings();
    EXPECT_EQ(tab.shown_binding(jump), "<Primary>j");
    // No value means the path has no row, while an empty string, as checked below, means a row
    // without a binding.
    EXPECT_EQ(tab.shown_binding("<Actions>/UIActions/file_menu"), std::nullopt);

    // Ctrl+J already belongs to jump, so setting it on search must first free it: jump's key
    // becomes 0 and its row empty. The call is static and works on the global map, so the open tab
    // has to follow the map's changes.
    KeyBindingsTab::set_binding(search, GDK_KEY_j, Gdk::CONTROL_MASK);
    GtkAccelKey key{};
    ASSERT_TRUE(gtk_accel_map_lookup_entry(jump.c_str(), &key));
    EXPECT_EQ(key.accel_key, 0u);
    ASSERT_TRUE(gtk_accel_map_lookup_entry(search.c_str(), &key));
    EXPECT_EQ(key.accel_key, guint(GDK_KEY_j));
    EXPECT_EQ(tab.shown_binding(jump), "");
    EXPECT_EQ(tab.shown_binding(search), "<Primary>j");

    KeyBindingsTab::clear_binding(search);
    EXPECT_EQ(tab.shown_binding(search), "");
    EXPECT_EQ(tab.shown_binding(home), "<Alt>Home");

    // A path added to the map later gets its row.
    gtk_accel_map_add_entry("<Actions>/UIActions/later", GDK_KEY_l, GDK_CONTROL_MASK);
    EXPECT_EQ(tab.shown_binding("<Actions>/UIActions/later"), "<Primary>l");
}

TEST_F(PreferencesDialogTest, PluginDetailsAndButtons) {
    PreferencesDialog dialog(nullptr, std::nullopt, std::string("Alpha"), plugins.get());
    PluginsTab& tab = dialog.plugins_tab();
    // No tab was asked for; naming a plugin is enough to open the Plugins tab. The plugin is given
    // by its display name "Alpha" and selected by its key "alpha".
    EXPECT_EQ(dialog.current_tab(), "Plugins");
    EXPECT_EQ(tab.selected_key(), "alpha");
    EXPECT_NE(tab.details_text().find("Name\nAlpha\n\nDescription\nThe Alpha plugin for tests.\n\nDependencies\nNo "
                                      "dependencies\n\nAuthor\nTester"),
              std::string::npos)
        << tab.details_text();
    EXPECT_TRUE(tab.configure_button().get_sensitive());
    EXPECT_TRUE(tab.more_button().get_sensitive());
    // Without a notebook window there is no notebook to edit.
    EXPECT_FALSE(tab.properties_button().get_sensitive());

    tab.select_plugin("beta");
    EXPECT_FALSE(tab.configure_button().get_sensitive());  // disabled
    EXPECT_FALSE(tab.more_button().get_sensitive());       // no help page

    tab.select_plugin("broken");
    EXPECT_EQ(tab.row_state("broken"), std::make_pair(false, false));
    EXPECT_EQ(tab.details_text().rfind("This plugin cannot be enabled due to missing dependencies.", 0), 0u);
    EXPECT_NE(tab.details_text().find("• frobnicator - Failed"), std::string::npos);
    // Toggling a plugin with missing dependencies must leave it unloaded.
    tab.toggle("broken");
    EXPECT_FALSE(plugins->contains("broken"));
    dialog.response(Gtk::RESPONSE_CANCEL);
}

TEST_F(PreferencesDialogTest, APluginWhoseDependencyArrivedIsEnabledOnSelection) {
    // The flag is shared by the whole process, so it is set before the dialog checks dependencies
    // and put back at the end for later tests.
    quenzo::testing::late_dependency_present() = false;
    PreferencesDialog dialog(nullptr, std::string("Plugins"), std::nullopt, plugins.get());
    PluginsTab& tab = dialog.plugins_tab();
    EXPECT_EQ(tab.row_state("late"), std::make_pair(false, false));
    quenzo::testing::late_dependency_present() = true;
    // Selecting the row checks the dependencies again and, now that they are met, loads the plugin
    // without any toggle.
    tab.select_plugin("late");
    EXPECT_EQ(tab.row_state("late"), std::make_pair(true, true));
    EXPECT_TRUE(plugins->contains("late"));
    EXPECT_NE(tab.details_text().find("• gizmo - OK"), std::string::npos) << tab.details_text();
    dialog.response(Gtk::RESPONSE_CANCEL);
    // Cancel removes it again: it was not loaded at opening.
    EXPECT_FALSE(plugins->contains("late"));
    quenzo::testing::late_dependency_present() = false;
}

TEST_F(PreferencesDialogTest, ConfigureDialogUpdatesThePluginPreferences) {
    PluginClass& alpha = (*plugins)["alpha"];
    PluginConfigureDialog dialog(nullptr, alpha);
    // Uses its own driver because the fixture's run() accepts only a PreferencesDialog.
    gui::testing::DialogDriver driver({[&] {
        dialog.form()->set("size", Value(std::int64_t(8)));
        dialog.response(Gtk::RESPONSE_OK);
    }});
    dialog.run();
    // Read from the same plugin object that was loaded before the dialog opened, so the new size
    // applies without a reload.
    EXPECT_EQ(alpha.preferences().get("size"), Value(std::int64_t(8)));
}

}  // namespace
}  // namespace quenzo::gui
