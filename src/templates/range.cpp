#include "templates/range.h"

#include <algorithm>

#include "base/strings.h"
#include "templates/errors.h"
#include "templates/valueops.h"

namespace quenzo {

namespace {

// The longest text of a number and the ", " after it.
constexpr std::size_t NUMBER_TEXT = 22;

// Outside a run nothing is metered; a range that got out of one (into a
// caller's values) is still made no larger than a run could make it.
constexpr std::size_t MOST_OUTSIDE_A_RUN = std::size_t(256) << 20;

void check_outside_a_run(std::size_t bytes) {
    if (!templates::BuiltValuesMeter::current() && bytes > MOST_OUTSIDE_A_RUN)
        throw TemplateError(format("Values built too large: more than %i MB", MOST_OUTSIDE_A_RUN >> 20));
}

}  // namespace

TemplateRange::TemplateRange(std::int64_t start, std::int64_t stop, std::int64_t step)
    : start_(start), step_(step), size_(0) {
    if (step == 0) throw TemplateError("range() arg 3 must not be zero");
    // In unsigned arithmetic, where stop - start cannot overflow.
    auto distance = [](std::int64_t from, std::int64_t to) {
        return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
    };
    if (step > 0 && start < stop)
        size_ = (distance(start, stop) - 1) / static_cast<std::uint64_t>(step) + 1;
    else if (step < 0 && start > stop)
        size_ = (distance(stop, start) - 1) / (std::uint64_t(0) - static_cast<std::uint64_t>(step)) + 1;
}

Value TemplateRange::make(std::int64_t start, std::int64_t stop, std::int64_t step) {
    return Value(std::shared_ptr<const ValueObject>(std::make_shared<TemplateRange>(start, stop, step)));
}

const TemplateRange* TemplateRange::from_value(const Value& value) {
    return value.is_object() ? dynamic_cast<const TemplateRange*>(value.as_object().get()) : nullptr;
}

std::int64_t TemplateRange::at(std::size_t i) const {
    // Wraps in unsigned arithmetic to the number, which lies in the range.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(start_) + i * static_cast<std::uint64_t>(step_));
}

std::optional<std::size_t> TemplateRange::first_difference(const TemplateRange& other) const {
    // Two arithmetic sequences that agree on their first two numbers agree
    // on all.
    std::size_t common = std::min(size_, other.size_);
    if (common == 0) return std::nullopt;
    if (start_ != other.start_) return 0;
    if (common == 1 || step_ == other.step_) return std::nullopt;
    return 1;
}

ValueList TemplateRange::list() const {
    check_outside_a_run(templates::slots_cost(size_));
    templates::charge_built(templates::slots_cost(size_));
    templates::charge_work(templates::slots_cost(size_));
    ValueList out;
    out.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) out.emplace_back(at(i));
    return out;
}

std::string TemplateRange::to_string() const {
    std::size_t most = size_ > SIZE_MAX / NUMBER_TEXT / 2 ? SIZE_MAX / 2 : size_ * NUMBER_TEXT + 2;
    check_outside_a_run(most);
    const templates::Held text(templates::block_cost(most + 1));
    templates::charge_work(most);
    std::string out;
    out.reserve(most);
    out += '[';
    for (std::size_t i = 0; i < size_; ++i) {
        if (i) out += ", ";
        out += std::to_string(at(i));
    }
    out += ']';
    return out;
}

}  // namespace quenzo
