#pragma once
// Configuration dictionaries: every setting of the system lives in one.
//
// - ControlledDict: announces every change with "changed", passes the
//   changes of nested dictionaries up, keeps a modified flag.
// - ConfigDict: one section of settings. Keys must be defined (see
//   config/definitions.h) before code can set them; every value is
//   validated. Values that come from files never fail: an invalid one
//   becomes the default with a warning, one for a key nobody has defined
//   waits in the kept input (and is written back) until it is defined.
//   Selector variants: "foreground[darktheme]" is the variant of
//   "foreground" used while the selector "darktheme" is active.
// - SectionedConfigDict: named ConfigDict sections, made on first access.
//
// For file readers and writers (INI files):
//   read:  for each section `dict[name]` (made when missing), then
//          `section.input(key, raw_text)` for each line, in file order;
//   write: for each `dict.sections()` in order, each pair of
//          `section.all_items()` (stored keys in key order, then the kept
//          input in its order) as `section.value_text(key, value)`;
//          afterwards `dict.set_modified(false)`.
//
// Main thread only, like the signals they carry.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/value.h"
#include "config/definitions.h"
#include "signals/signals.h"

namespace quenzo {

// Reading a key without a value, or setting a key nobody defined.
QUENZO_DECLARE_ERROR(ConfigKeyError, Error, "");

class ControlledDict : public SignalEmitter, public ConnectorMixin {
    QUENZO_SIGNALS(ControlledDict)
public:
    ControlledDict() = default;
    ~ControlledDict() override;

    // False at construction, set by every announced change (own or
    // nested). Changes made while "changed" is blocked leave it alone.
    bool modified() const { return modified_; }
    // True sets this dictionary's flag only; false clears it here and in
    // every nested dictionary.
    void set_modified(bool modified);
    // Emits "changed".
    void changed() { emit("changed"); }

protected:
    virtual void do_changed();
    // A nested dictionary's "changed" makes this one emit "changed".
    void listen_to(ControlledDict& nested);
    void stop_listening_to(ControlledDict& nested);
    virtual std::vector<ControlledDict*> nested_dicts() const { return {}; }

private:
    bool modified_ = false;
};

class ConfigDict : public ControlledDict {
public:
    using Item = std::pair<std::string, Value>;
    using Definitions = std::vector<std::pair<std::string, ConfigDefinitionPtr>>;

    ConfigDict() = default;
    // The values go through `input`.
    explicit ConfigDict(const ValueMap& initial);

    // ---- Definitions
    // An equal repeated definition changes nothing; a different one is a
    // programming fault (std::logic_error). A kept input value for the key
    // is validated into place, else the default is stored. Emits nothing.
    void define(const std::string& key, ConfigDefinitionPtr definition);
    void define(const Definitions& definitions);
    // Defines the key from (default, check, allow_empty) unless it is
    // defined and neither check nor allow_empty is given; returns the
    // key's value.
    Value setdefault(const std::string& key, const Value& default_value, const ConfigCheck& check = {},
                     bool allow_empty = false);
    // Null when the key is not defined.
    const ConfigDefinition* definition(std::string_view key) const;
    const Definitions& definitions() const { return definitions_; }

    // ---- Outside input (files): never fails
    void input(const std::string& key, const Value& value);
    void input(const ValueMap& values);
    // Values of keys nobody has defined yet, in the order read.
    const ValueMap& kept_input() const { return input_; }

    // ---- Reading (selector-aware)
    // Throws ConfigKeyError for a key without a stored value.
    const Value& operator[](std::string_view key) const;
    Value get(std::string_view key, const Value& fallback = Value()) const;
    // Has a stored value (a defined key, not deleted).
    bool contains(std::string_view key) const;
    // Stored keys in key order.
    std::vector<std::string> keys() const;
    std::size_t size() const { return values_.size(); }
    // Stored keys without "[": (key, value for the first active selector
    // with a stored variant, else the key's own value).
    std::vector<Item> items_by_selectors() const;

    // ---- Changing (each emits "changed", also when nothing changed)
    // ConfigKeyError for an undefined key, ConfigValueError for a value
    // that fails the definition.
    void set(const std::string& key, const Value& value);
    // Removes the stored value (the definition stays); kept input of the
    // key goes silently; otherwise ConfigKeyError.
    void erase(std::string_view key);
    // Removes and returns the stored value, or the fallback; "changed" once.
    Value pop(std::string_view key, const Value& fallback = Value());
    // Assigns every pair, then emits "changed" once. A refused pair ends
    // the update with its error, unannounced.
    void update(const ValueMap& values);
    // The same for another dictionary's values, first defining here the
    // keys it has values for and this one has not.
    void update(const ConfigDict& source);

    // Same class, definitions, values (as reading gives them) and kept input.
    std::unique_ptr<ConfigDict> copy() const;

    // ---- For file writers
    // Every stored pair in key order (variants included, as stored), then
    // every kept-input pair.
    std::vector<Item> all_items() const;
    ValueMap dump() const;
    // The text written for a pair of all_items: the definition's tostring
    // for a defined key (may throw), the value's text for kept input.
    std::string value_text(std::string_view key, const Value& value) const;

    // ---- Selectors
    // Nullopt means none. Defines the variants found in the kept input and
    // emits "changed" once.
    void set_selectors(std::optional<std::vector<std::string>> selectors);
    const std::vector<std::string>& selectors() const { return selectors_; }

protected:
    // An empty dictionary of this class, for copy().
    virtual std::unique_ptr<ConfigDict> make_empty() const;

private:
    const ConfigDefinitionPtr& definition_ptr(std::string_view key) const;
    // Stored keys in key order with their values as reading gives them.
    std::vector<Item> items_as_read() const;
    const Value* stored(std::string_view key) const;
    const Value* read(std::string_view key) const;
    void store_from_input(const std::string& key, const ConfigDefinition& definition, const Value& value);
    std::string variant_key(std::string_view key, std::string_view selector) const;

    Definitions definitions_;
    ValueMap values_;
    ValueMap input_;
    std::vector<std::string> selectors_;
};

class SectionedConfigDict : public ControlledDict {
public:
    using Section = std::pair<std::string, std::shared_ptr<ConfigDict>>;

    SectionedConfigDict() = default;
    ~SectionedConfigDict() override;

    // The section; a missing one is made empty, unmodified and without
    // announcement (and exists from then on).
    ConfigDict& operator[](std::string_view name);
    // The same, shared, for callers that keep the section.
    std::shared_ptr<ConfigDict> section(std::string_view name);
    // Stores a section (null is a programming fault), listens to it and
    // emits "changed".
    void set_section(const std::string& name, std::shared_ptr<ConfigDict> section);
    // Never makes a section.
    bool contains(std::string_view name) const;
    // Stops listening and emits "changed"; ConfigKeyError when missing.
    void erase(std::string_view name);
    // Sections in the order first read or asked for.
    const std::vector<Section>& sections() const { return sections_; }
    std::vector<std::string> section_names() const;
    std::size_t size() const { return sections_.size(); }

    // Sets the selectors on every section and remembers them for sections
    // made later; emits "changed" once.
    void set_selectors(std::optional<std::vector<std::string>> selectors);
    const std::vector<std::string>& selectors() const { return selectors_; }

protected:
    // An empty section of the class this dictionary holds.
    virtual std::shared_ptr<ConfigDict> make_section() const;
    std::vector<ControlledDict*> nested_dicts() const override;

private:
    std::vector<Section>::iterator find(std::string_view name);
    std::vector<Section> sections_;
    std::vector<std::string> selectors_;
};

}  // namespace quenzo
