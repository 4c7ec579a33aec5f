/*
 * Holds configuration values that are checked against definitions, alone or grouped in sections,
 * and reports changes upward. Raw input for a key without a definition waits in input_ until
 * define() checks it and moves it to values_, so loading and defining may come in either order. A
 * selector gives a key a variant that is read in place of the plain one. The "changed" signal sets
 * modified_ through its default handler, and a SectionedConfigDict sends its own "changed" when a
 * section does. Bulk operations block the signal and send one at the end.
 */
#include "config/configdict.h"

#include <algorithm>
#include <stdexcept>

#include "base/log.h"
#include "base/strings.h"

namespace quenzo {

namespace {
const Logger configdict_log("quenzo.config");
}  // namespace

// ---- ControlledDict --------------------------------------------------------

const SignalTable& ControlledDict::class_signal_table() {
    static const SignalTable table(
        "ControlledDict", {SignalSpec::of<>("changed", SIGNAL_NORMAL).with_default(&ControlledDict::do_changed)},
        {&SignalEmitter::class_signal_table()});
    return table;
}

ControlledDict::~ControlledDict() {
    // Our handlers call back into this object: drop them before the
    // members go.
    disconnect_all();
}

void ControlledDict::do_changed() { modified_ = true; }

// Clearing the mark reaches down into the nested dicts, but setting it does not. In the other
// direction, a nested change marks the parent through the signal connected in listen_to().
void ControlledDict::set_modified(bool modified) {
    modified_ = modified;
    if (!modified)
        for (ControlledDict* nested : nested_dicts()) nested->set_modified(false);
}

void ControlledDict::listen_to(ControlledDict& nested) {
    // The handler captures a bare this, so it must be disconnected before this object goes.
    connectto(nested, "changed", [this] { changed(); });
}

void ControlledDict::stop_listening_to(ControlledDict& nested) { disconnect_from(nested); }

// ---- ConfigDict ------------------------------------------------------------

ConfigDict::ConfigDict(const ValueMap& initial) { input(initial); }

const ConfigDefinition* ConfigDict::definition(std::string_view key) const { return definition_ptr(key).get(); }

// Gives a reference into definitions_, or to a shared null pointer for an unknown key. Copy it
// before adding a definition, which can move the entries.
const ConfigDefinitionPtr& ConfigDict::definition_ptr(std::string_view key) const {
    static const ConfigDefinitionPtr none;
    for (const auto& [k, def] : definitions_)
        if (k == key) return def;
    return none;
}

// Key "font" with selector "dark" gives "font[dark]".
std::string ConfigDict::variant_key(std::string_view key, std::string_view selector) const {
    std::string out(key);
    out += '[';
    out += selector;
    out += ']';
    return out;
}

const Value* ConfigDict::stored(std::string_view key) const { return values_.find(key); }

// The first selector with a stored variant wins. With selectors a and b, "k" is looked up as
// "k[a]", then "k[b]", then "k".
const Value* ConfigDict::read(std::string_view key) const {
    for (const auto& selector : selectors_)
        if (const Value* v = stored(variant_key(key, selector))) return v;
    return stored(key);
}

// Input is treated leniently: a value that fails the check is logged and replaced by the default,
// whereas set() throws.
void ConfigDict::store_from_input(const std::string& key, const ConfigDefinition& definition, const Value& value) {
    Value checked;
    try {
        checked = definition.check(value);
    } catch (const ConfigValueError& e) {
        if (e.msg().empty())
            configdict_log.warning("Invalid config value for %s: \"%s\"", key, value.to_string());
        else
            configdict_log.warning("Invalid config value for %s: \"%s\" - %s", key, value.to_string(), e.msg());
        checked = definition.default_value();
    }
    values_.set(key, std::move(checked));
}

// Repeating an equal definition does nothing, so several places may define the same key; a
// differing one throws. The key gets its waiting input if there is any, otherwise the default, and
// no "changed" is sent.
void ConfigDict::define(const std::string& key, ConfigDefinitionPtr definition) {
    if (!definition) throw std::logic_error(format("Null definition for config key %s", key));
    if (const ConfigDefinition* existing = this->definition(key)) {
        if (existing->equals(*definition)) return;
        throw std::logic_error(format("Key is already defined with different definition: %s\n%s != %s", key,
                                      definition->describe(), existing->describe()));
    }
    definitions_.emplace_back(key, definition);
    if (const Value* raw = input_.find(key)) {
        // Copied because raw points into input_, and the erase on the next line removes that
        // entry.
        const Value value = *raw;
        input_.erase(key);
        store_from_input(key, *definition, value);
    } else {
        values_.set(key, definition->default_value());
    }
    // Input for a variant may have arrived before its key was defined. Variants of the current
    // selectors now take the same definition; those of other selectors keep waiting for
    // set_selectors().
    for (const auto& selector : selectors_) {
        const std::string variant = variant_key(key, selector);
        if (input_.contains(variant) && !this->definition(variant)) define(variant, definition);
    }
}

void ConfigDict::define(const Definitions& definitions) {
    for (const auto& [key, def] : definitions) define(key, def);
}

Value ConfigDict::setdefault(const std::string& key, const Value& default_value, const ConfigCheck& check,
                             bool allow_empty) {
    // Without a check or allow_empty, the caller accepts whatever definition the key already has.
    // Otherwise a definition is built, and define() throws if it differs from the existing one.
    const bool plain = check.kind() == ConfigCheck::Kind::None && !allow_empty;
    if (!(plain && definition(key))) define(key, build_config_definition(default_value, check, allow_empty));
    if (const Value* v = read(key)) return *v;
    // Defined, but the value was deleted: the default comes back.
    set(key, default_value);
    return *read(key);
}

// Sends no "changed", so loading values does not mark the dict as modified.
void ConfigDict::input(const std::string& key, const Value& value) {
    const std::size_t bracket = key.find('[');
    if (bracket != std::string::npos && !definition(key)) {
        const std::string base = key.substr(0, bracket);
        // The selector runs to the key's last character, the closing "]".
        const std::string selector = key.substr(bracket + 1, key.size() - bracket - 2);
        // Held as a copy, not a reference, since the emplace_back below may move the entry it
        // comes from.
        const ConfigDefinitionPtr base_def = definition_ptr(base);
        if (base_def && std::find(selectors_.begin(), selectors_.end(), selector) != selectors_.end())
            definitions_.emplace_back(key, base_def);
    }
    if (const ConfigDefinition* def = definition(key))
        store_from_input(key, *def, value);
    else
        input_.set(key, value);
}

void ConfigDict::input(const ValueMap& values) {
    for (const auto& [key, value] : values) input(key, value);
}

const Value& ConfigDict::operator[](std::string_view key) const {
    if (const Value* v = read(key)) return *v;
    throw ConfigKeyError(format("Config key \"%s\" has no value", key));
}

Value ConfigDict::get(std::string_view key, const Value& fallback) const {
    const Value* v = read(key);
    return v ? *v : fallback;
}

// Looks at the exact key only, passing over selectors and waiting input. With just "k[a]" stored
// and selector a set, contains("k") is false although get("k") finds a value.
bool ConfigDict::contains(std::string_view key) const { return stored(key) != nullptr; }

std::vector<std::string> ConfigDict::keys() const { return values_.keys(); }

// With k = 1, "k[a]" = 2 and selector a, the result is the single item k = 2: items_as_read() puts
// the variant's value under the plain key, and the bracketed keys are then removed.
std::vector<ConfigDict::Item> ConfigDict::items_by_selectors() const {
    std::vector<Item> out = items_as_read();
    std::erase_if(out, [](const Item& item) { return item.first.find('[') != std::string::npos; });
    return out;
}

// Writes to the entry that read() would take: the first selector's variant that has a value,
// otherwise the plain key. It does not create variants. A value that fails the check throws and
// leaves the old one in place.
void ConfigDict::set(const std::string& key, const Value& value) {
    std::string target = key;
    for (const auto& selector : selectors_) {
        std::string variant = variant_key(key, selector);
        if (definition(variant) && stored(variant)) {
            target = std::move(variant);
            break;
        }
    }
    const ConfigDefinition* def = definition(target);
    if (!def) throw ConfigKeyError(format("Config key \"%s\" has not been defined", target));
    Value checked;
    try {
        checked = def->check(value);
    } catch (const ConfigValueError& e) {
        throw ConfigValueError(format("Invalid config value for %s: \"%s\" - %s", target, value.to_string(), e.msg()));
    }
    values_.set(target, std::move(checked));
    changed();
}

// The definition stays, so the key can be set again and setdefault() can bring its default back.
// Dropping input that was still waiting sends no signal.
void ConfigDict::erase(std::string_view key) {
    if (values_.erase(key)) {
        changed();
        return;
    }
    if (input_.erase(key)) return;
    throw ConfigKeyError(format("Config key \"%s\" has no value", key));
}

// Uses the exact key, without selectors. "changed" is sent even when the key had no value and
// fallback is returned.
Value ConfigDict::pop(std::string_view key, const Value& fallback) {
    Value result = fallback;
    {
        auto block = block_signals({"changed"});
        if (const Value* v = stored(key)) {
            result = *v;
            values_.erase(key);
        }
    }
    changed();
    return result;
}

void ConfigDict::update(const ValueMap& values) {
    {
        // The block ends with this scope, before changed(); inside it the closing signal would be
        // held back too.
        auto block = block_signals({"changed"});
        for (const auto& [key, value] : values) set(key, value);
    }
    changed();
}

// Takes the values as the source's selectors show them. All missing keys are defined before the
// first value is set, so a clash of definitions throws before any value is taken over.
void ConfigDict::update(const ConfigDict& source) {
    const std::vector<Item> items = source.values_.empty() ? std::vector<Item>{} : source.items_as_read();
    for (const auto& [key, value] : items)
        if (!stored(key)) define(key, source.definition_ptr(key));
    {
        auto block = block_signals({"changed"});
        for (const auto& [key, value] : items) set(key, value);
    }
    changed();
}

std::vector<ConfigDict::Item> ConfigDict::items_as_read() const {
    std::vector<Item> out;
    // The dereference is sound because the key itself is stored, so read() finds at least that.
    for (const auto& [key, value] : values_) out.emplace_back(key, *read(key));
    return out;
}

std::unique_ptr<ConfigDict> ConfigDict::make_empty() const { return std::make_unique<ConfigDict>(); }

// The copy has no selectors of its own: each value is stored as it reads here, so a plain key
// receives the value of its active variant. Waiting input is carried over as well.
std::unique_ptr<ConfigDict> ConfigDict::copy() const {
    std::unique_ptr<ConfigDict> out = make_empty();
    out->definitions_ = definitions_;
    for (auto& [key, value] : items_as_read()) out->values_.set(key, std::move(value));
    out->input_ = input_;
    return out;
}

// Includes input still waiting for a definition, so dump() does not drop keys that nothing has
// defined yet.
std::vector<ConfigDict::Item> ConfigDict::all_items() const {
    std::vector<Item> out(values_.begin(), values_.end());
    out.insert(out.end(), input_.begin(), input_.end());
    return out;
}

ValueMap ConfigDict::dump() const {
    ValueMap out;
    for (auto& [key, value] : all_items()) out.set(key, value);
    return out;
}

std::string ConfigDict::value_text(std::string_view key, const Value& value) const {
    if (const ConfigDefinition* def = definition(key)) return def->tostring(value);
    return value.to_string();
}

void ConfigDict::set_selectors(std::optional<std::vector<std::string>> selectors) {
    selectors_ = selectors ? std::move(*selectors) : std::vector<std::string>{};
    {
        auto block = block_signals({"changed"});
        // A copy, because define() appends to definitions_ during the loop.
        const Definitions snapshot = definitions_;
        for (const auto& [key, def] : snapshot) {
            if (key.find('[') != std::string::npos) continue;
            for (const auto& selector : selectors_) {
                const std::string variant = variant_key(key, selector);
                if (input_.contains(variant)) define(variant, def);
            }
        }
    }
    // Sent even if no definition was added, since the same keys may now read differently.
    changed();
}

// ---- SectionedConfigDict ---------------------------------------------------

SectionedConfigDict::~SectionedConfigDict() { disconnect_all(); }

std::vector<SectionedConfigDict::Section>::iterator SectionedConfigDict::find(std::string_view name) {
    return std::find_if(sections_.begin(), sections_.end(), [&](const Section& s) { return s.first == name; });
}

std::shared_ptr<ConfigDict> SectionedConfigDict::make_section() const { return std::make_shared<ConfigDict>(); }

// Asking for an unknown name creates the section, also through operator[]; contains() tests
// without creating.
std::shared_ptr<ConfigDict> SectionedConfigDict::section(std::string_view name) {
    auto it = find(name);
    if (it != sections_.end()) return it->second;
    std::shared_ptr<ConfigDict> made = make_section();
    {
        auto block = block_signals({"changed"});
        set_section(std::string(name), made);
        made->set_selectors(selectors_);
        // Has to come last: set_selectors() sends the section's "changed", which marks it as
        // modified although nothing was set by a user.
        made->set_modified(false);
    }
    return made;
}

ConfigDict& SectionedConfigDict::operator[](std::string_view name) { return *section(name); }

void SectionedConfigDict::set_section(const std::string& name, std::shared_ptr<ConfigDict> section) {
    if (!section) throw std::logic_error(format("Config section %s must be a ConfigDict", name));
    auto it = find(name);
    if (it != sections_.end()) {
        // Setting the same section again must not connect a second handler, or each of its changes
        // would be passed on twice.
        if (it->second != section) {
            // Disconnect while the entry still holds the old section; the assignment below may
            // destroy it.
            stop_listening_to(*it->second);
            it->second = section;
            listen_to(*section);
        }
    } else {
        sections_.emplace_back(name, section);
        listen_to(*section);
    }
    changed();
}

bool SectionedConfigDict::contains(std::string_view name) const {
    return std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) { return s.first == name; });
}

void SectionedConfigDict::erase(std::string_view name) {
    auto it = find(name);
    if (it == sections_.end()) throw ConfigKeyError(format("No config section \"%s\"", name));
    // Keeps the section alive until it is disconnected, as the entry may have held the last
    // reference.
    std::shared_ptr<ConfigDict> removed = it->second;
    sections_.erase(it);
    stop_listening_to(*removed);
    changed();
}

std::vector<std::string> SectionedConfigDict::section_names() const {
    std::vector<std::string> out;
    for (const auto& [name, section] : sections_) out.push_back(name);
    return out;
}

void SectionedConfigDict::set_selectors(std::optional<std::vector<std::string>> selectors) {
    // Remembered here too, for sections that section() creates later.
    selectors_ = selectors ? std::move(*selectors) : std::vector<std::string>{};
    {
        auto block = block_signals({"changed"});
        for (const auto& [name, section] : sections_) section->set_selectors(selectors_);
    }
    changed();
}

// Bare pointers owned by sections_, valid only until a section is replaced or erased.
std::vector<ControlledDict*> SectionedConfigDict::nested_dicts() const {
    std::vector<ControlledDict*> out;
    for (const auto& [name, section] : sections_) out.push_back(section.get());
    return out;
}

}  // namespace quenzo
