#pragma once
// TemplateContextDict: the namespace of one template run. Templates may
// assign into it (SET, loop variables), so unlike a plain ValueMap it is
// shared by reference: a nested TemplateContextDict put in the caller's
// values (the export's "options") receives the template's assignments.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace quenzo {

class TemplateContextDict : public ValueObject,
                            public std::enable_shared_from_this<TemplateContextDict> {
public:
    static std::shared_ptr<TemplateContextDict> create(ValueMap values = {});

    // The namespace a value refers to, or null when the value is no
    // TemplateContextDict. Values only carry const objects; every
    // TemplateContextDict is made mutable by create(), so handing out a
    // mutable reference here is sound.
    static std::shared_ptr<TemplateContextDict> from_value(const Value& value);

    Value to_value() const;

    const ValueMap& map() const { return map_; }
    const Value* find(std::string_view key) const { return map_.find(key); }
    // Null when absent.
    const Value& get(std::string_view key) const { return map_.get(key); }
    void set(std::string key, Value value) { map_.set(std::move(key), std::move(value)); }
    bool erase(std::string_view key) { return map_.erase(key); }
    void clear() { map_ = ValueMap(); }
    std::size_t size() const { return map_.size(); }
    bool empty() const { return map_.empty(); }

    // ValueObject: keys read as properties, iteration gives the keys.
    std::optional<Value> property(std::string_view name) const override;
    std::string to_string() const override;
    std::optional<ValueList> items() const override;
    bool truthy() const override { return !map_.empty(); }

    // The mapping methods a template may call on this namespace, bound to
    // it; nullopt for any other name.
    std::optional<Value> method(std::string_view name);

private:
    explicit TemplateContextDict(ValueMap values) : map_(std::move(values)) {}
    // Charges the copies that setting entries here makes: `cost` for their
    // values and new keys, and the block of entries when `added` new ones
    // make it grow.
    void charge_entries(std::size_t cost, std::size_t added) const;
    ValueMap map_;
};

}  // namespace quenzo
