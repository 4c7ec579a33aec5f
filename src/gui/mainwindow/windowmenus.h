#pragma once
// The menus of a notebook window: UI definition files merged into its UI
// manager, with a check that every item names an action the window has,
// and the toolkit actions that stand for the menus themselves.
//
// Main thread only.

#include <gtkmm/actiongroup.h>
#include <gtkmm/uimanager.h>

#include <string>
#include <vector>

namespace quenzo::gui {

// Reads a UI definition file ("menubar.xml") from the data folders and
// merges it. Items whose action no action group of the manager holds are
// left out, each with an error in the log: every window has its own file,
// so such an item is a mistake. std::runtime_error when the file is missing.
Gtk::UIManager::ui_merge_id merge_ui_file(const Glib::RefPtr<Gtk::UIManager>& uimanager, const std::string& name);
// The same for a definition text.
Gtk::UIManager::ui_merge_id merge_ui_text(const Glib::RefPtr<Gtk::UIManager>& uimanager, const std::string& text);

// Adds the menus of "menubar.xml" ("file_menu" "_File", ...) to the group,
// those it lacks: the file names their actions, these give them labels.
void add_menubar_menus(const Glib::RefPtr<Gtk::ActionGroup>& group);

// Inserts each group at the front of the UI manager, so the last one given
// ends up first, and gives every action its accelerator, also those that no
// menu shows (second accelerators).
void insert_groups_with_accelerators(const Glib::RefPtr<Gtk::UIManager>& uimanager,
                                     const std::vector<Glib::RefPtr<Gtk::ActionGroup>>& groups);

}  // namespace quenzo::gui
