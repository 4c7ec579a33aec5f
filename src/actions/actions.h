#pragma once
// User commands. Every menu item, toolbar or header-bar button and keyboard
// shortcut runs an action: a method of a window, a page view or a plugin
// extension, declared once per class with its label, icons, accelerators and
// menu hints. Each object gets one bound action per declaration, which runs
// the method, keeps its sensitivity (and state) and keeps the widgets and
// toolkit actions that show it (its proxies) in step. Nothing here knows the
// toolkit: proxies are reached through the ActionProxy interface, which
// src/gui implements for buttons and toolkit actions.
//
//   class MainWindow : public Gtk::Window, public ActionHolder {
//       QUENZO_ACTIONS(MainWindow)
//   public:
//       void open_page_back();
//       void toggle_editable(bool active);
//       void set_pathbar(const std::string& key);
//   };
//   const ActionTable& MainWindow::class_action_table() {
//       static const ActionTable table("MainWindow", {
//           action("open_page_back", &MainWindow::open_page_back,
//                  {.label = "_Back", .accelerator = "<alt>Left", .menuhints = "go"}),
//           toggle_action("toggle_editable", &MainWindow::toggle_editable,
//                         {.label = "Editable", .verb_icon = "document-edit-symbolic"}),
//           radio_action("set_pathbar", &MainWindow::set_pathbar, "P_athbar",
//                        {radio_option("none", "_None"), radio_option("recent", "_Recent pages")}),
//       });
//       return table;
//   }
//   get_action(window, "open_page_back").set_sensitive(false);
//
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quenzo {

// The accelerator prefix of the platform's main modifier.
inline constexpr const char* PRIMARY_MODIFIER_STRING = "<Primary>";

class ActionHolder;
class BoundActionMethod;

enum class ActionKind { Plain, Toggle, Radio };

// What the markers take; designated initialisers name what is given.
struct ActionOptions {
    std::string label = {};
    std::string accelerator = {};
    std::string icon = {};       // a "noun" icon shown with the label
    std::string verb_icon = {};  // a "verb" icon for icon-only buttons
    std::string menuhints = {};  // hints joined by ":", e.g. "tools:headerbar"
    std::string alt_accelerator = {};
    std::string tooltip = {};  // default: the label without "_"
};

struct ToggleActionOptions {
    std::string label = {};
    std::string accelerator = {};
    std::string icon = {};
    std::string verb_icon = {};
    bool init = false;
    std::string menuhints = {};
    std::string tooltip = {};
};

struct RadioOption {
    std::string key;
    std::string label;
    std::string accelerator;
    std::string tooltip;  // the label without "_"
};
RadioOption radio_option(std::string key, std::string label, std::string accelerator = {});

// One member of the toolkit radio group of a radio action.
struct RadioEntry {
    std::string name;  // action name, "_", key
    std::string label;
    std::string accelerator;
    std::string tooltip;
    int value = 0;
};

// The declaration of an action: made once per class, shared by all objects.
class ActionClassMethod {
public:
    virtual ~ActionClassMethod() = default;

    virtual ActionKind kind() const { return ActionKind::Plain; }
    const std::string& name() const { return name_; }
    // The label and the tooltip as the user reads them: the declarations
    // hold them in English, and every menu, button and toolkit action takes
    // them from here, through the message catalog. A tooltip that was not
    // given is the translated label without "_".
    std::string label() const;
    std::string tooltip() const;
    const std::string& icon() const { return icon_; }
    const std::string& verb_icon() const { return verb_icon_; }
    virtual bool hasicon() const { return !icon_.empty() || !verb_icon_.empty(); }
    // The hint text split at ":"; no hints give one empty hint.
    const std::vector<std::string>& menuhints() const { return menuhints_; }
    bool has_menuhint(std::string_view hint) const;
    const std::string& accelerator() const { return accelerator_; }
    const std::string& alt_accelerator() const { return alt_accelerator_; }

    // A new bound action of this declaration for one object.
    virtual std::unique_ptr<BoundActionMethod> bind(ActionHolder& object) const;

protected:
    ActionClassMethod(std::string name, std::string label, std::string tooltip, std::string icon,
                      std::string verb_icon, std::string menuhints, std::string accelerator,
                      std::string alt_accelerator);

public:
    // Markers only; use action().
    template <class F>
    static std::shared_ptr<const ActionClassMethod> make(std::string name, F method, ActionOptions o);
    void run(ActionHolder& object) const { run_(object); }

private:
    std::string name_, label_, tooltip_, icon_, verb_icon_;
    std::vector<std::string> menuhints_;
    std::string accelerator_, alt_accelerator_;
    std::function<void(ActionHolder&)> run_;
};

class ToggleActionClassMethod : public ActionClassMethod {
public:
    ActionKind kind() const override { return ActionKind::Toggle; }
    bool init() const { return init_; }
    std::unique_ptr<BoundActionMethod> bind(ActionHolder& object) const override;

    template <class F>
    static std::shared_ptr<const ActionClassMethod> make(std::string name, F method, ToggleActionOptions o);
    void run(ActionHolder& object, bool active) const { run_toggle_(object, active); }

private:
    ToggleActionClassMethod(std::string name, ToggleActionOptions o);
    bool init_ = false;
    std::function<void(ActionHolder&, bool)> run_toggle_;
};

class RadioActionClassMethod : public ActionClassMethod {
public:
    ActionKind kind() const override { return ActionKind::Radio; }
    bool hasicon() const override { return false; }
    // Translated, like label().
    std::string menulabel() const;
    const std::vector<std::string>& keys() const { return keys_; }
    // The members with translated labels and tooltips.
    std::vector<RadioEntry> entries() const;
    std::unique_ptr<BoundActionMethod> bind(ActionHolder& object) const override;

    template <class F>
    static std::shared_ptr<const ActionClassMethod> make(std::string name, F method, std::string menulabel,
                                                         std::vector<RadioOption> options, std::string menuhints);
    void run(ActionHolder& object, const std::string& key) const { run_radio_(object, key); }

private:
    RadioActionClassMethod(std::string name, std::string menulabel, const std::vector<RadioOption>& options,
                           std::string menuhints);
    std::string menulabel_;
    std::vector<std::string> keys_;
    std::vector<RadioEntry> entries_;
    std::function<void(ActionHolder&, const std::string&)> run_radio_;
};

using ActionDeclaration = std::shared_ptr<const ActionClassMethod>;

namespace detail {
template <class F>
struct method_class;
template <class C, class R, class... A>
struct method_class<R (C::*)(A...)> {
    using type = C;
};
template <class C, class R, class... A>
struct method_class<R (C::*)(A...) noexcept> {
    using type = C;
};
template <class F>
using method_class_t = typename method_class<F>::type;
}  // namespace detail

// Markers: a method of class C becomes an action. The method's signature is
// checked when the class is compiled: a plain action takes no argument, a
// toggle action the new state, a radio action the chosen key.
template <class F>
ActionDeclaration action(std::string name, F method, ActionOptions options = {}) {
    using C = detail::method_class_t<F>;
    static_assert(std::is_invocable_v<F, C&>, "a plain action's method takes no argument: incompatible argspec");
    return ActionClassMethod::make(std::move(name), method, std::move(options));
}
template <class F>
ActionDeclaration toggle_action(std::string name, F method, ToggleActionOptions options = {}) {
    using C = detail::method_class_t<F>;
    static_assert(std::is_invocable_v<F, C&, bool>, "a toggle action's method takes the new state: incompatible argspec");
    return ToggleActionClassMethod::make(std::move(name), method, std::move(options));
}
template <class F>
ActionDeclaration radio_action(std::string name, F method, std::string menulabel, std::vector<RadioOption> options,
                               std::string menuhints = {}) {
    using C = detail::method_class_t<F>;
    static_assert(std::is_invocable_v<F, C&, const std::string&>,
                  "a radio action's method takes the chosen key: incompatible argspec");
    return RadioActionClassMethod::make(std::move(name), method, std::move(menulabel), std::move(options),
                                        std::move(menuhints));
}

// The action declarations of a class, with those of its base classes; a
// declaration of the same name in the class itself wins.
class ActionTable {
public:
    ActionTable(std::string class_name, std::vector<ActionDeclaration> actions,
                std::vector<const ActionTable*> parents = {});

    const std::string& class_name() const { return class_name_; }
    // Every declaration, sorted by name.
    const std::vector<const ActionClassMethod*>& declarations() const { return sorted_; }
    const ActionClassMethod* find(std::string_view name) const;

private:
    std::string class_name_;
    std::vector<ActionDeclaration> own_;
    std::vector<const ActionClassMethod*> sorted_;
};

// Something the toolkit keeps on an object or a bound action (its toolkit
// action group, its Gio action); only the GUI knows what it holds.
class ToolkitData {
public:
    virtual ~ToolkitData() = default;
};

// A widget or toolkit action that shows a bound action.
class ActionProxy : public ToolkitData {
public:
    virtual void set_sensitive(bool sensitive) = 0;
    // Toggle proxies follow the state.
    virtual void set_active(bool) {}
    // Radio proxies select the member of that key.
    virtual void select_key(const std::string&) {}
};

// Base of the classes that declare actions: holds the bound actions, made on
// first access and living as long as the object.
class ActionHolder {
public:
    ActionHolder() = default;
    virtual ~ActionHolder();
    ActionHolder(const ActionHolder&) = delete;
    ActionHolder& operator=(const ActionHolder&) = delete;

    virtual const ActionTable& action_table() const = 0;

    BoundActionMethod& bound_action(const ActionClassMethod& declaration);

    // The toolkit action group made for this object (`actiongroup`), or null.
    ToolkitData* actiongroup() const { return actiongroup_.get(); }
    void set_actiongroup(std::unique_ptr<ToolkitData> group) { actiongroup_ = std::move(group); }

    // Other holders whose actions list as this object's own (list_actions),
    // after its own and before those of plugin extensions: the notebook
    // commands that a window carries, for one. Not owned: the owner takes a
    // holder out before it goes. Adding one twice adds it once.
    void add_extension_object(ActionHolder& holder);
    void remove_extension_object(ActionHolder& holder);
    const std::vector<ActionHolder*>& extension_objects() const { return extension_objects_; }

private:
    std::map<const ActionClassMethod*, std::unique_ptr<BoundActionMethod>> bound_;
    std::unique_ptr<ToolkitData> actiongroup_;
    std::vector<ActionHolder*> extension_objects_;
};

#define QUENZO_ACTIONS(Class)                                                                    \
public:                                                                                          \
    static const ::quenzo::ActionTable& class_action_table();                                    \
    const ::quenzo::ActionTable& action_table() const override { return class_action_table(); } \
                                                                                                 \
private:

// An action bound to one object.
class BoundActionMethod {
public:
    BoundActionMethod(ActionHolder& object, const ActionClassMethod& declaration);
    virtual ~BoundActionMethod();
    BoundActionMethod(const BoundActionMethod&) = delete;
    BoundActionMethod& operator=(const BoundActionMethod&) = delete;

    ActionHolder& object() const { return object_; }
    const ActionClassMethod& declaration() const { return declaration_; }
    ActionKind kind() const { return declaration_.kind(); }
    const std::string& name() const { return declaration_.name(); }
    std::string label() const { return declaration_.label(); }
    std::string tooltip() const { return declaration_.tooltip(); }
    const std::string& icon() const { return declaration_.icon(); }
    const std::string& verb_icon() const { return declaration_.verb_icon(); }
    bool hasicon() const { return declaration_.hasicon(); }
    const std::vector<std::string>& menuhints() const { return declaration_.menuhints(); }

    bool get_sensitive() const { return sensitive_; }
    // Also enables or disables the Gio action and every proxy.
    void set_sensitive(bool sensitive);

    // The proxies (`_proxies`), in order of wiring.
    const std::vector<std::shared_ptr<ActionProxy>>& proxies() const { return proxies_; }
    void add_proxy(std::shared_ptr<ActionProxy> proxy);
    // A widget proxy leaves when its widget is destroyed.
    void remove_proxy(const ActionProxy* proxy);

    // The Gio action, made once by the GUI (get_gaction); it follows the
    // sensitivity and state like a proxy.
    ActionProxy* gaction() const { return gaction_.get(); }
    void set_gaction(std::shared_ptr<ActionProxy> gaction) { gaction_ = std::move(gaction); }

protected:
    // Proxies and the Gio action, taken as a copy: a proxy may leave while
    // they are updated.
    std::vector<std::shared_ptr<ActionProxy>> all_proxies() const;

private:
    ActionHolder& object_;
    const ActionClassMethod& declaration_;
    bool sensitive_ = true;
    std::vector<std::shared_ptr<ActionProxy>> proxies_;
    std::shared_ptr<ActionProxy> gaction_;
};

class ActionMethod : public BoundActionMethod {
public:
    using BoundActionMethod::BoundActionMethod;
    // Runs the method; an insensitive action refuses ("Action not senitive:
    // %s", a std::logic_error). Failures reach the caller.
    virtual void call();
    // Activation from the user interface: failures go to the error handler.
    virtual void activate();
};

class ToggleActionMethod : public ActionMethod {
public:
    ToggleActionMethod(ActionHolder& object, const ToggleActionClassMethod& declaration);
    const ToggleActionClassMethod& toggle_declaration() const;

    bool get_active() const { return active_; }
    // Changes the state and the proxies without running the method.
    void set_active(bool active);
    // With no state the state flips; the current state does nothing.
    void call(std::optional<bool> active);
    void call() override { call(std::nullopt); }
    // Activation from a proxy with its new state (a Gio action gives none);
    // ignored while the action runs its method or updates its proxies.
    void activate(std::optional<bool> active);
    void activate() override { activate(std::nullopt); }
    bool muted() const { return muted_ > 0; }

private:
    class Mute;
    bool active_;
    int muted_ = 0;
};

class RadioActionMethod : public BoundActionMethod {
public:
    RadioActionMethod(ActionHolder& object, const RadioActionClassMethod& declaration);
    const RadioActionClassMethod& radio_declaration() const;
    std::string menulabel() const { return radio_declaration().menulabel(); }
    std::vector<RadioEntry> entries() const { return radio_declaration().entries(); }

    // The current key; empty (none) until the first call or set_state.
    const std::string& get_state() const { return state_; }
    // Selects the key in every proxy without running the method.
    void set_state(const std::string& key);
    // A key that is not declared is refused (std::invalid_argument
    // "Invalid key: %s").
    void call(const std::string& key);
    // A radio-group member named action name, "_", key became the selected
    // one; failures go to the error handler.
    void activate_member(const std::string& member_name);

private:
    std::string state_;
};

// True when the object's class declares an action of that name ("-" read
// as "_").
bool hasaction(const ActionHolder& object, std::string_view name);
// The pairs (name, bound action) of every action of the object's class,
// sorted by name.
std::vector<std::pair<std::string, BoundActionMethod*>> get_actions(ActionHolder& object);
// get_actions() of the object, then of each of its extension objects, then
// of each of its plugin extensions that declares actions, in the order in
// which they were attached: what the menus of a window with plugin
// extensions offer.
std::vector<std::pair<std::string, BoundActionMethod*>> list_actions(ActionHolder& object);
// The bound action of that name; a missing name or another kind is a
// programming fault (std::logic_error).
BoundActionMethod& get_bound_action(ActionHolder& object, std::string_view name);
ActionMethod& get_action(ActionHolder& object, std::string_view name);
ToggleActionMethod& get_toggle_action(ActionHolder& object, std::string_view name);
RadioActionMethod& get_radio_action(ActionHolder& object, std::string_view name);

// ---- marker templates

template <class F>
std::shared_ptr<const ActionClassMethod> ActionClassMethod::make(std::string name, F method, ActionOptions o) {
    using C = detail::method_class_t<F>;
    std::shared_ptr<ActionClassMethod> decl(new ActionClassMethod(
        std::move(name), std::move(o.label), std::move(o.tooltip), std::move(o.icon), std::move(o.verb_icon),
        std::move(o.menuhints), std::move(o.accelerator), std::move(o.alt_accelerator)));
    decl->run_ = [method](ActionHolder& object) { (dynamic_cast<C&>(object).*method)(); };
    return decl;
}

template <class F>
std::shared_ptr<const ActionClassMethod> ToggleActionClassMethod::make(std::string name, F method,
                                                                       ToggleActionOptions o) {
    using C = detail::method_class_t<F>;
    std::shared_ptr<ToggleActionClassMethod> decl(new ToggleActionClassMethod(std::move(name), std::move(o)));
    decl->run_toggle_ = [method](ActionHolder& object, bool active) { (dynamic_cast<C&>(object).*method)(active); };
    return decl;
}

template <class F>
std::shared_ptr<const ActionClassMethod> RadioActionClassMethod::make(std::string name, F method,
                                                                      std::string menulabel,
                                                                      std::vector<RadioOption> options,
                                                                      std::string menuhints) {
    using C = detail::method_class_t<F>;
    std::shared_ptr<RadioActionClassMethod> decl(
        new RadioActionClassMethod(std::move(name), std::move(menulabel), options, std::move(menuhints)));
    decl->run_radio_ = [method](ActionHolder& object, const std::string& key) {
        (dynamic_cast<C&>(object).*method)(key);
    };
    return decl;
}

}  // namespace quenzo
