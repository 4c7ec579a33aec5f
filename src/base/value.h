#pragma once
// Value: the dynamic value of configuration entries, template contexts and
// signal arguments: null, bool, integer, float, text, list, ordered map,
// callable function, or read-only object with named properties.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quenzo {

class Value;
using ValueList = std::vector<Value>;

// Insertion-ordered text-keyed map; setting an existing key keeps its place.
class ValueMap {
public:
    using Entry = std::pair<std::string, Value>;
    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    bool contains(std::string_view key) const;
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Null when absent.
    const Value& get(std::string_view key) const;
    void set(std::string key, Value value);
    Value& operator[](std::string_view key);  // inserts null when absent
    bool erase(std::string_view key);
    std::vector<std::string> keys() const;
    // Defined below Value: their bodies need the complete type, which
    // clang insists on where gcc waits until first use.
    using Entries = std::vector<Entry>;
    std::size_t size() const;
    bool empty() const;
    Entries::const_iterator begin() const;
    Entries::const_iterator end() const;
    Entries::iterator begin();
    Entries::iterator end();
    bool operator==(const ValueMap& other) const;

private:
    Entries entries_;
};

// A function callable from templates and other dynamic code.
class ValueFunction {
public:
    virtual ~ValueFunction() = default;
    virtual Value call(const ValueList& args) const = 0;
    virtual std::string name() const { return "function"; }
};

// A read-only object with properties, looked up by name (lazily where the
// object chooses to). Absent properties give nullopt.
class ValueObject {
public:
    virtual ~ValueObject() = default;
    virtual std::optional<Value> property(std::string_view name) const = 0;
    // Text form used when the object itself is printed.
    virtual std::string to_string() const;
    // Objects that behave as a sequence in loops return their items here.
    virtual std::optional<ValueList> items() const;  // nullopt by default
    virtual bool truthy() const { return true; }
};

class Value {
public:
    enum class Type { Null, Bool, Int, Double, String, List, Map, Function, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(int i) : data_(static_cast<std::int64_t>(i)) {}
    Value(long i) : data_(static_cast<std::int64_t>(i)) {}
    Value(long long i) : data_(static_cast<std::int64_t>(i)) {}
    Value(unsigned i) : data_(static_cast<std::int64_t>(i)) {}
    Value(unsigned long i) : data_(static_cast<std::int64_t>(i)) {}
    Value(double d) : data_(d) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(ValueList l) : data_(std::move(l)) {}
    Value(ValueMap m) : data_(std::move(m)) {}
    Value(std::shared_ptr<const ValueFunction> f) : data_(std::move(f)) {}
    Value(std::shared_ptr<const ValueObject> o) : data_(std::move(o)) {}

    // A function value from a callable.
    static Value function(std::string name, std::function<Value(const ValueList&)> fn);

    Type type() const { return static_cast<Type>(data_.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_int() const { return type() == Type::Int; }
    bool is_double() const { return type() == Type::Double; }
    bool is_number() const { return is_int() || is_double(); }
    bool is_string() const { return type() == Type::String; }
    bool is_list() const { return type() == Type::List; }
    bool is_map() const { return type() == Type::Map; }
    bool is_function() const { return type() == Type::Function; }
    bool is_object() const { return type() == Type::Object; }

    // Accessors fail (std::bad_variant_access) on a wrong type: a
    // programming fault, not a user error.
    bool as_bool() const { return std::get<bool>(data_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
    double as_double() const;  // also for integers
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const ValueList& as_list() const { return std::get<ValueList>(data_); }
    ValueList& as_list() { return std::get<ValueList>(data_); }
    const ValueMap& as_map() const { return std::get<ValueMap>(data_); }
    ValueMap& as_map() { return std::get<ValueMap>(data_); }
    const std::shared_ptr<const ValueFunction>& as_function() const {
        return std::get<std::shared_ptr<const ValueFunction>>(data_);
    }
    const std::shared_ptr<const ValueObject>& as_object() const {
        return std::get<std::shared_ptr<const ValueObject>>(data_);
    }

    // Truth as in scripting languages: null, false, 0, "", empty list and
    // map are false.
    bool truthy() const;
    // Plain text form: text as is, null as "None", booleans as "True" /
    // "False", numbers in their shortest form, lists and maps as repr().
    std::string to_string() const;
    // Literal form: texts quoted ('abc'), lists [a, b], maps {'k': v}.
    std::string repr() const;

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    // JSON conversion (functions and objects become null / their text).
    std::string to_json() const;
    // Throws std::invalid_argument on malformed JSON.
    static Value from_json(std::string_view json);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, ValueList, ValueMap,
                 std::shared_ptr<const ValueFunction>, std::shared_ptr<const ValueObject>>
        data_;
};

inline std::size_t ValueMap::size() const { return entries_.size(); }
inline bool ValueMap::empty() const { return entries_.empty(); }
inline ValueMap::Entries::const_iterator ValueMap::begin() const { return entries_.begin(); }
inline ValueMap::Entries::const_iterator ValueMap::end() const { return entries_.end(); }
inline ValueMap::Entries::iterator ValueMap::begin() { return entries_.begin(); }
inline ValueMap::Entries::iterator ValueMap::end() { return entries_.end(); }

}  // namespace quenzo
