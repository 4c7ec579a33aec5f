#pragma once
// The formatting controls of the editor, in two forms with one definition:
// EditBar, a bar below the page text with toggle buttons for the inline
// styles, the "List", "Heading" and "Insert" menus, a clear-formatting
// button and two small status labels (insert or overwrite mode, the styles
// at the cursor); and ToolBarEditBarManager, which puts the same buttons
// and menus into the main window's tool bar for users who switch the edit
// bar off. Both only show the page view's actions: every button and menu
// item is bound to an action of the view's "pageview" group, so
// sensitivity, state and effect all come from the actions.
//
// EditActionMixin says which actions appear and builds the three menus.
// The Insert menu is built again whenever plugins add or remove insert
// actions or object types for the view.
//
// Main thread only.

#include <giomm/menu.h>
#include <gtkmm/actionbar.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/toolbar.h>
#include <gtkmm/toolitem.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "actions/actions.h"
#include "gui/open.h"
#include "signals/signals.h"

namespace quenzo {
class Extendable;
}

namespace quenzo::gui {

class PageView;

// The style names of "textstyle-changed" as the edit bar shows them: empty
// names dropped, every word capitalized ("h2" gives "H2"), joined by ", ".
std::string format_style_info(const std::optional<std::vector<std::string>>& styles);

class EditActionMixin : public ConnectorMixin {
public:
    struct EditMenu {
        std::string label;
        std::string icon;
        Glib::RefPtr<Gio::Menu> menu;
    };

    explicit EditActionMixin(PageView& pageview);
    ~EditActionMixin() override;

    PageView& pageview;
    // Strong, emphasis, mark, strike, code, subscript, superscript.
    std::vector<ToggleActionMethod*> edit_format_actions;
    // List, heading and insert menu.
    std::vector<EditMenu> edit_menus;
    ActionMethod* edit_clear_action;
    Glib::RefPtr<Gio::Menu> insert_menu;

    // Empties the Insert menu and builds it again from the view's actions
    // and those of its extensions.
    void rebuild_insert_menu();

    // The names of the actions in a menu, section by section, in order.
    static std::vector<std::string> menu_action_names(const Glib::RefPtr<Gio::MenuModel>& menu);

private:
    void on_extensions_changed(Extendable& obj);
};

class EditBar : public Gtk::ActionBar, public EditActionMixin {
public:
    explicit EditBar(PageView& pageview);

    Gtk::Label insert_state_label;
    Gtk::Label style_info_label;

    // The menu buttons, in the order of edit_menus.
    const std::vector<Gtk::MenuButton*>& menu_buttons() const { return menu_buttons_; }
    Gtk::Button* clear_button() const { return clear_button_; }

private:
    void update_insert_state();
    void on_textstyle_changed(const std::optional<std::vector<std::string>>& styles);

    std::vector<Gtk::MenuButton*> menu_buttons_;
    Gtk::Button* clear_button_ = nullptr;
    sigc::connection overwrite_connection_;
};

class ToolBarEditBarManager : public EditActionMixin {
public:
    ToolBarEditBarManager(PageView& pageview, Gtk::Toolbar& toolbar);
    ~ToolBarEditBarManager() override;

    Gtk::Toolbar& toolbar;

    // Appends the format buttons, the menu buttons and a separator to the
    // tool bar given at construction (another one is a programming fault,
    // std::logic_error). Each fill makes new items.
    void populate_toolbar(Gtk::Toolbar& toolbar);

    // The formatting items placed by the last fill that still exist.
    std::vector<Gtk::ToolItem*> formatting_items() const;

private:
    Gtk::ToolItem* make_menu_tool_button(const EditMenu& menu);
    void on_readonly_changed(bool readonly);

    // The main window empties its tool bar whenever it likes: the items
    // are held weakly.
    std::vector<std::unique_ptr<WeakWidget>> formatting_items_;
};

}  // namespace quenzo::gui
