#pragma once
// The methods that templates may call on texts, mappings and lists. Only
// the names listed here can be reached. Every kind also has "len",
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
    // The name must be one of has_method's.
    static Value call(const std::string& self, std::string_view name, const ValueList& args);
};

// Mappings: "get", "keys", "values", "items".
class ExpressionDictObject {
public:
    static bool has_method(std::string_view name);
    // The name must be one of has_method's.
    static Value call(const ValueMap& self, std::string_view name, const ValueList& args);
};

// Lists: "get" (index, default).
class ExpressionListObject {
public:
    static bool has_method(std::string_view name);
    // The name must be one of has_method's.
    static Value call(const ValueList& self, std::string_view name, const ValueList& args);
};

// Whether a text, map or list value has a whitelisted method of that name.
bool has_wrapped_method(const Value& self, std::string_view name);
// Calls it; the name must pass has_wrapped_method.
Value call_wrapped_method(const Value& self, std::string_view name, const ValueList& args);

}  // namespace quenzo
