#pragma once
// Menus as tests compare them: one text per item, "-" for a separator,
// " (off)" after an insensitive item's label.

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
