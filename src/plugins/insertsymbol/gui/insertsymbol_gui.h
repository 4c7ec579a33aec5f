#pragma once
// The symbol plugin in the editor. Each page view gets an extension that
// turns a typed shortcut into its character when the word ends (before the
// editor's own formatting of links and tags sees the word) and offers the
// "Insert Symbol" dialog, where the user collects characters by clicking
// them and inserts them at the page's cursor.
//
// Main thread only.

#include <gtkmm/iconview.h>
#include <gtkmm/liststore.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/dialog.h"
#include "gui/inputentry.h"
#include "gui/pageview/pageviewextension.h"
#include "gui/pageview/textview.h"
#include "plugins/insertsymbol/insertsymbol.h"

namespace quenzo {

namespace gui {
class PageView;
}
class ConfigFile;

class InsertSymbolDialog : public gui::Dialog {
public:
    InsertSymbolDialog(Gtk::Widget* parent, InsertSymbolPlugin& plugin, gui::PageView& pageview);

    gui::InputEntry& entry() { return entry_; }
    Gtk::IconView& iconview() { return iconview_; }
    Gtk::Button& edit_button() { return edit_button_; }

    // Fills the icon view from the plugin's list.
    void load_symbols();
    // Adds the character of an item at the entry's cursor, cursor after it.
    void on_activated(const Gtk::TreeModel::Path& path);
    // The shortcut shown as the tooltip of the item at a pointer position
    // in the icon view; empty over empty space or for an empty shortcut.
    std::string tooltip_at(int x, int y);
    // Edits "symbols.list" and reloads the list when the file changed.
    void on_edit();

    // How "_Edit" edits the file; blocks until the editing is over.
    std::function<void(Gtk::Widget* parent, const ConfigFile& file)> edit_config_file;

protected:
    bool do_response_ok() override;

private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(character);
            add(shortcut);
        }
        Gtk::TreeModelColumn<Glib::ustring> character;
        Gtk::TreeModelColumn<Glib::ustring> shortcut;
    };

    InsertSymbolPlugin& plugin_;
    gui::PageView& pageview_;
    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> model_;
    gui::InputEntry entry_;
    Gtk::IconView iconview_;
    Gtk::Button edit_button_;
};

class InsertSymbolPageViewExtension : public gui::PageViewExtension {
    QUENZO_ACTIONS(InsertSymbolPageViewExtension)
public:
    using plugin_type = InsertSymbolPlugin;
    InsertSymbolPageViewExtension(InsertSymbolPlugin& plugin, gui::PageView& pageview);
    ~InsertSymbolPageViewExtension() override;

    // Action "Sy_mbol...": runs the dialog.
    void insert_symbol();

    // The replacement of a shortcut at the end of a word; true when the
    // word was replaced, which ends the signal's emission.
    bool on_end_of_word(const gui::TextView::iterator& start, const gui::TextView::iterator& end,
                        const std::string& word, const std::string& chr, const std::vector<std::string>& editmode);

protected:
    void teardown() override;

private:
    InsertSymbolPlugin& plugin_;
    sigc::connection end_of_word_;
};

void add_insertsymbol_gui_extensions(PluginRegistry& registry);

}  // namespace quenzo
