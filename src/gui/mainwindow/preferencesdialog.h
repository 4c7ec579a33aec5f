#pragma once
// The preferences dialog: edits the user's "preferences.conf" (the window,
// desktop and editor options in two form tabs), the editor font in
// "style.conf", the key bindings of the toolkit's accelerator map, the set
// of enabled plugins with their options, and the desktop's default text
// editor and web browser.
//
// Forms change nothing until OK, which writes the preferences file once.
// Plugins load and unload at once when toggled; Cancel (the button, not
// closing the window) brings back the plugins that were loaded when the
// dialog opened. Key bindings change the accelerator map at once.
//
//   PreferencesDialog(window).run();
//   PreferencesDialog(window, std::nullopt, std::string("tasklist")).run();   // Plugins tab, that plugin
//
// Main thread only.

#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/fontbutton.h>
#include <gtkmm/liststore.h>
#include <gtkmm/notebook.h>
#include <gtkmm/textview.h>
#include <gtkmm/treeview.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/configdict.h"
#include "gui/dialog.h"
#include "gui/inputform.h"

namespace quenzo {
class PluginManagerClass;
class PluginClass;
}

namespace quenzo::gui {

// One option of the form tabs: section of "preferences.conf", key, input
// type, tab ("Interface" or "Editing"), label, default and, for a choice,
// its (key, label) pairs.
struct PreferenceOption {
    std::string section;
    std::string key;
    std::string type;
    std::string tab;
    std::string label;
    Value default_value;
    ValueList choices{};
};

// The options of the sections "GtkInterface", "Application" and "PageView",
// in the order the tabs show them.
const std::vector<PreferenceOption>& preference_options();

// The list of the toolkit's accelerator map: one row per action path (paths
// ending in "_menu" left out), with an editable key. A key given to one
// path is taken from any other path that had it; clearing one leaves the
// others alone.
class KeyBindingsTab : public Gtk::Box {
public:
    KeyBindingsTab();
    ~KeyBindingsTab() override;

    // What editing a cell does.
    static void set_binding(const std::string& accel_path, guint key, Gdk::ModifierType mods);
    static void clear_binding(const std::string& accel_path);
    // The key shown for a path ("" for none; nullopt for no row).
    std::optional<std::string> shown_binding(const std::string& accel_path) const;
    Gtk::TreeView& treeview() { return treeview_; }

private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(path);
            add(key);
            add(mods);
        }
        Gtk::TreeModelColumn<Glib::ustring> path;
        Gtk::TreeModelColumn<guint> key;
        Gtk::TreeModelColumn<guint> mods;
    };
    static void on_map_changed(GtkAccelMap* map, gchar* path, guint key, GdkModifierType mods, gpointer self);
    void update_row(const std::string& path, guint key, guint mods);

    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> model_;
    Gtk::TreeView treeview_;
    gulong changed_handler_ = 0;
};

// The plugin list with the details of the selected plugin.
class PluginsTab : public Gtk::Box {
public:
    PluginsTab(Dialog& dialog, PluginManagerClass& plugins);

    // Selects the first row that holds the text in any column, scrolls to
    // it and shows its details.
    void select_plugin(const std::string& name);
    // As a click on the row's check box.
    void toggle(const std::string& key);
    // The row's (enabled, activatable); nullopt for no row.
    std::optional<std::pair<bool, bool>> row_state(const std::string& key) const;
    std::string details_text() const;
    Gtk::Button& more_button() { return more_button_; }
    Gtk::Button& configure_button() { return configure_button_; }
    Gtk::Button& properties_button() { return properties_button_; }
    const std::optional<std::string>& selected_key() const { return selected_key_; }

private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(key);
            add(enabled);
            add(activatable);
            add(name);
        }
        Gtk::TreeModelColumn<Glib::ustring> key;
        Gtk::TreeModelColumn<bool> enabled;
        Gtk::TreeModelColumn<bool> activatable;
        Gtk::TreeModelColumn<Glib::ustring> name;
    };
    void fill();
    Gtk::TreeModel::iterator find_row(const std::string& key) const;
    void on_selection_changed();
    void show_details(const Gtk::TreeModel::iterator& iter);
    void on_more();
    void on_configure();
    void on_properties();
    void on_open_plugins_folder();

    Dialog& dialog_;
    PluginManagerClass& plugins_;
    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> model_;
    Gtk::TreeView treeview_;
    Gtk::TextView textview_;
    Gtk::Button more_button_;
    Gtk::Button configure_button_;
    Gtk::Button properties_button_;
    std::optional<std::string> selected_key_;
};

// Edits a loaded plugin's preferences; OK updates them in one change.
class PluginConfigureDialog : public Dialog {
public:
    PluginConfigureDialog(Gtk::Widget* parent, PluginClass& plugin);

protected:
    bool do_response_ok() override;

private:
    PluginClass& plugin_;
};

class PreferencesDialog : public Dialog {
public:
    // `show_tab` "Interface", "Editing" or "Plugins"; `select_plugin` opens
    // the Plugins tab on that plugin. Without a plugin manager the
    // process-wide one, whose preferences are the user's.
    PreferencesDialog(Gtk::Widget* parent, std::optional<std::string> show_tab = std::nullopt,
                      std::optional<std::string> select_plugin = std::nullopt, PluginManagerClass* plugins = nullptr);

    InputForm& form(const std::string& tab) { return *forms_.at(tab); }
    Gtk::CheckButton& custom_font_check() { return custom_font_check_; }
    Gtk::FontButton& font_button() { return font_button_; }
    KeyBindingsTab& keybindings() { return keybindings_; }
    PluginsTab& plugins_tab() { return plugins_tab_; }
    // The label of the shown tab.
    std::string current_tab() const;

protected:
    bool do_response_ok() override;
    bool do_response_cancel() override;

private:
    void add_form_tab(const std::string& tab);
    void add_font_row(InputForm& form);
    Gtk::Widget& applications_tab();

    PluginManagerClass& plugins_;
    std::shared_ptr<SectionedConfigDict> preferences_;
    std::set<std::string> loaded_at_start_;
    std::map<std::string, InputForm*> forms_;
    // The section of each form key.
    std::map<std::string, std::string> key_sections_;
    Gtk::Notebook notebook_tabs_;
    Gtk::CheckButton custom_font_check_;
    Gtk::FontButton font_button_;
    KeyBindingsTab keybindings_;
    PluginsTab plugins_tab_;
};

}  // namespace quenzo::gui
