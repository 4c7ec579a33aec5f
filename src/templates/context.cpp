/*
 * Keeps a run's names in one map behind a shared pointer, so an assignment made through one
 * reference is seen through the others. to_value() and from_value() pass that same object in and
 * out of template values without copying the map. method() wraps the mapping operations as
 * function values that work on the live map when they are called. The operations that add entries
 * charge for them before the map changes.
 */
#include "templates/context.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "base/strings.h"
#include "templates/errors.h"
#include "templates/valueops.h"
#include "templates/wrappers.h"

namespace quenzo {

using templates::check_arg_count;
using templates::key_text;

std::shared_ptr<TemplateContextDict> TemplateContextDict::create(ValueMap values) {
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr from the start, or shared_from_this() would throw later.
    return std::shared_ptr<TemplateContextDict>(new TemplateContextDict(std::move(values)));
}

std::shared_ptr<TemplateContextDict> TemplateContextDict::from_value(const Value& value) {
    if (!value.is_object()) return nullptr;
    auto dict = std::dynamic_pointer_cast<const TemplateContextDict>(value.as_object());
    return std::const_pointer_cast<TemplateContextDict>(dict);
}

Value TemplateContextDict::to_value() const {
    return Value(std::shared_ptr<const ValueObject>(shared_from_this()));
}

std::optional<Value> TemplateContextDict::property(std::string_view name) const {
    const Value* v = map_.find(name);
    return v ? std::optional<Value>(*v) : std::nullopt;
}

std::string TemplateContextDict::to_string() const {
    // A template can store a namespace inside itself; print the inner
    // occurrence short instead of recursing without end.
    thread_local std::vector<const TemplateContextDict*> printing;
    // Compares addresses, not contents, so two equal namespaces side by side both print in full.
    if (std::find(printing.begin(), printing.end(), this) != printing.end()) return "{...}";
    printing.push_back(this);
    std::string text;
    try {
        text = Value(map_).repr();
    } catch (...) {
        // Without this a failed print would leave the pointer behind, and later prints on this
        // thread would give "{...}" for this namespace.
        printing.pop_back();
        throw;
    }
    printing.pop_back();
    return text;
}

// Counts the block in powers of two: 5 entries fill a block of 8, so adding 3 costs no new block,
// while adding 4 makes 9 and charges for a block of 16.
void TemplateContextDict::charge_entries(std::size_t cost, std::size_t added) const {
    // The entries' block when it grows, beside the old one.
    if (map_.size() + added > std::bit_ceil(map_.size()))
        cost += templates::block_cost(std::bit_ceil(map_.size() + added) * sizeof(ValueMap::Entry));
    templates::charge_built(cost);
}

std::optional<ValueList> TemplateContextDict::items() const {
    ValueList keys;
    for (const auto& key : map_.keys()) keys.emplace_back(key);
    return keys;
}

std::optional<Value> TemplateContextDict::method(std::string_view name) {
    // The functions below hold this reference, so one that outlives the lookup still has its
    // namespace.
    auto self = shared_from_this();
    if (ExpressionDictObject::has_method(name)) {
        // Read at call time, so the method sees later assignments.
        return Value::function(std::string(name), [self, name = std::string(name)](const ValueList& args) {
            return ExpressionDictObject::call(self->map_, name, args);
        });
    }
    if (name == "pop") {
        return Value::function("pop", [self](const ValueList& args) {
            check_arg_count("pop", args, 1, 2);
            auto key = key_text(args[0]);
            Value* v = self->map_.find(key);
            if (!v) {
                if (args.size() > 1) return templates::charged_copy(args[1]);
                throw TemplateError(format("No such key: %s", args[0].repr()));
            }
            // The value is moved out, so no copy needs charging. The entry is erased only
            // afterwards, since v points into the map.
            Value out = std::move(*v);
            self->map_.erase(key);
            return out;
        });
    }
    if (name == "clear") {
        return Value::function("clear", [self](const ValueList& args) {
            check_arg_count("clear", args, 0, 0);
            self->clear();
            return Value();
        });
    }
    if (name == "update") {
        return Value::function("update", [self](const ValueList& args) {
            check_arg_count("update", args, 1, 1);
            auto dict = from_value(args[0]);
            if (!args[0].is_map() && !dict)
                throw TemplateError(format("update() argument must be a mapping, not %s",
                                           templates::type_name(args[0])));
            // Read where it is (it may be this namespace itself); the
            // copies that go in are charged before they are made.
            const ValueMap& other = dict ? dict->map_ : args[0].as_map();
            std::size_t cost = 0, added = 0;
            // Only keys that are new here cost text and count as added. When a namespace updates
            // itself, every key is found, so added stays 0.
            for (const auto& [key, value] : other) {
                cost += templates::value_cost(value);
                if (!self->map_.contains(key)) cost += templates::text_cost(key), ++added;
            }
            self->charge_entries(cost, added);
            for (const auto& [key, value] : other) self->map_.set(key, value);
            return Value();
        });
    }
    if (name == "setdefault") {
        return Value::function("setdefault", [self](const ValueList& args) {
            check_arg_count("setdefault", args, 1, 2);
            auto key = key_text(args[0]);
            // An entry that exists wins even when it holds a null value; the fallback is then
            // ignored.
            if (const Value* v = self->map_.find(key)) return templates::charged_copy(*v);
            const Value& fallback = templates::arg_or_null(args, 1);
            // One copy goes into the namespace, one is the result.
            self->charge_entries(templates::value_cost(fallback) + templates::text_cost(key), 1);
            self->map_.set(key, fallback);
            return templates::charged_copy(fallback);
        });
    }
    return std::nullopt;
}

}  // namespace quenzo
