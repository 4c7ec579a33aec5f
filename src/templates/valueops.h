#pragma once
// Operations of the template language on Values: equality and order, the
// bitwise "and" / "or", iteration, length and the argument checks shared by
// every function a template can call. Failures are TemplateErrors worded
// like the type errors template authors know from scripting languages.

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/value.h"
#include "templates/budget_pool.h"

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

// The characters (code points) of UTF-8 text, each as its own text; fails
// as check_room does when they would not fit the run's budget.
std::vector<std::string> utf8_chars(std::string_view text);
// The character at a code point index, nullopt past the end.
std::optional<std::string> utf8_char_at(std::string_view text, std::size_t index);

// What the values of one run may cost in all (TemplateBudget::values_size).
// Every value an expression builds (a literal, a copy of a value read by
// name, a list, a function's result) is charged as it is built, and
// builders that make much of little (range, padding, replacing, splitting)
// check the room left before and while they build: a loop that builds big
// values ends as soon as one that writes them, before memory runs out.
//
// The work of one run is metered too (TemplateBudget::work): the functions
// a template calls charge what they read and make before they do it, so
// that no single call, however large its arguments, runs past the run's
// time. With a pool (templates/budget_pool.h) what the run holds is also
// charged there, given back when the run ends, and a stopped pool ends the
// run at its next charge.
//
// The functions a template calls get only their arguments, so the meter is
// the one of the run going on on this thread; outside a run nothing counts.
class BuiltValuesMeter {
public:
    // Meters this thread's values until destroyed; then the outer run's
    // meter, if any, counts again.
    explicit BuiltValuesMeter(std::size_t limit, std::size_t work_limit = SIZE_MAX,
                              TemplateBudgetPool* pool = nullptr);
    ~BuiltValuesMeter();
    BuiltValuesMeter(const BuiltValuesMeter&) = delete;
    BuiltValuesMeter& operator=(const BuiltValuesMeter&) = delete;

    // Fails with "Values built too large: more than %i MB" past the limit
    // or the pool's.
    void charge(std::size_t bytes);
    // Fails as charge() would, charging nothing.
    void check_room(std::size_t bytes) const;
    // What the run holds besides its values (its output): the pool's only.
    void charge_held(std::size_t bytes);
    // Working copies of a function, held while it runs: they take room
    // from the run and the pool until released (Held).
    void hold(std::size_t bytes);
    void release(std::size_t bytes);
    // Fails with "Too much work: more than %i MB read or made" past the
    // work limit.
    void charge_work(std::size_t bytes);
    // Fails once the pool is stopped.
    void check_stopped() const;

    // The meter of this thread's run; null outside a run.
    static BuiltValuesMeter* current();

private:
    std::size_t limit_;
    std::size_t used_ = 0;
    std::size_t held_ = 0;
    std::size_t work_limit_;
    std::size_t work_ = 0;
    TemplateBudgetPool* pool_;
    std::size_t pooled_ = 0;
    BuiltValuesMeter* outer_;
};

// The heap bytes that holding the value takes: its texts, and the slots
// and contents of its items (shared objects and functions cost nothing).
std::size_t value_cost(const Value& value);
std::size_t items_cost(const ValueList& items);
// Charges to this thread's run, if any.
void charge_built(std::size_t bytes);
void charge_built(const Value& value);
// Before building something of `bytes`: fails when it would not fit.
void check_room(std::size_t bytes);
// Before reading or making `bytes`: fails when the run's work would pass
// its bound.
void charge_work(std::size_t bytes);
// Fails when the run was stopped (its pool was).
void check_stopped();

// Room held by a function for its working copies while it runs; none
// outside a run.
class Held {
public:
    Held() = default;
    explicit Held(std::size_t bytes) { add(bytes); }
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    // Fails as check_room does when it would not fit.
    void add(std::size_t bytes);

private:
    std::size_t bytes_ = 0;
};

// Counts what a builder made so far against the room its run has left, so
// that a value that would not fit fails while it is made; what it made is
// held until it is done.
class RoomCheck {
public:
    // Making them is work too.
    void add(std::size_t bytes) {
        charge_work(bytes);
        held_.add(bytes);
    }

private:
    Held held_;
};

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
