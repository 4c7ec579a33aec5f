/*
 * Runs user commands for objects that declare them, and keeps the widgets that show a command in
 * step with it. Each class has one table of immutable declarations; an object turns a declaration
 * into a bound action on first access, and that bound action holds the sensitivity, state and
 * proxies. An activation from the interface passes through the bound action to the declaration's
 * stored function, which calls the object's method. Toggle and radio state changes only after that
 * method returns, and is then sent to the proxies. Bound actions refer to their object and
 * declaration without owning them, so both must outlive them.
 */
#include "actions/actions.h"

#include <algorithm>
#include <stdexcept>

#include "base/errors_report.h"
#include "base/i18n.h"
#include "base/log.h"
#include "base/strings.h"
#include "pluginframework/extensions.h"

namespace quenzo {

namespace {

const Logger logger("quenzo.actions");

// Every underscore is dropped, not just the first: "_Recent pages" gives "Recent pages", and a
// doubled underscore vanishes too.
std::string without_underscores(std::string_view label) {
    std::string out;
    for (char c : label)
        if (c != '_') out += c;
    return out;
}

std::vector<std::string> split_hints(std::string_view text) {
    std::vector<std::string> hints;
    std::size_t start = 0;
    while (true) {
        std::size_t colon = text.find(':', start);
        // The piece after the last colon is added before the loop ends, so "tools:headerbar" gives
        // two hints and "go:" gives "go" and an empty one.
        hints.emplace_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    return hints;
}

}  // namespace

RadioOption radio_option(std::string key, std::string label, std::string accelerator) {
    // Must come before the return, which moves the label away.
    std::string tooltip = without_underscores(label);
    return RadioOption{std::move(key), std::move(label), std::move(accelerator), std::move(tooltip)};
}

// ---- declarations

ActionClassMethod::ActionClassMethod(std::string name, std::string label, std::string tooltip, std::string icon,
                                     std::string verb_icon, std::string menuhints, std::string accelerator,
                                     std::string alt_accelerator)
    : name_(std::move(name)),
      label_(std::move(label)),
      tooltip_(std::move(tooltip)),
      icon_(std::move(icon)),
      verb_icon_(std::move(verb_icon)),
      menuhints_(split_hints(menuhints)),
      accelerator_(std::move(accelerator)),
      alt_accelerator_(std::move(alt_accelerator)) {}

std::string ActionClassMethod::label() const { return tr(label_); }

std::string ActionClassMethod::tooltip() const {
    // Underscores are removed after translation, because a translated label can carry its own in
    // another place.
    return tooltip_.empty() ? without_underscores(tr(label_)) : tr(tooltip_);
}

bool ActionClassMethod::has_menuhint(std::string_view hint) const {
    return std::find(menuhints_.begin(), menuhints_.end(), hint) != menuhints_.end();
}

std::unique_ptr<BoundActionMethod> ActionClassMethod::bind(ActionHolder& object) const {
    return std::make_unique<ActionMethod>(object, *this);
}

ToggleActionClassMethod::ToggleActionClassMethod(std::string name, ToggleActionOptions o)
    : ActionClassMethod(std::move(name), std::move(o.label), std::move(o.tooltip), std::move(o.icon),
                        std::move(o.verb_icon), std::move(o.menuhints), std::move(o.accelerator), {}),
      init_(o.init) {}

std::unique_ptr<BoundActionMethod> ToggleActionClassMethod::bind(ActionHolder& object) const {
    return std::make_unique<ToggleActionMethod>(object, *this);
}

RadioActionClassMethod::RadioActionClassMethod(std::string name, std::string menulabel,
                                               const std::vector<RadioOption>& options, std::string menuhints)
    : ActionClassMethod(std::move(name), {}, {}, {}, {}, std::move(menuhints), {}, {}),
      menulabel_(std::move(menulabel)) {
    // Values count from 0 in the order of the options. For "set_pathbar" with the options "none"
    // and "recent", the entries are "set_pathbar_none" with 0 and "set_pathbar_recent" with 1.
    int value = 0;
    for (const auto& option : options) {
        keys_.push_back(option.key);
        // The parameter "name" hides the accessor and was already moved into the base class, hence
        // the explicit this->name(). activate_member() relies on this form of the name to get the
        // key back.
        entries_.push_back(RadioEntry{this->name() + "_" + option.key, option.label, option.accelerator,
                                      option.tooltip, value++});
    }
}

std::string RadioActionClassMethod::menulabel() const { return tr(menulabel_); }

std::vector<RadioEntry> RadioActionClassMethod::entries() const {
    std::vector<RadioEntry> entries = entries_;
    for (RadioEntry& entry : entries) {
        // Compared while both texts are still untranslated; once the label is replaced, a derived
        // tooltip could no longer be told from one given on its own.
        const bool derived = entry.tooltip == without_underscores(entry.label);
        entry.label = tr(entry.label);
        entry.tooltip = derived ? without_underscores(entry.label) : tr(entry.tooltip);
    }
    return entries;
}

std::unique_ptr<BoundActionMethod> RadioActionClassMethod::bind(ActionHolder& object) const {
    return std::make_unique<RadioActionMethod>(object, *this);
}

// ---- table

ActionTable::ActionTable(std::string class_name, std::vector<ActionDeclaration> actions,
                         std::vector<const ActionTable*> parents)
    : class_name_(std::move(class_name)), own_(std::move(actions)) {
    // The map's order gives sorted_ the name order that the binary search in find() needs. Its
    // keys are views of names held by the declarations, and emplace keeps the first parent's entry
    // when two parents share a name. Parent declarations are held as bare pointers, so the parent
    // tables must outlive this one.
    std::map<std::string_view, const ActionClassMethod*> by_name;
    for (const auto* parent : parents)
        for (const auto* decl : parent->declarations()) by_name.emplace(decl->name(), decl);
    std::map<std::string_view, const ActionClassMethod*> own;
    for (const auto& decl : own_) {
        if (!own.emplace(decl->name(), decl.get()).second)
            throw std::logic_error("Action declared twice in " + class_name_ + ": " + decl->name());
        // Assignment, unlike the emplace above, replaces an inherited declaration of the same
        // name.
        by_name[decl->name()] = decl.get();
    }
    for (const auto& [name, decl] : by_name) sorted_.push_back(decl);
}

const ActionClassMethod* ActionTable::find(std::string_view name) const {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                               [](const ActionClassMethod* d, std::string_view n) { return d->name() < n; });
    return it != sorted_.end() && (*it)->name() == name ? *it : nullptr;
}

// ---- holder

ActionHolder::~ActionHolder() = default;

void ActionHolder::add_extension_object(ActionHolder& holder) {
    if (std::find(extension_objects_.begin(), extension_objects_.end(), &holder) == extension_objects_.end())
        extension_objects_.push_back(&holder);
}

void ActionHolder::remove_extension_object(ActionHolder& holder) { std::erase(extension_objects_, &holder); }

BoundActionMethod& ActionHolder::bound_action(const ActionClassMethod& declaration) {
    // Keyed by the declaration's address, not its name. A new slot starts null and is filled once;
    // later calls return the same object, so references handed out stay valid while the holder
    // lives.
    auto& slot = bound_[&declaration];
    if (!slot) slot = declaration.bind(*this);
    return *slot;
}

// ---- bound actions

BoundActionMethod::BoundActionMethod(ActionHolder& object, const ActionClassMethod& declaration)
    : object_(object), declaration_(declaration) {}

BoundActionMethod::~BoundActionMethod() = default;

std::vector<std::shared_ptr<ActionProxy>> BoundActionMethod::all_proxies() const {
    // The copied shared pointers also keep a proxy alive if it is removed during the caller's
    // loop.
    auto all = proxies_;
    if (gaction_) all.push_back(gaction_);
    return all;
}

void BoundActionMethod::set_sensitive(bool sensitive) {
    sensitive_ = sensitive;
    for (const auto& proxy : all_proxies()) proxy->set_sensitive(sensitive);
}

void BoundActionMethod::add_proxy(std::shared_ptr<ActionProxy> proxy) {
    // Only appends: the proxy is told of later changes, not of the current sensitivity or state.
    proxies_.push_back(std::move(proxy));
}

void BoundActionMethod::remove_proxy(const ActionProxy* proxy) {
    std::erase_if(proxies_, [proxy](const auto& p) { return p.get() == proxy; });
}

void ActionMethod::call() {
    if (!get_sensitive()) throw std::logic_error("Action not senitive: " + name());
    // Reached for plain actions only. Toggle actions override call(), and must, since their
    // declarations fill run_toggle_ and leave the plain function empty.
    declaration().run(object());
}

void ActionMethod::activate() {
    logger.debug("Action: %s", name());
    try {
        // Virtual, so a toggle would run its own version. The refusal of an insensitive action is
        // also caught here and goes to the handler.
        call();
    } catch (...) {
        exception_handler(format("Exception during action: %s", name()));
    }
}

// While alive, the toggle action ignores activations: its own method and its
// proxy updates must not activate it again.
class ToggleActionMethod::Mute {
public:
    // A count rather than a flag, because mutes nest: a method run by call() may itself call
    // set_active(), taking the count from 1 to 2 and back to 1, still muted.
    explicit Mute(ToggleActionMethod& action) : action_(action) { ++action_.muted_; }
    ~Mute() { --action_.muted_; }
    Mute(const Mute&) = delete;
    Mute& operator=(const Mute&) = delete;

private:
    ToggleActionMethod& action_;
};

ToggleActionMethod::ToggleActionMethod(ActionHolder& object, const ToggleActionClassMethod& declaration)
    : ActionMethod(object, declaration), active_(declaration.init()) {}

const ToggleActionClassMethod& ToggleActionMethod::toggle_declaration() const {
    // The cast holds because the constructor accepts only a toggle declaration.
    return static_cast<const ToggleActionClassMethod&>(declaration());
}

void ToggleActionMethod::set_active(bool active) {
    if (active == active_) return;
    // Stored before the proxies are told, so one that reads the state back sees the new value.
    active_ = active;
    Mute mute(*this);
    for (const auto& proxy : all_proxies()) proxy->set_active(active);
}

void ToggleActionMethod::call(std::optional<bool> active) {
    if (!get_sensitive()) throw std::logic_error("Action not senitive: " + name());
    bool state = active.value_or(!active_);
    if (state == active_) return;
    {
        Mute mute(*this);
        // The method runs while get_active() still gives the old state. If it throws, set_active()
        // below is skipped, so the state and proxies stay as they were. If it has already called
        // set_active() with the new state, the later call returns at once.
        toggle_declaration().run(object(), state);
    }
    set_active(state);
}

void ToggleActionMethod::activate(std::optional<bool> active) {
    if (muted()) return;
    if (active && *active == active_) return;
    bool state = active.value_or(!active_);
    logger.debug("Action: %s(%s)", name(), state ? "True" : "False");
    try {
        call(state);
    } catch (...) {
        exception_handler(format("Exception during toggle action: %s(%s)", name(), state ? "True" : "False"));
    }
    // A refused or failed call leaves the state as it was: proxies that
    // already show the new state go back.
    if (active && *active != active_) {
        // Example: the state is false, a proxy activates with true and the method throws; the
        // state is still false, so every proxy is set back to false. An activation without a state
        // skips this, as no new state was reported.
        Mute mute(*this);
        for (const auto& proxy : all_proxies()) proxy->set_active(active_);
    }
}

RadioActionMethod::RadioActionMethod(ActionHolder& object, const RadioActionClassMethod& declaration)
    : BoundActionMethod(object, declaration) {}

const RadioActionClassMethod& RadioActionMethod::radio_declaration() const {
    return static_cast<const RadioActionClassMethod&>(declaration());
}

void RadioActionMethod::set_state(const std::string& key) {
    // There is no mute for radio actions. Storing the key first is what stops a loop: a proxy that
    // reports the selection back reaches activate_member(), which ignores the current key. The key
    // is not checked against the declared ones here.
    state_ = key;
    for (const auto& proxy : all_proxies()) proxy->select_key(key);
}

void RadioActionMethod::call(const std::string& key) {
    const auto& keys = radio_declaration().keys();
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        throw std::invalid_argument("Invalid key: " + key);
    // Runs even when the key is already current, unlike a toggle. The state follows only on
    // success, so a method that throws leaves the old key selected.
    radio_declaration().run(object(), key);
    set_state(key);
}

void RadioActionMethod::activate_member(const std::string& member_name) {
    std::string prefix = name() + "_";
    if (!member_name.starts_with(prefix))
        throw std::logic_error("Radio member " + member_name + " does not belong to " + name());
    // For "set_pathbar_recent" the prefix is "set_pathbar_", 12 characters, which leaves "recent".
    // A name with another prefix throws above, outside the try block, and so reaches the caller.
    std::string key = member_name.substr(prefix.size());
    if (key == state_) return;
    logger.debug("Action: %s(%s)", name(), key);
    try {
        call(key);
    } catch (...) {
        exception_handler(format("Exception during action: %s(%s)", name(), key));
    }
}

// ---- lookup

bool hasaction(const ActionHolder& object, std::string_view name) {
    // Only this lookup maps "-" to "_"; get_bound_action() needs the exact declared name.
    std::string key(name);
    std::replace(key.begin(), key.end(), '-', '_');
    return object.action_table().find(key) != nullptr;
}

std::vector<std::pair<std::string, BoundActionMethod*>> get_actions(ActionHolder& object) {
    // Listing binds every declaration not yet bound. The pointers belong to the object and must
    // not be kept beyond its life.
    std::vector<std::pair<std::string, BoundActionMethod*>> out;
    for (const auto* decl : object.action_table().declarations())
        out.emplace_back(decl->name(), &object.bound_action(*decl));
    return out;
}

std::vector<std::pair<std::string, BoundActionMethod*>> list_actions(ActionHolder& object) {
    auto out = get_actions(object);
    for (ActionHolder* holder : object.extension_objects()) {
        // Uses get_actions(), so extension objects of an extension object are not followed. Equal
        // names from different holders all stay in the list.
        auto more = get_actions(*holder);
        out.insert(out.end(), more.begin(), more.end());
    }
    if (auto* extendable = dynamic_cast<Extendable*>(&object)) {
        for (const auto& extension : extendable->extensions()) {
            if (auto* holder = dynamic_cast<ActionHolder*>(extension.get())) {
                auto more = get_actions(*holder);
                out.insert(out.end(), more.begin(), more.end());
            }
        }
    }
    return out;
}

BoundActionMethod& get_bound_action(ActionHolder& object, std::string_view name) {
    const auto* decl = object.action_table().find(name);
    if (!decl) throw std::logic_error("No such action in " + object.action_table().class_name() + ": " + std::string(name));
    return object.bound_action(*decl);
}

namespace {
template <class T>
T& bound_as(ActionHolder& object, std::string_view name, const char* kind) {
    // A toggle action derives from ActionMethod, so get_action() accepts it too; a radio action
    // does not and is refused there.
    auto* action = dynamic_cast<T*>(&get_bound_action(object, name));
    if (!action) throw std::logic_error("Not " + std::string(kind) + ": " + std::string(name));
    return *action;
}
}  // namespace

ActionMethod& get_action(ActionHolder& object, std::string_view name) {
    return bound_as<ActionMethod>(object, name, "a plain or toggle action");
}
ToggleActionMethod& get_toggle_action(ActionHolder& object, std::string_view name) {
    return bound_as<ToggleActionMethod>(object, name, "a toggle action");
}
RadioActionMethod& get_radio_action(ActionHolder& object, std::string_view name) {
    return bound_as<RadioActionMethod>(object, name, "a radio action");
}

}  // namespace quenzo
