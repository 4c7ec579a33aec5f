/*
 * Keeps buttons, tool buttons and Gio actions in step with the actions they show. The create
 * functions build a managed widget and let connect_button attach a ButtonProxy, which is handed to
 * the action; get_gaction gives an action a single GActionProxy in a similar way. From then on
 * control runs in both directions: a click or toggle activates the action, and the action passes
 * its sensitivity and state to its proxies. The functions that build or wire something refuse
 * radio actions with a logic_error.
 */
#include "gui/actions.h"

#include <gtkmm/image.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/toggletoolbutton.h>
#include <giomm/simpleactiongroup.h>

#include <memory>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/strings.h"
#include "gui/accessible.h"

namespace quenzo::gui {

namespace {

// A button or tool button that shows an action. Its signal handlers reach
// the proxy only through a weak reference, so a proxy dropped by the action
// is never called, and a destroyed widget leaves the action's proxies.
class ButtonProxy : public ActionProxy, public std::enable_shared_from_this<ButtonProxy> {
public:
    // Connects no signals yet: weak_from_this() is empty until make_shared has finished, so
    // handlers connected here would never find their proxy.
    ButtonProxy(BoundActionMethod& action, GtkWidget* widget) : action_(action), widget_(widget) {}
    ~ButtonProxy() override {
        // After "destroy" the pointer is null, so the ids are only disconnected from a widget that
        // still exists.
        if (widget_)
            for (gulong id : handlers_) g_signal_handler_disconnect(widget_, id);
    }

    // A toggle action on a toggle widget is given the state the widget has reached. Every other
    // pairing listens to "clicked", where a toggle action is activated without a target state.
    // Call it once, after the proxy is held by a shared_ptr.
    void connect() {
        bool toggles = GTK_IS_TOGGLE_BUTTON(widget_) || GTK_IS_TOGGLE_TOOL_BUTTON(widget_);
        auto* toggle = dynamic_cast<ToggleActionMethod*>(&action_);
        if (toggle && toggles) {
            // The state is copied before "toggled" is connected, so this first change does not
            // activate the action.
            set_active(toggle->get_active());
            handlers_.push_back(on("toggled", [](ButtonProxy& self) {
                auto& action = static_cast<ToggleActionMethod&>(self.action_);
                action.activate(self.widget_active());
            }));
        } else {
            handlers_.push_back(on("clicked", [](ButtonProxy& self) {
                if (auto* t = dynamic_cast<ToggleActionMethod*>(&self.action_))
                    t->activate(std::nullopt);
                else if (auto* a = dynamic_cast<ActionMethod*>(&self.action_))
                    a->activate();
            }));
        }
        handlers_.push_back(on("destroy", [](ButtonProxy& self) {
            // remove_proxy() may drop the action's reference to this object, so `keep` holds it
            // until the handler ends. The ids and widget_ are cleared before that, which leaves
            // the destructor nothing to disconnect.
            auto keep = self.shared_from_this();
            for (gulong id : self.handlers_) g_signal_handler_disconnect(self.widget_, id);
            self.handlers_.clear();
            self.widget_ = nullptr;
            self.action_.remove_proxy(&self);
        }));
        set_sensitive(action_.get_sensitive());
    }

    GtkWidget* widget() const { return widget_; }

    void set_sensitive(bool sensitive) override {
        if (widget_) gtk_widget_set_sensitive(widget_, sensitive);
    }
    void set_active(bool active) override {
        // Changing a toggle widget emits "toggled", which activates the action again; returning
        // when the states already match ends that circle. A plain button counts as inactive, so
        // `true` gets past this test but then matches neither widget type below.
        if (!widget_ || widget_active() == active) return;
        if (GTK_IS_TOGGLE_BUTTON(widget_)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_), active);
        if (GTK_IS_TOGGLE_TOOL_BUTTON(widget_))
            gtk_toggle_tool_button_set_active(GTK_TOGGLE_TOOL_BUTTON(widget_), active);
    }

private:
    using Handler = void (*)(ButtonProxy&);
    struct Closure {
        std::weak_ptr<ButtonProxy> proxy;
        Handler handler;
    };

    // Returns the handler id, needed to disconnect later. The locked proxy stays alive for the
    // whole call, and guard_callback stands between the handler and the toolkit's C code, through
    // which no C++ exception may pass. The closure is deleted by the toolkit together with the
    // signal connection.
    gulong on(const char* signal, Handler handler) {
        auto* closure = new Closure{weak_from_this(), handler};
        return g_signal_connect_data(
            widget_, signal, G_CALLBACK(+[](GtkWidget*, gpointer data) {
                auto* c = static_cast<Closure*>(data);
                if (auto proxy = c->proxy.lock())
                    guard_callback("Exception during a button's action", [&] { c->handler(*proxy); });
            }),
            closure, +[](gpointer data, GClosure*) { delete static_cast<Closure*>(data); }, GConnectFlags(0));
    }

    bool widget_active() const {
        if (GTK_IS_TOGGLE_BUTTON(widget_)) return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget_));
        if (GTK_IS_TOGGLE_TOOL_BUTTON(widget_))
            return gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(widget_));
        return false;
    }

    // A plain reference, so the action must outlive the proxy.
    BoundActionMethod& action_;
    // Not owned, and null once the widget is destroyed.
    GtkWidget* widget_;
    std::vector<gulong> handlers_;
};

// The Gio action of a bound action.
class GActionProxy : public ActionProxy {
public:
    // The handlers capture the action itself, so it must outlive this proxy. An action that is
    // neither a toggle nor an ActionMethod makes the reference cast throw std::bad_cast.
    explicit GActionProxy(BoundActionMethod& action) {
        auto* toggle = dynamic_cast<ToggleActionMethod*>(&action);
        if (toggle) {
            gaction_ = Gio::SimpleAction::create_bool(action.name(), toggle->get_active());
            activate_ = gaction_->signal_activate().connect(
                [toggle](const Glib::VariantBase&) { toggle->activate(std::nullopt); });
        } else {
            auto& plain = dynamic_cast<ActionMethod&>(action);
            gaction_ = Gio::SimpleAction::create(action.name());
            activate_ = gaction_->signal_activate().connect([&plain](const Glib::VariantBase&) { plain.activate(); });
        }
        gaction_->set_enabled(action.get_sensitive());
    }
    // The Gio action is reference counted and can live on in an action group; without the
    // disconnect, a later activation would still call into the action.
    ~GActionProxy() override { activate_.disconnect(); }

    const Glib::RefPtr<Gio::SimpleAction>& gaction() const { return gaction_; }
    void set_sensitive(bool sensitive) override { gaction_->set_enabled(sensitive); }
    // Setting the state does not emit "activate", so unlike a toggle button this needs no guard
    // against calling back. It fits only the boolean state made for toggle actions.
    void set_active(bool active) override { gaction_->set_state(Glib::Variant<bool>::create(active)); }

private:
    Glib::RefPtr<Gio::SimpleAction> gaction_;
    sigc::connection activate_;
};

bool is_toggle(const BoundActionMethod& action) { return action.kind() == ActionKind::Toggle; }

void require_button_action(const BoundActionMethod& action) {
    if (action.kind() == ActionKind::Radio)
        throw std::logic_error("A radio action has no button or Gio action: " + action.name());
}

std::string button_icon(const BoundActionMethod& action, const std::string& fallback) {
    if (!action.verb_icon().empty()) return action.verb_icon();
    if (!action.icon().empty()) return action.icon();
    if (!fallback.empty()) return fallback;
    throw std::logic_error("No icon or verb_icon defined for action \"" + action.name() + "\"");
}

}  // namespace

// The toolkit translates the string, so the mask follows the platform; the parsed key is dropped.
Gdk::ModifierType primary_modifier_mask() {
    guint key = 0;
    GdkModifierType mask = GdkModifierType(0);
    gtk_accelerator_parse(PRIMARY_MODIFIER_STRING, &key, &mask);
    return static_cast<Gdk::ModifierType>(mask);
}

void connect_button(BoundActionMethod& action, Gtk::Widget& button) {
    require_button_action(action);
    // A button that shows only an icon is read out by its action's label
    // ("Search", not "_Search...").
    if (GTK_IS_BUTTON(button.gobj()) && !gtk_button_get_label(GTK_BUTTON(button.gobj()))) {
        // Only a GtkButton without label gets here; tool buttons are another widget class and are
        // skipped. Of the dots, just one final group of three is cut off.
        std::string name = replace_all(action.label(), "_", "");
        if (name.ends_with("...")) name.resize(name.size() - 3);
        set_accessible_name(button, name);
    }
    // The local shared_ptr has to exist before connect(), which takes weak references from it.
    auto proxy = std::make_shared<ButtonProxy>(action, GTK_WIDGET(button.gobj()));
    proxy->connect();
    action.add_proxy(std::move(proxy));
}

// Proxies of other kinds and those whose widget is gone are passed over. The pointers are not
// owned and hold only while the widgets live.
std::vector<Gtk::Widget*> proxy_widgets(const BoundActionMethod& action) {
    std::vector<Gtk::Widget*> widgets;
    for (const auto& proxy : action.proxies())
        if (auto* button = dynamic_cast<const ButtonProxy*>(proxy.get()); button && button->widget())
            widgets.push_back(Glib::wrap(button->widget()));
    return widgets;
}

Gtk::Button* create_button(BoundActionMethod& action) {
    require_button_action(action);
    // The `true` turns on mnemonics, so an underscore in the label marks the access key.
    Gtk::Button* button = is_toggle(action) ? Gtk::make_managed<Gtk::ToggleButton>(action.label(), true)
                                            : Gtk::make_managed<Gtk::Button>(action.label(), true);
    button->set_tooltip_text(action.tooltip());
    connect_button(action, *button);
    return button;
}

Gtk::Button* create_icon_button(BoundActionMethod& action, const std::string& fallback_icon) {
    require_button_action(action);
    // The icon is looked up before a widget is made, so a missing icon throws without leaving an
    // unpacked managed widget behind.
    std::string icon = button_icon(action, fallback_icon);
    Gtk::Button* button = is_toggle(action) ? Gtk::make_managed<Gtk::ToggleButton>() : Gtk::make_managed<Gtk::Button>();
    button->add(*Gtk::make_managed<Gtk::Image>(icon, Gtk::ICON_SIZE_BUTTON));
    button->set_tooltip_text(action.tooltip());
    button->show_all();
    connect_button(action, *button);
    return button;
}

Gtk::ToolButton* create_tool_button(BoundActionMethod& action, const std::string& fallback_icon, bool connect) {
    require_button_action(action);
    if (is_toggle(action) && connect)
        throw std::logic_error("A toggle action's tool button is bound by Gio action name: " + action.name());
    std::string icon = button_icon(action, fallback_icon);
    Gtk::ToolButton* button =
        is_toggle(action) ? Gtk::make_managed<Gtk::ToggleToolButton>() : Gtk::make_managed<Gtk::ToolButton>();
    button->set_label(action.label());
    button->set_use_underline(true);
    button->set_icon_name(icon);
    button->set_tooltip_text(action.tooltip());
    // With `connect` false no proxy is attached, and the button follows the action only once the
    // caller binds it.
    if (connect) connect_button(action, *button);
    return button;
}

Glib::RefPtr<Gio::SimpleAction> get_gaction(BoundActionMethod& action) {
    require_button_action(action);
    // Made on the first request and then kept by the action, so later calls return the same Gio
    // action. The static_cast relies on the stored proxy being a GActionProxy.
    if (!action.gaction()) action.set_gaction(std::make_shared<GActionProxy>(action));
    return static_cast<GActionProxy*>(action.gaction())->gaction();
}

void initialize_actiongroup(Gtk::Widget& widget, ActionHolder& object, const std::string& prefix) {
    auto group = Gio::SimpleActionGroup::create();
    // A radio action in the object makes get_gaction throw, and then no group is inserted into the
    // widget.
    for (const auto& [name, action] : get_actions(object)) group->add_action(get_gaction(*action));
    widget.insert_action_group(prefix, group);
}

}  // namespace quenzo::gui
