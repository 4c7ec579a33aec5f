/*
 * Builds the formatting controls of the page editor from the page view's actions, once as a bar of
 * its own and once as items for a tool bar. The shared base looks up the toggle actions and turns
 * tables of action names into menu models, and the two forms wrap these in buttons and popovers.
 * The Insert menu is one shared model, emptied and refilled in place when plugins change, so that
 * buttons bound to it follow by themselves. Both forms give the keyboard focus back to the page
 * when a menu closes. The tool bar form places nothing until populate_toolbar() is called.
 */
#include "gui/pageview/editbar.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/separatortoolitem.h>
#include <gtkmm/toggletoolbutton.h>

#include <algorithm>
#include <stdexcept>

#include "base/strings.h"
#include "gui/actions.h"
#include "gui/pageview/pageview.h"
#include "insertedobjects/insertedobjects.h"
#include "pluginframework/manager.h"

namespace quenzo::gui {

namespace {

// The order here is the order of the buttons in both bars. The constructor looks each name up as a
// toggle action, so a plain action does not belong in this list.
const char* const FORMAT_ACTIONS[] = {"toggle_format_strong", "toggle_format_emphasis", "toggle_format_mark",
                                      "toggle_format_strike", "toggle_format_code",     "toggle_format_sub",
                                      "toggle_format_sup"};

using Sections = std::vector<std::vector<std::string>>;

// Each inner list becomes one menu section. The names stand without the "pageview." prefix, which
// append_section() adds, because the bare name is the key for looking up the action's label.
const Sections LIST_MENU = {
    {"uncheck_checkbox", "toggle_checkbox", "xtoggle_checkbox", "migrate_checkbox", "transmigrate_checkbox"},
    {"apply_format_bullet_list", "apply_format_numbered_list", "apply_format_checkbox_list"},
    {"clear_list_format"},
};
const Sections HEADING_MENU = {
    {"apply_format_h1", "apply_format_h2", "apply_format_h3", "apply_format_h4", "apply_format_h5"},
    {"clear_heading_format"},
};
// The plugin section goes between the second and the last.
const Sections INSERT_MENU_HEAD = {{"attach_file"}, {"show_insert_image", "insert_text_from_file"}};
// rebuild_insert_menu() also reads these as names already placed, so an action listed here is not
// repeated among the plugin entries.
const std::vector<std::string> INSERT_MENU_TAIL = {"insert_date", "insert_line", "insert_link"};
// Insert actions with menu entries of their own elsewhere.
const char* const INSERT_MENU_EXCLUDED[] = {"insert_bullet_list", "insert_numbered_list", "insert_checkbox_list"};

void append_section(const Glib::RefPtr<Gio::Menu>& menu, PageView& pageview, const std::vector<std::string>& names) {
    // An empty list adds nothing, since even an empty section would count as an item of the menu.
    if (names.empty()) return;
    auto section = Gio::Menu::create();
    for (const std::string& name : names)
        section->append(get_bound_action(pageview, name).label(), "pageview." + name);
    menu->append_section(section);
}

Glib::RefPtr<Gio::Menu> build_menu(PageView& pageview, const Sections& sections) {
    auto menu = Gio::Menu::create();
    for (const auto& names : sections) append_section(menu, pageview, names);
    return menu;
}

// A letter after anything but a letter starts a word.
std::string title_case(const std::string& text) {
    // Walks by UTF-8 character, not by byte, so that accented letters change case too. "page-link"
    // gives "Page-Link". A digit ends a word as well, so "h2o" would give "H2O".
    std::string out;
    bool in_word = false;
    for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_isalpha(c)) {
            c = in_word ? g_unichar_tolower(c) : g_unichar_totitle(c);
            in_word = true;
        } else {
            in_word = false;
        }
        // Six bytes is the most g_unichar_to_utf8() writes. It adds no terminating zero, hence the
        // explicit length.
        char buf[6];
        out.append(buf, g_unichar_to_utf8(c, buf));
    }
    return out;
}

void remove_underlines(std::string& text) { text.erase(std::remove(text.begin(), text.end(), '_'), text.end()); }

}  // namespace

std::string format_style_info(const std::optional<std::vector<std::string>>& styles) {
    // No list at all reads the same as an empty one. The styles {"h2", "", "strong"} give "H2,
    // Strong".
    if (!styles) return {};
    std::vector<std::string> names;
    for (const std::string& style : *styles)
        if (!style.empty()) names.push_back(title_case(style));
    return join(names, ", ");
}

// ---- EditActionMixin -------------------------------------------------------------

EditActionMixin::EditActionMixin(PageView& pageview_)
    : pageview(pageview_), edit_clear_action(&get_action(pageview_, "clear_formatting")) {
    for (const char* name : FORMAT_ACTIONS) edit_format_actions.push_back(&get_toggle_action(pageview, name));
    // Created before edit_menus takes a reference to it, so that the entry there and this member
    // are the same object and a refill reaches both.
    insert_menu = Gio::Menu::create();
    edit_menus = {
        {"_List", "view-list-symbolic", build_menu(pageview, LIST_MENU)},
        {"_Heading", "format-text-heading-symbolic", build_menu(pageview, HEADING_MENU)},
        {"_Insert", "insert-image-symbolic", insert_menu},
    };
    // Filled at once, so that the menu is complete also when no plugin
    // ever extends the view; plugin changes rebuild it.
    rebuild_insert_menu();
    connectto(PluginManager(), "extensions-changed", [this](Extendable& obj) { on_extensions_changed(obj); });
}

// The handler captures this, so it has to be disconnected before the object is gone.
EditActionMixin::~EditActionMixin() { disconnect_all(); }

// The signal names the object whose extensions changed. Both sides are compared as Extendable
// addresses, since the Extendable part of a view need not lie at the view's own address.
void EditActionMixin::on_extensions_changed(Extendable& obj) {
    if (&obj == static_cast<Extendable*>(&pageview) || &obj == static_cast<Extendable*>(&inserted_object_types()))
        rebuild_insert_menu();
}

void EditActionMixin::rebuild_insert_menu() {
    // Emptied, not replaced: the buttons are bound to this very menu object and would go on
    // showing the old one.
    insert_menu->remove_all();
    std::vector<std::string> taken;
    for (const auto& names : INSERT_MENU_HEAD) taken.insert(taken.end(), names.begin(), names.end());
    taken.insert(taken.end(), INSERT_MENU_TAIL.begin(), INSERT_MENU_TAIL.end());
    taken.insert(taken.end(), std::begin(INSERT_MENU_EXCLUDED), std::end(INSERT_MENU_EXCLUDED));

    auto plugin_section = Gio::Menu::create();
    for (const auto& [name, action] : list_actions(pageview)) {
        // The first hint alone counts, so an action that has "insert" further back in its hints
        // gets no entry.
        if (action->menuhints().empty() || action->menuhints().front() != "insert") continue;
        if (std::find(taken.begin(), taken.end(), name) != taken.end()) continue;
        taken.push_back(name);
        plugin_section->append(action->label(), "pageview." + name);
    }

    for (const auto& names : INSERT_MENU_HEAD) append_section(insert_menu, pageview, names);
    // Without plugin entries the section is left out, so that the menu has no empty group between
    // the fixed ones.
    if (plugin_section->get_n_items() > 0) insert_menu->append_section(plugin_section);
    append_section(insert_menu, pageview, INSERT_MENU_TAIL);
}

// Calls itself for sections, so the names come out flat and in menu order. They keep their prefix,
// as in "pageview.insert_date".
std::vector<std::string> EditActionMixin::menu_action_names(const Glib::RefPtr<Gio::MenuModel>& menu) {
    std::vector<std::string> names;
    for (int i = 0; i < menu->get_n_items(); ++i) {
        if (auto section = menu->get_item_link(i, Gio::MENU_LINK_SECTION)) {
            auto inner = menu_action_names(section);
            names.insert(names.end(), inner.begin(), inner.end());
            continue;
        }
        Glib::VariantBase value = menu->get_item_attribute(i, Gio::MENU_ATTRIBUTE_ACTION, Glib::VARIANT_TYPE_STRING);
        if (value) names.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get());
    }
    return names;
}

// ---- EditBar -----------------------------------------------------------------------

EditBar::EditBar(PageView& pageview_) : EditActionMixin(pageview_) {
    for (ToggleActionMethod* action : edit_format_actions) {
        Gtk::Button* button = create_icon_button(*action);
        // A click leaves the typing where it was.
        button->signal_clicked().connect(
            [this, button] {
                // The focus goes back only if the click took it to the button; otherwise it stays
                // with the widget that has it.
                if (button->is_focus()) pageview.grab_focus();
            },
            true);
        pack_start(*button);
    }

    for (const EditMenu& entry : edit_menus) {
        auto* button = Gtk::make_managed<Gtk::MenuButton>();
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 3);
        auto* label = Gtk::make_managed<Gtk::Label>(entry.label, true);
        label->set_ellipsize(Pango::ELLIPSIZE_END);
        // The label sits in a box inside the button, so its underlined letter has to be linked to
        // the button by hand.
        label->set_mnemonic_widget(*button);
        box->pack_start(*label, true, true);
        box->pack_start(*Gtk::make_managed<Gtk::Image>("pan-down-symbolic", Gtk::ICON_SIZE_BUTTON), false, false);
        button->add(*box);
        button->set_use_popover(true);
        button->set_menu_model(entry.menu);
        // The popover comes into being with set_menu_model(), so it can be asked for only after
        // that call.
        if (Gtk::Popover* popover = button->get_popover())
            popover->signal_closed().connect([this] { pageview.grab_focus(); });
        menu_buttons_.push_back(button);
        pack_start(*button);
    }

    clear_button_ = create_icon_button(*edit_clear_action);
    clear_button_->signal_clicked().connect([this] { pageview.grab_focus(); }, true);
    // Widgets packed at the end line up from the outer edge inwards: this button is outermost,
    // then the mode label, then the styles.
    pack_end(*clear_button_);

    insert_state_label.set_sensitive(false);
    pack_end(insert_state_label);
    style_info_label.set_sensitive(false);
    style_info_label.set_ellipsize(Pango::ELLIPSIZE_END);
    pack_end(style_info_label);

    // The signal below reports changes only, so the label needs its first text here.
    update_insert_state();
    // Told after the view switched modes (Insert key or program).
    overwrite_connection_ =
        pageview.textview().property_overwrite().signal_changed().connect([this] { update_insert_state(); });
    connectto(pageview, "textstyle-changed",
              [this](const std::optional<std::vector<std::string>>& styles) { on_textstyle_changed(styles); });
}

void EditBar::update_insert_state() {
    insert_state_label.set_text(pageview.textview().get_overwrite() ? "OVR  " : "INS  ");
}

void EditBar::on_textstyle_changed(const std::optional<std::vector<std::string>>& styles) {
    style_info_label.set_text(format_style_info(styles));
}

// ---- ToolBarEditBarManager ------------------------------------------------------

ToolBarEditBarManager::ToolBarEditBarManager(PageView& pageview_, Gtk::Toolbar& toolbar_)
    : EditActionMixin(pageview_), toolbar(toolbar_) {
    // Action names are resolved from a widget upwards. With the view's group on the tool bar
    // itself, the buttons in it find their "pageview" actions wherever the bar stands.
    if (auto group = pageview.get_action_group("pageview")) toolbar.insert_action_group("pageview", group);
    connectto(pageview, "readonly-changed", [this](bool readonly) { on_readonly_changed(readonly); });
}

// Not left to the base destructor: the read-only handler uses formatting_items_, which is already
// destroyed by the time that one runs.
ToolBarEditBarManager::~ToolBarEditBarManager() { disconnect_all(); }

void ToolBarEditBarManager::populate_toolbar(Gtk::Toolbar& target) {
    if (&target != &toolbar) throw std::logic_error("The formatting items belong to the tool bar given first");
    // Forgets the items of the last fill but does not take them off the bar; emptying the bar is
    // up to the caller.
    formatting_items_.clear();
    for (ToggleActionMethod* action : edit_format_actions) {
        Gtk::ToolButton* button = create_tool_button(*action, {}, false);
        gtk_actionable_set_action_name(GTK_ACTIONABLE(button->gobj()), ("pageview." + action->name()).c_str());
        toolbar.append(*button);
        formatting_items_.push_back(std::make_unique<WeakWidget>(button));
    }
    for (const EditMenu& menu : edit_menus) {
        Gtk::ToolItem* item = make_menu_tool_button(menu);
        item->set_is_important(true);
        toolbar.append(*item);
        formatting_items_.push_back(std::make_unique<WeakWidget>(item));
    }
    toolbar.append(*Gtk::make_managed<Gtk::SeparatorToolItem>());
    // The signal reports changes only, so the present read-only state is applied to the new items
    // by hand.
    on_readonly_changed(pageview.readonly());
    toolbar.show_all();
}

// A toggle button and a popover that drive each other: pressing the button opens the popover, and
// closing the popover releases the button.
Gtk::ToolItem* ToolBarEditBarManager::make_menu_tool_button(const EditMenu& menu) {
    auto* button = Gtk::make_managed<Gtk::ToggleToolButton>();
    button->set_label(menu.label + "...");
    button->set_use_underline(true);
    std::string tooltip = menu.label + "...";
    remove_underlines(tooltip);
    button->set_tooltip_text(tooltip);
    button->set_icon_name(menu.icon);

    // Goes with its button when the window empties its tool bar.
    auto* popover = Gtk::make_managed<Gtk::Popover>(*button);
    popover->bind_model(menu.menu);
    Gtk::Popover* raw = popover;
    button->signal_toggled().connect([button, raw] {
        if (button->get_active())
            raw->popup();
        else
            raw->popdown();
    });
    // A click elsewhere can close the popover too. Without the reset the button would stay
    // pressed, and the next click would release it instead of opening the menu. set_active(false)
    // runs the toggled handler again, whose popdown() then has nothing left to close.
    raw->signal_closed().connect([this, button] {
        button->set_active(false);
        pageview.grab_focus();
    });
    return button;
}

// An entry whose widget is gone yields null and drops out, so the result can be shorter than the
// last fill.
std::vector<Gtk::ToolItem*> ToolBarEditBarManager::formatting_items() const {
    std::vector<Gtk::ToolItem*> items;
    for (const auto& item : formatting_items_)
        if (auto* widget = dynamic_cast<Gtk::ToolItem*>(item->get())) items.push_back(widget);
    return items;
}

// This covers the menu buttons as well, which have no action name of their own to follow.
void ToolBarEditBarManager::on_readonly_changed(bool readonly) {
    for (Gtk::ToolItem* item : formatting_items()) item->set_sensitive(!readonly);
}

}  // namespace quenzo::gui
