#include "templates/valueops.h"

#include <glib.h>

#include <algorithm>

#include "base/strings.h"
#include "templates/context.h"
#include "templates/datevalue.h"
#include "templates/errors.h"

namespace quenzo::templates {

namespace {

// Truth values take part in arithmetic and order as 1 and 0.
bool is_numeric(const Value& v) { return v.is_number() || v.is_bool(); }

double numeric_value(const Value& v) { return v.is_bool() ? (v.as_bool() ? 1.0 : 0.0) : v.as_double(); }

std::int64_t integral_value(const Value& v) { return v.is_bool() ? (v.as_bool() ? 1 : 0) : v.as_int(); }

bool is_integral(const Value& v) { return v.is_int() || v.is_bool(); }

// Dates compare with dates and date-times with date-times.
std::optional<int> date_order(const Value& a, const Value& b) {
    auto da = TemplateDateValue::from_value(a);
    auto db = TemplateDateValue::from_value(b);
    if (!da || !db) return std::nullopt;
    return da->compare(*db);
}

[[noreturn]] void operand_error(std::string_view op, const Value& a, const Value& b) {
    throw TemplateError(format("unsupported operand type(s) for %s: '%s' and '%s'", op,
                               type_name(a), type_name(b)));
}

}  // namespace

std::string type_name(const Value& value) {
    switch (value.type()) {
    case Value::Type::Null: return "NoneType";
    case Value::Type::Bool: return "bool";
    case Value::Type::Int: return "int";
    case Value::Type::Double: return "float";
    case Value::Type::String: return "str";
    case Value::Type::List: return "list";
    case Value::Type::Map: return "dict";
    case Value::Type::Function: return "function";
    case Value::Type::Object:
        if (TemplateContextDict::from_value(value)) return "dict";
        if (auto date = TemplateDateValue::from_value(value)) return date->date() ? "date" : "datetime";
        return "object";
    }
    return "object";
}

bool values_equal(const Value& a, const Value& b) {
    if (is_numeric(a) && is_numeric(b)) {
        if (is_integral(a) && is_integral(b)) return integral_value(a) == integral_value(b);
        return numeric_value(a) == numeric_value(b);
    }
    if (a.is_list() && b.is_list()) {
        const auto& la = a.as_list();
        const auto& lb = b.as_list();
        return la.size() == lb.size() && std::equal(la.begin(), la.end(), lb.begin(), values_equal);
    }
    if (auto order = date_order(a, b)) return *order == 0;
    if (a.is_map() && b.is_map()) {
        const auto& ma = a.as_map();
        const auto& mb = b.as_map();
        if (ma.size() != mb.size()) return false;
        for (const auto& [key, value] : ma) {
            const Value* other = mb.find(key);
            if (!other || !values_equal(value, *other)) return false;
        }
        return true;
    }
    return a == b;
}

int compare_values(const Value& a, const Value& b, std::string_view op) {
    if (is_numeric(a) && is_numeric(b)) {
        if (is_integral(a) && is_integral(b)) {
            auto x = integral_value(a), y = integral_value(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        double x = numeric_value(a), y = numeric_value(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.is_string() && b.is_string()) {
        // Byte order of UTF-8 is code point order.
        int c = a.as_string().compare(b.as_string());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.is_list() && b.is_list()) {
        const auto& la = a.as_list();
        const auto& lb = b.as_list();
        for (std::size_t i = 0; i < la.size() && i < lb.size(); ++i) {
            if (values_equal(la[i], lb[i])) continue;
            return compare_values(la[i], lb[i], op);
        }
        return la.size() < lb.size() ? -1 : (la.size() > lb.size() ? 1 : 0);
    }
    if (auto order = date_order(a, b)) return *order;
    throw TemplateError(format("'%s' not supported between instances of '%s' and '%s'", op,
                               type_name(a), type_name(b)));
}

Value bitwise_and(const Value& a, const Value& b) {
    if (a.is_bool() && b.is_bool()) return Value(a.as_bool() && b.as_bool());
    if (is_integral(a) && is_integral(b)) return Value(integral_value(a) & integral_value(b));
    operand_error("&", a, b);
}

Value bitwise_or(const Value& a, const Value& b) {
    if (a.is_bool() && b.is_bool()) return Value(a.as_bool() || b.as_bool());
    if (is_integral(a) && is_integral(b)) return Value(integral_value(a) | integral_value(b));
    operand_error("|", a, b);
}

namespace {

thread_local BuiltValuesMeter* current_meter = nullptr;

// The end of the code point that starts at `p`.
const char* next_char(const char* p, const char* end) {
    const char* next = g_utf8_find_next_char(p, end);
    return next ? next : end;
}

}  // namespace

std::vector<std::string> utf8_chars(std::string_view text) {
    std::vector<std::string> out;
    RoomCheck room;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* next = next_char(p, end);
        room.add(sizeof(Value) + static_cast<std::size_t>(next - p));
        out.emplace_back(p, next);
        p = next;
    }
    return out;
}

std::optional<std::string> utf8_char_at(std::string_view text, std::size_t index) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (; p < end && index > 0; --index) p = next_char(p, end);
    if (p >= end) return std::nullopt;
    return std::string(p, next_char(p, end));
}

BuiltValuesMeter::BuiltValuesMeter(std::size_t limit, std::size_t work_limit, TemplateBudgetPool* pool)
    : limit_(limit), work_limit_(work_limit), pool_(pool), outer_(current_meter) {
    current_meter = this;
}

BuiltValuesMeter::~BuiltValuesMeter() {
    if (pool_) pool_->refund(pooled_);
    current_meter = outer_;
}

BuiltValuesMeter* BuiltValuesMeter::current() { return current_meter; }

void BuiltValuesMeter::check_stopped() const {
    if (pool_) pool_->check_stopped();
}

void BuiltValuesMeter::check_room(std::size_t bytes) const {
    check_stopped();
    if (bytes > limit_ - std::min(used_ + held_, limit_))
        throw TemplateError(format("Values built too large: more than %i MB", limit_ >> 20));
    if (pool_ && bytes > pool_->limit() - std::min(pool_->used(), pool_->limit()))
        throw TemplateError(format("Values built too large: more than %i MB", pool_->limit() >> 20));
}

void BuiltValuesMeter::charge(std::size_t bytes) {
    if (bytes > limit_ - std::min(used_ + held_, limit_))
        throw TemplateError(format("Values built too large: more than %i MB", limit_ >> 20));
    charge_held(bytes);
    used_ += bytes;
}

void BuiltValuesMeter::charge_held(std::size_t bytes) {
    if (!pool_) return;
    pool_->charge(bytes);
    pooled_ += bytes;
}

void BuiltValuesMeter::hold(std::size_t bytes) {
    check_room(bytes);
    charge_held(bytes);
    held_ += bytes;
}

void BuiltValuesMeter::release(std::size_t bytes) {
    held_ -= bytes;
    if (!pool_) return;
    pooled_ -= bytes;
    pool_->refund(bytes);
}

void BuiltValuesMeter::charge_work(std::size_t bytes) {
    check_stopped();
    if (bytes > work_limit_ - std::min(work_, work_limit_))
        throw TemplateError(format("Too much work: more than %i MB read or made", work_limit_ >> 20));
    work_ += bytes;
}

std::size_t items_cost(const ValueList& items) {
    std::size_t cost = items.size() * sizeof(Value);
    for (const Value& item : items) cost += value_cost(item);
    return cost;
}

std::size_t value_cost(const Value& value) {
    switch (value.type()) {
    case Value::Type::String: return value.as_string().size();
    case Value::Type::List: return items_cost(value.as_list());
    case Value::Type::Map: {
        std::size_t cost = value.as_map().size() * sizeof(ValueMap::Entry);
        for (const auto& [key, item] : value.as_map()) cost += key.size() + value_cost(item);
        return cost;
    }
    default: return 0;
    }
}

void charge_built(std::size_t bytes) {
    if (current_meter) current_meter->charge(bytes);
}

void charge_built(const Value& value) {
    if (current_meter) current_meter->charge(value_cost(value));
}

void check_room(std::size_t bytes) {
    if (current_meter) current_meter->check_room(bytes);
}

Held::~Held() {
    if (bytes_ && current_meter) current_meter->release(bytes_);
}

void Held::add(std::size_t bytes) {
    if (!current_meter) return;
    current_meter->hold(bytes);
    bytes_ += bytes;
}

void charge_work(std::size_t bytes) {
    if (current_meter) current_meter->charge_work(bytes);
}

void check_stopped() {
    if (current_meter) current_meter->check_stopped();
}

std::optional<ValueList> iterate(const Value& value) {
    switch (value.type()) {
    case Value::Type::List:
        charge_work(items_cost(value.as_list()));
        return value.as_list();
    case Value::Type::Map: {
        charge_work(value_cost(value));
        ValueList keys;
        for (const auto& key : value.as_map().keys()) keys.emplace_back(key);
        return keys;
    }
    case Value::Type::String: {
        ValueList chars;
        for (auto& c : utf8_chars(value.as_string())) chars.emplace_back(std::move(c));
        return chars;
    }
    case Value::Type::Object: return value.as_object()->items();
    default: return std::nullopt;
    }
}

std::int64_t length(const Value& value) {
    if (value.is_string()) charge_work(value.as_string().size());
    if (value.is_string()) return static_cast<std::int64_t>(utf8_length(value.as_string()));
    if (value.is_list()) return static_cast<std::int64_t>(value.as_list().size());
    if (value.is_map()) return static_cast<std::int64_t>(value.as_map().size());
    if (value.is_object()) {
        if (auto items = value.as_object()->items()) return static_cast<std::int64_t>(items->size());
    }
    throw TemplateError(format("object of type '%s' has no len()", type_name(value)));
}

ValueList sorted_items(const Value& value) {
    auto items = iterate(value);
    if (!items) throw TemplateError(format("'%s' object is not iterable", type_name(value)));
    // Each item is compared about log2(n) times.
    std::size_t rounds = 1;
    for (std::size_t n = items->size(); n > 1; n /= 2) ++rounds;
    charge_work(items_cost(*items) * rounds);
    std::stable_sort(items->begin(), items->end(), [](const Value& a, const Value& b) {
        return compare_values(a, b, "<") < 0;
    });
    return *items;
}

ValueList reversed_items(const Value& value) {
    auto items = iterate(value);
    if (!items) throw TemplateError(format("'%s' object is not reversible", type_name(value)));
    std::reverse(items->begin(), items->end());
    return *items;
}

std::string key_text(const Value& key) { return key.is_string() ? key.as_string() : key.to_string(); }

void check_arg_count(std::string_view function, const ValueList& args, std::size_t min,
                     std::size_t max) {
    if (args.size() >= min && args.size() <= max) return;
    if (min == max)
        throw TemplateError(format("%s() takes exactly %i argument(s) (%i given)", function, min,
                                   args.size()));
    throw TemplateError(format("%s() takes from %i to %i arguments (%i given)", function, min, max,
                               args.size()));
}

const std::string& string_arg(std::string_view function, const ValueList& args, std::size_t i) {
    if (!args.at(i).is_string())
        throw TemplateError(format("%s() argument %i must be str, not %s", function, i + 1,
                                   type_name(args[i])));
    return args[i].as_string();
}

std::int64_t int_arg(std::string_view function, const ValueList& args, std::size_t i) {
    if (!is_integral(args.at(i)))
        throw TemplateError(format("%s() argument %i must be int, not %s", function, i + 1,
                                   type_name(args[i])));
    return integral_value(args[i]);
}

std::int64_t optional_int_arg(std::string_view function, const ValueList& args, std::size_t i,
                              std::int64_t fallback) {
    if (i >= args.size() || args[i].is_null()) return fallback;
    return int_arg(function, args, i);
}

}  // namespace quenzo::templates
