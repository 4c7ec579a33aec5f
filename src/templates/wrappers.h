#pragma once
// The methods that templates may call on texts, mappings and lists. Only
// the names listed here can be reached; each one, read through a value,
// gives a function value bound to that value. Every kind also has "len",
// "sorted" and "reversed".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace quenzo {

// Texts: "capitalize", "center", "count", "endswith", "expandtabs",
// "ljust", "lower", "lstrip", "replace", "rjust", "rsplit", "rstrip",
// "split", "splitlines", "startswith", "title", "upper".
class ExpressionStringObject {
public:
    static bool has_method(std::string_view name);
    static std::optional<Value> method(const std::string& self, std::string_view name);
};

// Mappings: "get", "keys", "values", "items".
class ExpressionDictObject {
public:
    static bool has_method(std::string_view name);
    static std::optional<Value> method(const ValueMap& self, std::string_view name);
    // Calls a mapping method on `self` directly; the name must be one of
    // has_method's.
    static Value call(const ValueMap& self, std::string_view name, const ValueList& args);
};

// Lists: "get" (index, default).
class ExpressionListObject {
public:
    static bool has_method(std::string_view name);
    static std::optional<Value> method(const ValueList& self, std::string_view name);
};

// The whitelisted method of a text, map or list value bound to that value;
// nullopt for other kinds and other names.
std::optional<Value> wrapped_method(const Value& self, std::string_view name);

}  // namespace quenzo
