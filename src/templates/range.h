#pragma once
// The value of "range": a list of whole numbers that makes each number when
// it is asked for. A loop over range(1000000) holds one number at a time,
// and one over range(10**12) that ends early costs what it ran. To a
// template it is a list in every way (its length, items, text form, order,
// equality and methods); a consumer that needs the whole list at once
// (sorting, reversing, the items of an object) gets it made, charged to
// the run before it is made.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/value.h"

namespace quenzo {

class TemplateRange : public ValueObject {
public:
    // The numbers from `start` up to but excluding `stop` by `step`; fails
    // with "range() arg 3 must not be zero".
    TemplateRange(std::int64_t start, std::int64_t stop, std::int64_t step);

    static Value make(std::int64_t start, std::int64_t stop, std::int64_t step);
    // The range in a value, or null when it holds none.
    static const TemplateRange* from_value(const Value& value);

    std::size_t size() const { return size_; }
    // The number at `i` (below size()).
    std::int64_t at(std::size_t i) const;
    // Where this range's numbers first differ from the other's, among the
    // places both have; nullopt when they agree on all of them. Ranges of
    // a trillion numbers compare without reading them.
    std::optional<std::size_t> first_difference(const TemplateRange& other) const;
    // The whole list, charged before it is made.
    ValueList list() const;

    // A list has no properties.
    std::optional<Value> property(std::string_view) const override { return std::nullopt; }
    // As the list prints: "[0, 1, 2]"; charged before it is made.
    std::string to_string() const override;
    std::optional<ValueList> items() const override { return list(); }
    bool truthy() const override { return size_ > 0; }

private:
    std::int64_t start_, step_;
    std::size_t size_;
};

}  // namespace quenzo
