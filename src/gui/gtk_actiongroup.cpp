// The toolkit action groups of objects. GtkAction and GtkActionGroup are
// deprecated toolkit API; every use of it stays in this file.

#include <gtkmm/iconset.h>
#include <gtkmm/radioaction.h>
#include <gtkmm/toggleaction.h>

#include "gui/actions.h"

// Builds one toolkit action group for an object's bound actions and keeps both sides in step. The
// first get_gtk_actiongroup() call creates the group, stores it on the object and fills it; later
// calls return the stored one. A proxy ties each toolkit action or radio group to its bound
// action: the user's activation travels through a signal to the bound action, while sensitivity
// and state come back through the proxy's setters. Plain and toggle actions also carry a read-only
// flag derived from their menu hints.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace quenzo::gui {

namespace {

// set_data() keeps a bare pointer, so the flag is stored as the address of one of these constants,
// which live as long as the program. A null pointer can then still mean that no flag was set.
const bool readonly_true = true;
const bool readonly_false = false;
constexpr const char* readonly_key = "quenzo_readonly";

class ActionGroupData : public ToolkitData {
public:
    explicit ActionGroupData(Glib::RefPtr<Gtk::ActionGroup> group) : group(std::move(group)) {}
    Glib::RefPtr<Gtk::ActionGroup> group;
};

// A plain or toggle toolkit action showing a bound action.
class GtkActionProxy : public ActionProxy {
public:
    // The initial state is copied before the signal is connected, so building the proxy does not
    // activate the bound action. An action that is neither toggle nor plain throws std::bad_cast.
    GtkActionProxy(BoundActionMethod& action, Glib::RefPtr<Gtk::Action> gtk_action)
        : gtk_action_(std::move(gtk_action)) {
        gtk_action_->set_sensitive(action.get_sensitive());
        if (auto* toggle = dynamic_cast<ToggleActionMethod*>(&action)) {
            auto gtk_toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_static(gtk_action_);
            gtk_toggle->set_active(toggle->get_active());
            // The lambda holds a bare pointer, since a RefPtr inside the action's own signal would
            // make the action own itself.
            connection_ = gtk_toggle->signal_toggled().connect(
                [toggle, gtk_toggle = gtk_toggle.operator->()] { toggle->activate(gtk_toggle->get_active()); });
        } else {
            auto& plain = dynamic_cast<ActionMethod&>(action);
            connection_ = gtk_action_->signal_activate().connect([&plain] { plain.activate(); });
        }
    }
    // The group also holds the toolkit action, which can therefore outlive this proxy; once
    // disconnected it no longer calls the bound action captured by the lambda.
    ~GtkActionProxy() override { connection_.disconnect(); }

    void set_sensitive(bool sensitive) override { gtk_action_->set_sensitive(sensitive); }
    // A plain action fails the cast and is left alone. A real change emits "toggled", so
    // activate() is then called with the new state.
    void set_active(bool active) override {
        auto gtk_toggle = Glib::RefPtr<Gtk::ToggleAction>::cast_dynamic(gtk_action_);
        if (gtk_toggle && gtk_toggle->get_active() != active) gtk_toggle->set_active(active);
    }

private:
    Glib::RefPtr<Gtk::Action> gtk_action_;
    sigc::connection connection_;
};

// The radio group of a radio action; "changed" of its first member reports
// the newly selected member.
class GtkRadioProxy : public ActionProxy {
public:
    // Needs at least one member because of front(). The current state is selected before
    // connecting, so it is not reported back to the action.
    GtkRadioProxy(RadioActionMethod& action, std::vector<Glib::RefPtr<Gtk::RadioAction>> members)
        : members_(std::move(members)) {
        if (!action.get_state().empty()) select_key(action.get_state());
        // The toolkit emits "changed" on every member of the group, so listening to one gives a
        // single activate_member() call per change.
        connection_ = members_.front()->signal_changed().connect(
            [&action](const Glib::RefPtr<Gtk::RadioAction>& current) { action.activate_member(current->get_name()); });
    }
    ~GtkRadioProxy() override { connection_.disconnect(); }

    void set_sensitive(bool sensitive) override {
        for (const auto& member : members_) member->set_sensitive(sensitive);
    }
    // Matches by the end of the name: key "left" selects the first member whose name ends in
    // "_left". Without a match the selection stays as it was.
    void select_key(const std::string& key) override {
        std::string suffix = "_" + key;
        for (const auto& member : members_) {
            if (std::string(member->get_name()).ends_with(suffix)) {
                member->set_active(true);
                return;
            }
        }
    }

private:
    std::vector<Glib::RefPtr<Gtk::RadioAction>> members_;
    sigc::connection connection_;
};

// The action's own icon goes before the one of its verb; with neither, no icon is set.
void set_icon(const Glib::RefPtr<Gtk::Action>& gtk_action, const BoundActionMethod& action) {
    std::string icon = action.icon().empty() ? action.verb_icon() : action.icon();
    if (icon.empty()) return;
    // The program's own images are stock icons; everything else comes from
    // the icon theme.
    if (Gtk::IconSet::lookup_default(Gtk::StockID(icon)))
        gtk_action->set_stock_id(Gtk::StockID(icon));
    else
        gtk_action->set_icon_name(icon);
}

void add_with_accel(const Glib::RefPtr<Gtk::ActionGroup>& group, const Glib::RefPtr<Gtk::Action>& gtk_action,
                    const std::string& accelerator) {
    if (accelerator.empty())
        group->add(gtk_action);
    else
        group->add(gtk_action, Gtk::AccelKey(accelerator));
}

void add_action(const Glib::RefPtr<Gtk::ActionGroup>& group, BoundActionMethod& action, const std::string& name,
                const std::string& accelerator) {
    Glib::RefPtr<Gtk::Action> gtk_action;
    if (action.kind() == ActionKind::Toggle)
        gtk_action = Gtk::ToggleAction::create(name, action.label(), action.tooltip());
    else
        gtk_action = Gtk::Action::create(name, action.label(), action.tooltip());
    set_icon(gtk_action, action);
    // The flag is the inverse of action_changes_page(): an action with the "edit" or "insert" hint
    // gets false.
    set_gtk_action_readonly_flag(gtk_action, !action_changes_page(action.declaration()));
    action.add_proxy(std::make_shared<GtkActionProxy>(action, gtk_action));
    add_with_accel(group, gtk_action, accelerator);
}

void add_radio_group(const Glib::RefPtr<Gtk::ActionGroup>& group, RadioActionMethod& action) {
    Gtk::RadioAction::Group radio_group;
    std::vector<Glib::RefPtr<Gtk::RadioAction>> members;
    // Passing the same radio_group to each create() is what makes the members exclude one another.
    // No read-only flag is set here, so gtk_action_readonly_flag() gives nullopt for them.
    for (const auto& entry : action.entries()) {
        auto member = Gtk::RadioAction::create(radio_group, entry.name, entry.label, entry.tooltip);
        member->property_value() = entry.value;
        add_with_accel(group, member, entry.accelerator);
        members.push_back(member);
    }
    if (!members.empty()) action.add_proxy(std::make_shared<GtkRadioProxy>(action, std::move(members)));
}

}  // namespace

bool action_changes_page(const ActionClassMethod& declaration) {
    return declaration.has_menuhint("edit") || declaration.has_menuhint("insert");
}

Glib::RefPtr<Gtk::ActionGroup> get_gtk_actiongroup(ActionHolder& object) {
    if (auto* data = dynamic_cast<ActionGroupData*>(object.actiongroup())) return data->group;
    auto group = Gtk::ActionGroup::create(object.action_table().class_name());
    object.set_actiongroup(std::make_unique<ActionGroupData>(group));
    for (const auto& [name, action] : get_actions(object)) {
        if (auto* radio = dynamic_cast<RadioActionMethod*>(action)) {
            add_radio_group(group, *radio);
            continue;
        }
        add_action(group, *action, name, action->declaration().accelerator());
        // A toolkit action takes one accelerator, so the second one needs a twin under its own
        // name, "save_alt1" beside "save", with its own proxy to the same bound action.
        if (!action->declaration().alt_accelerator().empty())
            add_action(group, *action, name + "_alt1", action->declaration().alt_accelerator());
    }
    return group;
}

void set_gtk_action_readonly_flag(const Glib::RefPtr<Gtk::Action>& action, bool readonly) {
    action->set_data(readonly_key, const_cast<bool*>(readonly ? &readonly_true : &readonly_false));
}

std::optional<bool> gtk_action_readonly_flag(const Glib::RefPtr<Gtk::Action>& action) {
    const auto* flag = static_cast<const bool*>(action->get_data(readonly_key));
    if (!flag) return std::nullopt;
    return *flag;
}

}  // namespace quenzo::gui

G_GNUC_END_IGNORE_DEPRECATIONS
