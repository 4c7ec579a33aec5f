/*
 * Stores dynamic values and their insertion-ordered maps, and turns them into text, JSON and truth
 * values. Most operations on a value switch on its type, which is the index of the variant's
 * active alternative, so the enum and the variant's list must keep the same order. Lists and maps
 * hold further values, so printing, comparing and JSON conversion recurse down to the scalars.
 * JSON passes through nlohmann's ordered_json in both directions, which keeps the order of map
 * keys.
 */
#include "base/value.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace quenzo {

// ---- ValueMap ------------------------------------------------------------

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    // Going through set() keeps keys unique: {a:1, b:2, a:3} ends as {a:3, b:2}, the later value
    // in the earlier place.
    for (const auto& e : entries) set(e.first, e.second);
}

bool ValueMap::contains(std::string_view key) const { return find(key) != nullptr; }

// A linear scan, so lookup cost grows with the size of the map. The pointer aims into the entries_
// vector: inserting or erasing an entry can leave it dangling.
const Value* ValueMap::find(std::string_view key) const {
    for (const auto& e : entries_)
        if (e.first == key) return &e.second;
    return nullptr;
}

Value* ValueMap::find(std::string_view key) {
    for (auto& e : entries_)
        if (e.first == key) return &e.second;
    return nullptr;
}

const Value& ValueMap::get(std::string_view key) const {
    // One shared null stands in for absent keys, so a reference can be returned without inserting
    // anything. A key stored with a null value looks the same here; contains() tells them apart.
    static const Value null_value;
    const Value* v = find(key);
    return v ? *v : null_value;
}

void ValueMap::set(std::string key, Value value) {
    if (Value* v = find(key))
        *v = std::move(value);
    else
        entries_.emplace_back(std::move(key), std::move(value));
}

// The reference points into entries_, so it must not be kept across a later insertion or erase.
Value& ValueMap::operator[](std::string_view key) {
    if (Value* v = find(key)) return *v;
    entries_.emplace_back(std::string(key), Value());
    return entries_.back().second;
}

bool ValueMap::erase(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            // The erase has invalidated the iterator, so the loop must end here; with unique keys
            // there is nothing more to find. The remaining entries keep their order.
            return true;
        }
    }
    return false;
}

std::vector<std::string> ValueMap::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

// Order does not count: {a:1, b:2} equals {b:2, a:1}. With equal sizes and unique keys, finding
// each entry of this map in the other is enough, with no check the other way round.
bool ValueMap::operator==(const ValueMap& other) const {
    if (size() != other.size()) return false;
    for (const auto& e : entries_) {
        const Value* v = other.find(e.first);
        if (!v || !(*v == e.second)) return false;
    }
    return true;
}

// ---- ValueObject ----------------------------------------------------------

std::string ValueObject::to_string() const { return "<object>"; }

// nullopt means "not a sequence", which differs from an empty list, a sequence without items.
std::optional<ValueList> ValueObject::items() const { return std::nullopt; }

// ---- Value ----------------------------------------------------------------

namespace {

// Adapts a plain std::function to the ValueFunction interface. What the callable throws passes
// through call() to the caller.
class CallableFunction : public ValueFunction {
public:
    CallableFunction(std::string name, std::function<Value(const ValueList&)> fn)
        : name_(std::move(name)), fn_(std::move(fn)) {}
    Value call(const ValueList& args) const override { return fn_(args); }
    std::string name() const override { return name_; }

private:
    std::string name_;
    std::function<Value(const ValueList&)> fn_;
};

std::string double_text(double d) {
    // Settled first, since the ".0" step below would otherwise turn them into "nan.0" and "inf.0".
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // which fits easily in 64 characters. So 3.0 comes out as "3" and gets ".0" below, while 1e+20
    // has an "e" and stays as it is.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, res.ptr);
    // Floats keep a decimal point so they read back as floats.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

std::string quote_text(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // The backslash itself is escaped too, so that one in the text cannot be taken for the
        // start of an escape: it's becomes 'it\'s'.
        if (c == '\\' || c == '\'') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    out += '\'';
    return out;
}

nlohmann::ordered_json to_ordered_json(const Value& v) {
    if (v.is_map()) {
        auto obj = nlohmann::ordered_json::object();
        for (const auto& [k, item] : v.as_map()) obj[k] = to_ordered_json(item);
        return obj;
    }
    if (v.is_list()) {
        auto arr = nlohmann::ordered_json::array();
        for (const auto& item : v.as_list()) arr.push_back(to_ordered_json(item));
        return arr;
    }
    switch (v.type()) {
    case Value::Type::Bool: return v.as_bool();
    case Value::Type::Int: return v.as_int();
    case Value::Type::Double: return v.as_double();
    case Value::Type::String: return v.as_string();
    case Value::Type::Object: return v.as_object()->to_string();
    // Reached by null and by functions, which have no JSON form.
    default: return nullptr;
    }
}

Value from_json_value(const nlohmann::ordered_json& j) {
    switch (j.type()) {
    case nlohmann::ordered_json::value_t::null: return Value();
    case nlohmann::ordered_json::value_t::boolean: return Value(j.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer: return Value(j.get<long long>());
    case nlohmann::ordered_json::value_t::number_unsigned:
        // The parser stores non-negative integers as unsigned, so 5 arrives here and -5 in the
        // case above; both become Int.
        return Value(static_cast<long long>(j.get<unsigned long long>()));
    case nlohmann::ordered_json::value_t::number_float: return Value(j.get<double>());
    case nlohmann::ordered_json::value_t::string: return Value(j.get<std::string>());
    case nlohmann::ordered_json::value_t::array: {
        ValueList list;
        for (const auto& item : j) list.push_back(from_json_value(item));
        return Value(std::move(list));
    }
    case nlohmann::ordered_json::value_t::object: {
        ValueMap map;
        for (auto it = j.begin(); it != j.end(); ++it) map.set(it.key(), from_json_value(it.value()));
        return Value(std::move(map));
    }
    default: return Value();
    }
}

}  // namespace

// Each call makes a new function object, and equality goes by pointer: copies of the result equal
// each other, but two results made from the same callable do not.
Value Value::function(std::string name, std::function<Value(const ValueList&)> fn) {
    return Value(std::shared_ptr<const ValueFunction>(
        std::make_shared<CallableFunction>(std::move(name), std::move(fn))));
}

double Value::as_double() const {
    // Integers beyond 2^53 may be rounded here. Types other than Int and Double fall through to
    // std::get, which throws std::bad_variant_access.
    if (is_int()) return static_cast<double>(as_int());
    return std::get<double>(data_);
}

bool Value::truthy() const {
    switch (type()) {
    case Type::Null: return false;
    case Type::Bool: return as_bool();
    case Type::Int: return as_int() != 0;
    // NaN differs from 0.0 and so counts as true; -0.0 counts as false.
    case Type::Double: return as_double() != 0.0;
    case Type::String: return !as_string().empty();
    case Type::List: return !as_list().empty();
    case Type::Map: return !as_map().empty();
    case Type::Function: return true;
    case Type::Object: return as_object()->truthy();
    }
    return false;
}

std::string Value::to_string() const {
    switch (type()) {
    case Type::Null: return "None";
    case Type::Bool: return as_bool() ? "True" : "False";
    case Type::Int: return std::to_string(as_int());
    case Type::Double: return double_text(as_double());
    case Type::String: return as_string();
    case Type::List:
    // Containers print their items in literal form: the text a alone gives a, but inside a list it
    // gives ['a'], so that item boundaries stay clear.
    case Type::Map: return repr();
    case Type::Function: return "<function " + as_function()->name() + ">";
    case Type::Object: return as_object()->to_string();
    }
    return {};
}

std::string Value::repr() const {
    switch (type()) {
    case Type::String: return quote_text(as_string());
    case Type::List: {
        std::string out = "[";
        bool first = true;
        for (const auto& item : as_list()) {
            if (!first) out += ", ";
            first = false;
            out += item.repr();
        }
        return out + "]";
    }
    case Type::Map: {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, item] : as_map()) {
            if (!first) out += ", ";
            first = false;
            out += quote_text(k) + ": " + item.repr();
        }
        return out + "}";
    }
    // Hands over only types that to_string() formats itself; it sends back just lists and maps,
    // handled above, so the two never call each other endlessly.
    default: return to_string();
    }
}

bool Value::operator==(const Value& other) const {
    // Must come before the type check, so that 1 equals 1.0. Two integers are compared as
    // integers, because as doubles 2^53 and 2^53 + 1 would look equal. Bool is not a number here:
    // true does not equal 1.
    if (is_number() && other.is_number()) {
        if (is_int() && other.is_int()) return as_int() == other.as_int();
        return as_double() == other.as_double();
    }
    if (type() != other.type()) return false;
    switch (type()) {
    case Type::Null: return true;
    case Type::Bool: return as_bool() == other.as_bool();
    case Type::String: return as_string() == other.as_string();
    case Type::List: return as_list() == other.as_list();
    case Type::Map: return as_map() == other.as_map();
    // Functions and objects are equal only when both values share the same instance.
    case Type::Function: return as_function() == other.as_function();
    case Type::Object: return as_object() == other.as_object();
    default: return false;
    }
}

std::string Value::to_json() const { return to_ordered_json(*this).dump(); }

Value Value::from_json(std::string_view json) {
    try {
        return from_json_value(nlohmann::ordered_json::parse(json));
    } catch (const nlohmann::json::exception& e) {
        // Translated so that callers need not know the JSON library; the parser's message is kept.
        throw std::invalid_argument(e.what());
    }
}

}  // namespace quenzo
