/*
 * Wraps a date or a date-time in an object that template values can carry. make() puts one into a
 * Value and from_value() finds it again by its dynamic type; reading, printing and comparing then
 * depend on which kind is held.
 */
#include "templates/datevalue.h"

#include <stdexcept>

namespace quenzo {

Value TemplateDateValue::make(const Date& date) {
    return Value(std::shared_ptr<const ValueObject>(std::make_shared<TemplateDateValue>(date)));
}

Value TemplateDateValue::make(const DateTime& dt) {
    return Value(std::shared_ptr<const ValueObject>(std::make_shared<TemplateDateValue>(dt)));
}

const TemplateDateValue* TemplateDateValue::from_value(const Value& value) {
    return value.is_object() ? dynamic_cast<const TemplateDateValue*>(value.as_object().get()) : nullptr;
}

std::optional<Value> TemplateDateValue::property(std::string_view name) const {
    // The variant holds one kind or the other, so datetime() is not null when date() is.
    const Date& d = date() ? *date() : datetime()->date();
    if (name == "year") return Value(d.year());
    if (name == "month") return Value(d.month());
    if (name == "day") return Value(d.day());
    const DateTime* dt = datetime();
    // On a plain date "hour" is a missing property, not 0.
    if (!dt) return std::nullopt;
    if (name == "hour") return Value(dt->hour());
    if (name == "minute") return Value(dt->minute());
    if (name == "second") return Value(dt->second());
    if (name == "microsecond") return Value(dt->microsecond());
    return std::nullopt;
}

std::string TemplateDateValue::to_string() const {
    return date() ? date()->isoformat() : datetime()->isoformat(' ');
}

std::optional<int> TemplateDateValue::compare(const TemplateDateValue& other) const {
    // Generic, because the two comparisons below may yield different ordering types.
    auto sign = [](auto ordering) { return ordering < 0 ? -1 : (ordering > 0 ? 1 : 0); };
    if (date() && other.date()) return sign(*date() <=> *other.date());
    if (datetime() && other.datetime()) {
        // Naive and aware times have no order between them.
        if (datetime()->is_aware() != other.datetime()->is_aware()) return std::nullopt;
        return sign(*datetime() <=> *other.datetime());
    }
    return std::nullopt;
}

}  // namespace quenzo
