/*
 * Builds menu items and fills menus from plain data, leaving the actions to callbacks passed in.
 * Files become templates in list_file_templates, which filters a folder and derives the labels,
 * and fill_file_templates_menu turns the result into items. Both functions that fill a menu insert
 * at the top, so they go through their entries backwards to end up in the listed order. The
 * callbacks are copied into the items, as these outlive the call.
 */
#include "gui/pageview/pageviewmenus.h"

#include <glib.h>
#include <gtkmm/image.h>
#include <gtkmm/imagemenuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <algorithm>
#include <array>
#include <utility>

#include "base/i18n.h"
#include "gui/icons.h"
#include "gui/pageview/constants.h"
#include "newfs/local.h"

namespace quenzo::gui {

namespace {

// Marks the template items of a new-file submenu, so that filling it again
// replaces them and leaves the menu definition's own items alone.
constexpr const char* FILE_TEMPLATE_ITEM = "quenzo-file-template-item";

bool hidden_name(const std::string& name) {
    return name.starts_with(".") || name.starts_with("~") || name.ends_with("~");
}

std::string template_label(const std::string& name) {
    // Cuts at the last dot: "weekly.report_v2.odt" becomes "weekly.report_v2" and then
    // "weekly.report v2". A name without a dot stays whole, as rfind gives npos.
    std::string label = name.substr(0, name.rfind('.'));
    if (label.empty()) label = name;  // ".bashrc"-like names are hidden anyway
    std::replace(label.begin(), label.end(), '_', ' ');
    return label;
}

}  // namespace

Gtk::MenuItem* make_menu_item(const std::string& label, std::function<void()> activate, bool sensitive) {
    // True reads an underscore in the label as a mnemonic mark; template labels carry none, since
    // theirs became spaces.
    auto* item = Gtk::make_managed<Gtk::MenuItem>(label, true);
    // An empty callback is left unconnected, for items that just open a submenu or are greyed out.
    if (activate) item->signal_activate().connect(std::move(activate));
    item->set_sensitive(sensitive);
    return item;
}

void prepend_checkbox_items(Gtk::Menu& menu, const std::function<void(const std::string& bullet)>& set_bullet) {
    struct Item {
        const char* label;
        std::string_view icon;
        std::string_view bullet;
    };
    const std::array<Item, 5> items{{
        {"Un-check Checkbox", STOCK_UNCHECKED_BOX, "unchecked-box"},
        {"Check Checkbox 'V'", STOCK_CHECKED_BOX, "checked-box"},
        {"Check Checkbox 'X'", STOCK_XCHECKED_BOX, "xchecked-box"},
        {"Check Checkbox '>'", STOCK_MIGRATED_BOX, "migrated-box"},
        {"Check Checkbox '<'", STOCK_TRANSMIGRATED_BOX, "transmigrated-box"},
    }};
    // The separator goes in first and each later prepend pushes it down, below the five items.
    menu.prepend(*Gtk::make_managed<Gtk::SeparatorMenuItem>());
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        auto* item = Gtk::make_managed<Gtk::ImageMenuItem>(tr(it->label), true);
        if (auto pixbuf = render_stock_icon(std::string(it->icon), Gtk::ICON_SIZE_MENU)) {
            item->set_image(*Gtk::make_managed<Gtk::Image>(pixbuf));
            item->set_always_show_image(true);
        }
        G_GNUC_END_IGNORE_DEPRECATIONS
        std::string bullet(it->bullet);
        item->signal_activate().connect([set_bullet, bullet] { set_bullet(bullet); });
        menu.prepend(*item);
    }
}

std::vector<FileTemplate> list_file_templates(const FilePath& folder) {
    std::vector<FileTemplate> templates;
    LocalFolder dir(folder);
    if (!dir.exists()) return templates;
    for (const auto& name : dir.list_names(true)) {
        if (hidden_name(name)) continue;
        FilePath file = folder.get_childpath(name);
        // Skips folders and the like; a symbolic link to a regular file passes, as the test
        // follows links.
        if (!g_file_test(file.path().c_str(), G_FILE_TEST_IS_REGULAR)) continue;
        templates.push_back({template_label(name), file});
    }
    return templates;
}

void fill_file_templates_menu(Gtk::Menu& menu, const std::vector<FileTemplate>& templates,
                              const std::function<void(const FilePath& file)>& activate) {
    for (Gtk::Widget* child : menu.get_children())
        if (child->get_data(FILE_TEMPLATE_ITEM)) menu.remove(*child);

    auto children = menu.get_children();
    // When the menu is filled again, the separator from before is at the front once the marked
    // items are gone, so no second one is added.
    if (children.empty() || !dynamic_cast<Gtk::SeparatorMenuItem*>(children.front()))
        menu.prepend(*Gtk::make_managed<Gtk::SeparatorMenuItem>());

    std::vector<Gtk::MenuItem*> items;
    for (const auto& entry : templates) {
        FilePath file = entry.file;
        items.push_back(make_menu_item(entry.label, [activate, file] { activate(file); }));
    }
    // The placeholder is marked like a template item below, so the next fill removes it too.
    if (items.empty()) items.push_back(make_menu_item(tr("No templates installed"), {}, false));
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        (*it)->set_data(FILE_TEMPLATE_ITEM, const_cast<char*>(FILE_TEMPLATE_ITEM));
        menu.prepend(**it);
    }
    menu.show_all();
}

}  // namespace quenzo::gui
