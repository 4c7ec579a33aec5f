#pragma once
// Operations of the template language on Values: equality and order, the
// bitwise "and" / "or", iteration, length and the argument checks shared by
// every function a template can call. Failures are TemplateErrors worded
// like the type errors template authors know from scripting languages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"

namespace quenzo::templates {

// Kind name for messages: "NoneType", "bool", "int", "float", "str",
// "list", "dict", "function" or "object".
std::string type_name(const Value& value);

// Equality where a whole number equals the same decimal number and the
// truth values equal 1 and 0; lists and maps compare item by item.
bool values_equal(const Value& a, const Value& b);

// Order of numbers (truth values count as 1 and 0), of texts by code
// point and of lists item by item: negative, zero or positive. Other pairs
// fail with a type error naming `op`.
int compare_values(const Value& a, const Value& b, std::string_view op);

// Bitwise AND / OR of truth values and whole numbers; truth values stay
// truth values when both operands are.
Value bitwise_and(const Value& a, const Value& b);
Value bitwise_or(const Value& a, const Value& b);

// The items a loop over the value visits: list items, map keys, the
// characters of a text, an object's items; nullopt when not iterable.
std::optional<ValueList> iterate(const Value& value);

// Number of items; type error for values without a length.
std::int64_t length(const Value& value);
// New list of the items in ascending order (a mapping gives its keys).
ValueList sorted_items(const Value& value);
// New list of the items in reverse order (a mapping gives its keys).
ValueList reversed_items(const Value& value);

// The characters (code points) of UTF-8 text, each as its own text.
std::vector<std::string> utf8_chars(std::string_view text);

// Key text of a value used as a mapping key: texts as they are, any other
// value in its text form.
std::string key_text(const Value& key);

// Argument checks for functions called from templates.
void check_arg_count(std::string_view function, const ValueList& args, std::size_t min,
                     std::size_t max);
const std::string& string_arg(std::string_view function, const ValueList& args, std::size_t i);
std::int64_t int_arg(std::string_view function, const ValueList& args, std::size_t i);
// Optional argument: the default when absent or null.
std::int64_t optional_int_arg(std::string_view function, const ValueList& args, std::size_t i,
                              std::int64_t fallback);

}  // namespace quenzo::templates
