#pragma once
// Dates and date-times as template values: they print in ISO form, show
// their fields ("year", "month", "day", and for date-times "hour",
// "minute", "second", "microsecond") and go to "strftime" and "strfcal".
// Callers that fill a template context (journal, export) make them here.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/value.h"
#include "datetimetz/datetime.h"

namespace quenzo {

class TemplateDateValue : public ValueObject {
public:
    explicit TemplateDateValue(Date date) : value_(date) {}
    explicit TemplateDateValue(DateTime dt) : value_(std::move(dt)) {}

    static Value make(const Date& date);
    static Value make(const DateTime& dt);
    // The date or date-time in a value, or null when it holds none.
    static const TemplateDateValue* from_value(const Value& value);

    const Date* date() const { return std::get_if<Date>(&value_); }
    const DateTime* datetime() const { return std::get_if<DateTime>(&value_); }

    std::optional<Value> property(std::string_view name) const override;
    // "2024-05-01", or "2024-05-01 14:03:07+02:00" for a date-time.
    std::string to_string() const override;

    // Order of two dates or of two date-times; nullopt for other pairs.
    std::optional<int> compare(const TemplateDateValue& other) const;

private:
    std::variant<Date, DateTime> value_;
};

}  // namespace quenzo
