#pragma once
// Pieces of the page view's menus that need nothing of the view itself:
// the checkbox items of the text view's context menu, items with a
// callback, and the file templates offered for new attachments with the
// submenu that lists them. The view fills in what to do.
//
// Main thread only.

#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include <functional>
#include <string>
#include <vector>

#include "newfs/filepath.h"

namespace quenzo::gui {

// A managed menu item with a mnemonic label running `activate`; insensitive
// when `sensitive` is false.
Gtk::MenuItem* make_menu_item(const std::string& label, std::function<void()> activate, bool sensitive = true);

// Puts a separator and the five checkbox items ("Un-check Checkbox",
// "Check Checkbox 'V'", ... with their checkbox icons) at the top of the
// menu; an item calls `set_bullet` with its checkbox value
// ("unchecked-box", "checked-box", ...).
void prepend_checkbox_items(Gtk::Menu& menu, const std::function<void(const std::string& bullet)>& set_bullet);

// A file that can serve as template for a new attachment.
struct FileTemplate {
    std::string label;  // the name without its extension, "_" as spaces
    FilePath file;
};

// The templates in the folder by sorted name, hidden names (beginning with
// "." or "~", or ending in "~") left out; none when the folder is missing.
std::vector<FileTemplate> list_file_templates(const FilePath& folder);

// Replaces the template items of a new-file submenu: the items put there
// before go, a separator stands at the top unless the first item is one
// already, and one item per template (or the single insensitive "No
// templates installed") goes above it. The menu's other items stay.
void fill_file_templates_menu(Gtk::Menu& menu, const std::vector<FileTemplate>& templates,
                              const std::function<void(const FilePath& file)>& activate);

}  // namespace quenzo::gui
