/*
 * Switches a notebook window between editable and read-only and keeps its commands, stored state
 * and buttons in step. set_state() brings in a stored or locked state and, unless locked, passes
 * it on to the toggle action. apply() carries out the effects of a switch and announces it last,
 * when commands, state and buttons already agree. Buttons are found anew at each styling, so none
 * are remembered here.
 */
#include "gui/mainwindow/editabletoggle.h"

#include "base/i18n.h"
#include "gui/actions.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {

namespace {

constexpr const char* toggle_name = "toggle_editable";

void set_suggested(Gtk::Widget& widget, bool suggested) {
    auto context = widget.get_style_context();
    if (suggested)
        context->add_class("suggested-action");
    else
        context->remove_class("suggested-action");
}

}  // namespace

EditableToggle::EditableToggle(ActionHolder& window, Gtk::Toolbar& toolbar) : window_(window), toolbar_(toolbar) {}

void EditableToggle::apply(bool readonly, const Glib::RefPtr<Gtk::UIManager>& uimanager, ConfigDict* uistate) {
    if (uimanager) {
        for (const auto& group : uimanager->get_action_groups()) {
            for (const auto& gtk_action : group->get_actions()) {
                // The flag has three states: none for actions that carry no mark, true for those
                // that only read, and false for those that change something. Only the last kind is
                // switched, so other actions keep their sensitivity.
                auto flag = gtk_action_readonly_flag(gtk_action);
                if (flag && !*flag) gtk_action->set_sensitive(!readonly);
            }
        }
    }
    if (uistate && uistate->definition("readonly")) uistate->set("readonly", readonly);
    // The action takes its new state only once this returns.
    style_buttons(readonly);
    signal_readonly_changed_.emit(readonly);
}

void EditableToggle::set_state(bool editable, bool locked) {
    auto& toggle = get_toggle_action(window_, toggle_name);
    // A lock returns before the toggle is called, so the stored state is not applied while it
    // lasts.
    if (locked) {
        if (toggle.get_sensitive()) toggle.set_sensitive(false);
        for (Gtk::Widget* widget : proxy_widgets(toggle))
            widget->set_tooltip_text(tr("Page is read-only and cannot be edited"));
        locked_ = true;
        return;
    }
    // Undoes an earlier lock, giving the buttons their normal tooltip back before the state is
    // applied.
    if (locked_ || !toggle.get_sensitive()) {
        toggle.set_sensitive(true);
        for (Gtk::Widget* widget : proxy_widgets(toggle)) widget->set_tooltip_text(toggle.tooltip());
        locked_ = false;
    }
    toggle.call(editable);
}

Gtk::Button* EditableToggle::headerbar_button() { return create_icon_button(get_bound_action(window_, toggle_name)); }

Gtk::ToolItem* EditableToggle::tool_button() {
    Gtk::ToolButton* button = create_tool_button(get_bound_action(window_, toggle_name), {}, false);
    gtk_actionable_set_action_name(GTK_ACTIONABLE(button->gobj()), "win.toggle_editable");
    return button;
}

// An active toggle means editable, hence the negation.
void EditableToggle::style_buttons() { style_buttons(!get_toggle_action(window_, toggle_name).get_active()); }

void EditableToggle::style_buttons(bool readonly) {
    for (Gtk::Widget* widget : proxy_widgets(get_bound_action(window_, toggle_name))) set_suggested(*widget, readonly);
    for (Gtk::Widget* item : toolbar_.get_children()) {
        // A toolbar can also hold items without an action, such as separators. The button is
        // recognised by the action name that tool_button() gave it, so the two texts must stay
        // equal.
        if (!GTK_IS_ACTIONABLE(item->gobj())) continue;
        const char* name = gtk_actionable_get_action_name(GTK_ACTIONABLE(item->gobj()));
        if (!name || std::string(name) != "win.toggle_editable") continue;
        set_suggested(*item, readonly);
    }
}

}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
