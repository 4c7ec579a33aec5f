#pragma once
// Menus as tests see them: one text per item, "-" for a separator,
// " (off)" after an insensitive item's label; and the window menu that
// object types add their items to.

#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <string>
#include <vector>

namespace quenzo::gui {

inline std::vector<std::string> menu_labels(Gtk::Menu& menu) {
    std::vector<std::string> result;
    for (Gtk::Widget* child : menu.get_children()) {
        if (dynamic_cast<Gtk::SeparatorMenuItem*>(child))
            result.push_back("-");
        else if (auto* item = dynamic_cast<Gtk::MenuItem*>(child))
            result.push_back(item->get_label() + (item->get_sensitive() ? "" : " (off)"));
    }
    return result;
}

}  // namespace quenzo::gui

#include <gtkmm/actiongroup.h>
#include <gtkmm/uimanager.h>

namespace quenzo::gui {

// A UI manager with the window menu that object types add to: the menu
// "insert_menu" of the menu bar with its placeholder "plugin_items".
inline Glib::RefPtr<Gtk::UIManager> uimanager_with_insert_menu() {
    auto uimanager = Gtk::UIManager::create();
    auto menus = Gtk::ActionGroup::create("menus");
    menus->add(Gtk::Action::create("insert_menu", "_Insert"));
    uimanager->insert_action_group(menus);
    uimanager->add_ui_from_string(
        "<ui><menubar name='menubar'><menu action='insert_menu'><placeholder name='plugin_items'/></menu>"
        "</menubar></ui>");
    return uimanager;
}

}  // namespace quenzo::gui
