#pragma once
// The command palette in a main window. QuenzoMenuBarCrawler walks the
// window's menubar and gives every leaf item by its menu path with its key
// binding; QuenzoCommandPaletteDialog offers those paths to a search entry
// with completion and hands back the chosen item's activation; the
// main-window extension binds the key that opens the dialog and runs the
// chosen item once the dialog is gone. The menus are crawled each time the
// palette opens, so plugin items and custom tools are always current.
//
// Main thread only.

#include <gtkmm/entrycompletion.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menushell.h>
#include <gtkmm/searchentry.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/ordered_dict.h"
#include "gui/dialog.h"
#include "gui/mainwindow/mainwindow.h"
#include "plugins/commandpalette/commandpalette.h"

namespace quenzo {

using MenuActivation = std::function<void()>;

// A leaf menu item: how to run it and its key binding label (nullopt for
// an item without accelerator path, empty for a path without a key).
struct MenuCommand {
    MenuActivation activate;
    std::optional<std::string> accel_label;
};

class QuenzoMenuBarCrawler {
public:
    // Menu path -> command, in menu order; a path seen again keeps its
    // place and takes the later item.
    LastDefinedOrderedDict<std::string, MenuCommand> run(Gtk::MenuShell& menu_bar);

private:
    void crawl(Gtk::MenuItem& item, const std::string& path);
    LastDefinedOrderedDict<std::string, MenuCommand> result_;
};

class QuenzoCommandPaletteDialog : public gui::Dialog {
public:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(path);
            add(activation);
            add(accel_label);
        }
        Gtk::TreeModelColumn<Glib::ustring> path;
        Gtk::TreeModelColumn<MenuActivation> activation;
        Gtk::TreeModelColumn<Glib::ustring> accel_label;
    };
    static const Columns& columns();
    // A store filled from a crawl, in its order.
    static Glib::RefPtr<Gtk::ListStore> make_store(const LastDefinedOrderedDict<std::string, MenuCommand>& commands);

    QuenzoCommandPaletteDialog(Gtk::Window& parent, const Glib::RefPtr<Gtk::ListStore>& store);

    // The chosen item's activation; empty until a choice is confirmed.
    MenuActivation action;

    Gtk::SearchEntry& entry() { return entry_; }
    Glib::RefPtr<Gtk::EntryCompletion> completion() const { return completion_; }
    bool ok_sensitive();

    // What the entry's delayed change does: OK only for a known path.
    void on_search_changed();
    // Keys in the entry; true when handled.
    bool on_entry_key_press(GdkEventKey* event);
    // A row chosen in the completion list.
    bool on_match_selected(const Gtk::TreeModel::iterator& row);

protected:
    bool do_response_ok() override;

private:
    std::map<std::string, MenuActivation> activations_;
    Gtk::SearchEntry entry_;
    Glib::RefPtr<Gtk::EntryCompletion> completion_;
};

class CommandPaletteMainWindowExtension : public gui::MainWindowExtension {
    QUENZO_ACTIONS(CommandPaletteMainWindowExtension)
public:
    CommandPaletteMainWindowExtension(PluginClass& plugin, gui::MainWindow& window);
    ~CommandPaletteMainWindowExtension() override;

    // The key binding: crawls the menus, runs the dialog and then the
    // chosen item.
    void do_show_command_palette_dialog();

    // Runs the dialog modally; the chosen activation, or empty. Tests put
    // their own stand-in here.
    std::function<MenuActivation(gui::MainWindow& window, const Glib::RefPtr<Gtk::ListStore>& store,
                                 ConfigDict& preferences)>
        run_dialog;

    // True when a key press is the palette's key binding (as the user set
    // it); the window then opens the palette before any other use of it.
    bool is_palette_key(const GdkEventKey& event);

protected:
    void teardown() override;

private:
    bool on_window_key_press(GdkEventKey* event);
    sigc::connection key_press_;
};

void add_commandpalette_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
