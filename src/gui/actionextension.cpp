/*
 * Puts the actions of an extension into the menus, the header bar and the toolbar, and takes them
 * out of the first two again. add_actions merges one piece of menu XML per action into a UIManager
 * and keeps the merge ids, the action group and the manager, which remove_actions needs to undo
 * it. Header bar buttons are not recorded: they are found again by comparing an action's proxy
 * widgets with the children of the bar. Toolbars are filled separately, by a free function that
 * works on a list of action holders.
 */
#include "gui/actionextension.h"

#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "gui/actions.h"
#include "gui/customtools.h"

namespace quenzo::gui {

namespace {

constexpr std::array<std::string_view, 7> menus = {"notebook", "page", "edit", "insert", "view", "tools", "go"};

bool names_menu(const std::string& hint) { return std::find(menus.begin(), menus.end(), hint) != menus.end(); }

// The header bar of the widget's top-level window, if it has one.
Gtk::HeaderBar* headerbar_of(Gtk::Widget* widget) {
    if (!widget) return nullptr;
    auto* window = dynamic_cast<Gtk::Window*>(widget->get_toplevel());
    // get_toplevel() returns the topmost ancestor, which is not a window while the widget is still
    // unparented, so the cast can give null.
    if (!window) return nullptr;
    GtkWidget* titlebar = gtk_window_get_titlebar(window->gobj());
    if (!titlebar || !GTK_IS_HEADER_BAR(titlebar)) return nullptr;
    return Glib::wrap(GTK_HEADER_BAR(titlebar));
}

bool in_headerbar(Gtk::HeaderBar& headerbar, Gtk::Widget* widget) {
    auto children = headerbar.get_children();
    return std::find(children.begin(), children.end(), widget) != children.end();
}

}  // namespace

ActionExtensionBase::ActionExtensionBase(PluginClass& plugin, Extendable& obj) : ExtensionBase(plugin, obj) {
    // Runs after the teardown of every subclass, whatever they override.
    add_teardown("ActionExtensionBase", [this] { remove_actions(); });
}

// Null when the extended object is not a widget; the header bar methods then do nothing.
Gtk::Widget* ActionExtensionBase::extended_widget() const { return dynamic_cast<Gtk::Widget*>(&obj()); }

std::string ActionExtensionBase::uimanager_xml(BoundActionMethod& action,
                                               const Glib::RefPtr<Gtk::ActionGroup>& actiongroup,
                                               const std::string& defaultmenu) {
    const auto& hints = action.menuhints();
    // "accelonly" counts at any position in the hints, while a menu name counts only as the first
    // hint.
    if (std::find(hints.begin(), hints.end(), "accelonly") != hints.end())
        return "<ui><accelerator action='" + action.name() + "'/></ui>";

    // With hints "page", "headerbar" the item goes to file_menu at page_plugin_items; with "edit"
    // first, to edit_menu at plugin_items. With "headerbar" first, defaultmenu decides, so "tools"
    // gives tools_menu.
    std::string menu = !hints.empty() && names_menu(hints.front()) ? hints.front() : defaultmenu;
    std::string menuaction, placeholder;
    if (menu == "notebook" || menu == "page") {
        menuaction = "file_menu";
        placeholder = menu + "_plugin_items";
    } else {
        menuaction = menu + "_menu";
        placeholder = "plugin_items";
    }

    std::string item;
    if (auto* radio = dynamic_cast<RadioActionMethod*>(&action)) {
        std::string submenu = action.name() + "_menu";
        // The submenu element needs an action of its own to supply its label. The lookup avoids
        // adding a second one under the same name to the group.
        if (!actiongroup->get_action(submenu)) actiongroup->add(Gtk::Action::create(submenu, radio->menulabel()));
        item = "<menu action='" + submenu + "'>";
        for (const auto& entry : radio->entries()) item += "<menuitem action='" + entry.name + "'/>";
        item += "</menu>";
    } else {
        item = "<menuitem action='" + action.name() + "'/>";
    }
    return "<ui><menubar name='menubar'><menu action='" + menuaction + "'><placeholder name='" + placeholder + "'>" +
           item + "</placeholder></menu></menubar></ui>";
}

void ActionExtensionBase::add_actions(const Glib::RefPtr<Gtk::UIManager>& uimanager) {
    auto actions = get_actions(*this);
    if (actions.empty()) return;
    uimanager_ = uimanager;
    actiongroup_ = get_gtk_actiongroup(*this);
    // Position 0 puts this group ahead of the others when the manager looks up an action by name.
    uimanager_->insert_action_group(actiongroup_, 0);
    for (auto& [name, action] : actions) {
        merge_ids_.push_back(uimanager_->add_ui_from_string(uimanager_xml(*action, actiongroup_, "tools")));
        if (action->declaration().has_menuhint("headerbar")) add_to_headerbar(*action);
    }
}

void ActionExtensionBase::add_headerbar_actions() {
    // Leaves early when there is no header bar, before the actions are collected. No manager or
    // merge id is stored on this path.
    if (!headerbar_of(extended_widget())) return;
    for (auto& [name, action] : get_actions(*this))
        if (action->declaration().has_menuhint("headerbar")) add_to_headerbar(*action);
}

void ActionExtensionBase::remove_actions() {
    if (uimanager_) {
        for (auto id : merge_ids_) uimanager_->remove_ui(id);
        if (actiongroup_) uimanager_->remove_action_group(actiongroup_);
        // The manager would rebuild its menus from an idle call, when the
        // window that holds them may be gone.
        if (!merge_ids_.empty()) uimanager_->ensure_update();
    }
    // Clearing the state makes a repeated call skip the menu part, and lets add_actions start
    // afresh.
    merge_ids_.clear();
    actiongroup_.reset();
    uimanager_.reset();
    // Done outside the manager check, because add_headerbar_actions places buttons without setting
    // a manager.
    for (auto& [name, action] : get_actions(*this))
        if (action->declaration().has_menuhint("headerbar")) remove_from_headerbar(*action);
}

void ActionExtensionBase::add_to_headerbar(BoundActionMethod& action) {
    Gtk::HeaderBar* headerbar = headerbar_of(extended_widget());
    if (!headerbar) return;
    // An action with an icon gets the icon button unless it is marked "is_important"; one without
    // an icon always takes create_button.
    Gtk::Button* button = action.hasicon() && !action.declaration().has_menuhint("is_important")
                              ? create_icon_button(action)
                              : create_button(action);
    if (action.declaration().has_menuhint("view"))
        headerbar->pack_end(*button);
    else
        headerbar->pack_start(*button);
    button->show();
}

void ActionExtensionBase::remove_from_headerbar(BoundActionMethod& action) {
    Gtk::HeaderBar* headerbar = headerbar_of(extended_widget());
    if (!headerbar) return;
    // An action can have proxies elsewhere, such as in a toolbar, so only direct children of this
    // bar are removed.
    for (Gtk::Widget* widget : proxy_widgets(action))
        if (in_headerbar(*headerbar, widget)) headerbar->remove(*widget);
}

void ActionExtensionBase::set_action_in_headerbar(BoundActionMethod& action, bool visible) {
    if (!visible) {
        remove_from_headerbar(action);
        return;
    }
    Gtk::HeaderBar* headerbar = headerbar_of(extended_widget());
    if (!headerbar) return;
    auto widgets = proxy_widgets(action);
    // add_to_headerbar does not look for an existing button itself; this check keeps repeated
    // calls with visible set from adding duplicates.
    bool shown = std::any_of(widgets.begin(), widgets.end(), [&](Gtk::Widget* w) { return in_headerbar(*headerbar, w); });
    if (!shown) add_to_headerbar(action);
}

namespace {

void append_custom_tool_buttons(Gtk::Toolbar& toolbar, bool after_tool_items) {
    // Shared by the buttons, for as long as they live.
    auto manager = std::make_shared<CustomToolManager>();
    // Stays true while hidden tools are skipped, so the separator appears only if a button follows
    // it. With tools hidden, shown, shown, it goes just before the second tool.
    bool first = true;
    for (const auto& tool : manager->tools()) {
        if (!tool->showintoolbar()) continue;
        if (first && after_tool_items) toolbar.append(*Gtk::make_managed<Gtk::SeparatorToolItem>());
        first = false;
        auto* image = Gtk::make_managed<Gtk::Image>(tool->get_pixbuf(toolbar.get_icon_size()));
        auto* button = Gtk::make_managed<Gtk::ToolButton>(*image, tool->name());
        button->set_tooltip_text(tool->comment());
        // The captured shared pointer keeps the manager alive after this function returns. The
        // handler belongs to the button, so the raw button pointer is valid whenever it runs.
        button->signal_clicked().connect(
            [manager, button, key = tool->key()] { manager->run_custom_tool(*button, key); });
        toolbar.append(*button);
    }
}

}  // namespace

void populate_toolbar_with_actions(Gtk::Toolbar& toolbar, const std::vector<ActionHolder*>& objects,
                                   bool include_headercontrols, bool include_customtools) {
    // Collected in two lists first, so that view buttons precede tool buttons whatever order the
    // objects and actions come in.
    std::vector<Gtk::ToolItem*> view_items, tool_items;
    for (ActionHolder* object : objects) {
        for (auto& [name, action] : list_actions(*object)) {
            const auto& declaration = action->declaration();
            bool headerbar = declaration.has_menuhint("headerbar");
            // This wins over a "toolbar" hint: an action with both hints is left out unless header
            // controls are included.
            if (headerbar && !include_headercontrols) continue;
            // A "toolbar" or "headerbar" hint is enough by itself; "view" and "tools" count only
            // for an action that has an icon.
            bool taken = declaration.has_menuhint("toolbar") || headerbar ||
                         (action->hasicon() && (declaration.has_menuhint("view") || declaration.has_menuhint("tools")));
            if (!taken) continue;
            Gtk::ToolButton* button = create_tool_button(*action, "system-run");
            if (declaration.has_menuhint("is_important")) button->set_is_important(true);
            (declaration.has_menuhint("view") ? view_items : tool_items).push_back(button);
        }
    }
    // The separator goes in only between two non-empty groups. Two view buttons, three tool
    // buttons and one shown custom tool give eight items: 2, separator, 3, separator, 1.
    if (!view_items.empty() && !tool_items.empty()) view_items.push_back(Gtk::make_managed<Gtk::SeparatorToolItem>());
    for (auto* item : view_items) toolbar.append(*item);
    for (auto* item : tool_items) toolbar.append(*item);
    if (include_customtools) append_custom_tool_buttons(toolbar, !tool_items.empty());
    toolbar.show_all();
}

}  // namespace quenzo::gui
