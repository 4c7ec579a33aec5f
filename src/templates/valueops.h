#pragma once
// Operations of the template language on Values: equality and order, the
// bitwise "and" / "or", iteration, length and the argument checks shared by
// every function a template can call. Failures are TemplateErrors worded
// like the type errors template authors know from scripting languages.

#include <cstdint>
#include <algorithm>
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

// A new list of the items a loop over the value visits: list items, map
// keys, the characters of a text, the numbers of a range, an object's
// items; nullopt when not iterable. The list is charged to the run before
// it is made (an object's items, which the object makes, after).
std::optional<ValueList> iterate(const Value& value);

// Lists and ranges (templates/range.h) alike, for the consumers that read
// a list item by item and so need no copy of it: its number of items, or
// nullopt for other values.
std::optional<std::size_t> list_size(const Value& value);
// Item `i` (below list_size): a reference into the list, or a range's
// number made in `scratch`.
const Value& list_item(const Value& value, std::size_t i, Value& scratch);

// Number of items; type error for values without a length.
std::int64_t length(const Value& value);
// New list of the items in ascending order (a mapping gives its keys).
ValueList sorted_items(const Value& value);
// The items in ascending order.
ValueList sort_items(ValueList items);
// A new list of the mapping's keys, charged before it is made.
ValueList map_keys(const ValueMap& map);
// New list of the items in reverse order (a mapping gives its keys).
ValueList reversed_items(const Value& value);

// The characters (code points) of UTF-8 text, each as its own text,
// charged before they are made.
ValueList text_chars(std::string_view text);
// The character at a code point index, nullopt past the end.
std::optional<std::string> utf8_char_at(std::string_view text, std::size_t index);

// What the values of one run may cost in all (TemplateBudget::values_size).
// Every value an expression builds (a literal, a copy of a value read by
// name, a list, a function's result) is charged before it is made, at what
// the allocator hands out for it (value_cost): a loop that builds big
// values ends as soon as one that writes them, before memory runs out, and
// what the run holds never passes what it was charged. Charges add up over
// the run; nothing is given back when a value is dropped.
//
// A builder whose result is not known before it is done (padding,
// replacing, splitting, a sorted copy) holds room for each block it
// allocates before allocating it (Held, RoomCheck); inside a function call
// (CallCharge) that room stays held until the result is charged and then
// turns into its charge, so that no moment passes at which the result is
// resident and neither held nor charged.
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
    // Working copies and results being made: they take room from the run
    // and the pool until released (Held). Inside a call, released room
    // stays held until the call ends (CallCharge).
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
    friend class CallCharge;
    // Where a call started: what was charged and kept held by then.
    struct CallMark {
        std::size_t used, kept;
    };
    CallMark begin_call();
    // Charges a result of `cost` out of what the call since `mark` charged
    // and kept held, and only beyond that anew.
    void charge_result(std::size_t cost, const CallMark& mark);
    // Lets go of the room the call kept held.
    void end_call(const CallMark& mark);
    void let_go(std::size_t bytes);

    std::size_t limit_;
    std::size_t used_ = 0;
    std::size_t held_ = 0;
    std::size_t work_limit_;
    std::size_t work_ = 0;
    TemplateBudgetPool* pool_;
    std::size_t pooled_ = 0;
    // Calls going on, and the room released inside them but kept held.
    std::size_t calls_ = 0;
    std::size_t kept_ = 0;
    BuiltValuesMeter* outer_;
};

// What the allocator hands out for a request of `bytes` (0 for none).
std::size_t block_cost(std::size_t bytes);
// The heap bytes that holding the value takes: the blocks of its texts
// (their capacity), of its lists and maps (their capacity in slots) and of
// their items; shared objects and functions cost nothing, a range nothing
// until it is made into a list.
std::size_t value_cost(const Value& value);
std::size_t items_cost(const ValueList& items);
std::size_t text_cost(const std::string& text);
// The block of a text of that capacity; none for short texts, which live
// inside the string object.
std::size_t text_block(std::size_t capacity);
// The block of `n` slots of a list.
std::size_t slots_cost(std::size_t n);
std::size_t map_cost(const ValueMap& map);
// At most what making the text form of the value (Value::to_string)
// allocates: a text is copied; other forms grow as they are written, up
// to three times their length at once. A range holds its own.
std::size_t text_form_cost(const Value& value);
// Charges to this thread's run, if any.
void charge_built(std::size_t bytes);
void charge_built(const Value& value);
// A copy of the value, charged before it is made.
Value charged_copy(const Value& value);
// Before building something of `bytes`: fails when it would not fit.
void check_room(std::size_t bytes);
// Before reading or making `bytes`: fails when the run's work would pass
// its bound.
void charge_work(std::size_t bytes);
// Fails when the run was stopped (its pool was).
void check_stopped();

// Room held for working copies and results while they are made; none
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
    // Before `n` more items go into `items` (a vector or a string): when
    // they do not fit, holds the block it grows into and grows it, so that
    // a list or text made piece by piece holds what its growing takes, the
    // old block and the new.
    template <class Sequence>
    void make_room_for(Sequence& items, std::size_t n = 1) {
        if (items.size() + n <= items.capacity()) return;
        std::size_t slots = std::max(items.size() + n, items.capacity() < 8 ? 16 : 2 * items.capacity());
        // One more for a string's terminator.
        add(block_cost((slots + 1) * sizeof(typename Sequence::value_type)));
        items.reserve(slots);
    }

private:
    Held held_;
};

// Around one call of a function from a template: the function's result is
// charged when it returns, out of the room that the call held while making
// it and what it charged, so that it is charged once and was never
// resident uncharged. A function of the caller's, which holds nothing, has
// its result charged after it was made: the caller's values are the
// caller's to bound.
class CallCharge {
public:
    CallCharge();
    // Lets go of the room the call still holds.
    ~CallCharge();
    CallCharge(const CallCharge&) = delete;
    CallCharge& operator=(const CallCharge&) = delete;

    Value finish(Value result);

private:
    BuiltValuesMeter* meter_;
    BuiltValuesMeter::CallMark mark_{};
};

// Key text of a value used as a mapping key: texts as they are, any other
// value in its text form.
std::string key_text(const Value& key);

// Argument checks for functions called from templates.
void check_arg_count(std::string_view function, const ValueList& args, std::size_t min,
                     std::size_t max);
const std::string& string_arg(std::string_view function, const ValueList& args, std::size_t i);
std::int64_t int_arg(std::string_view function, const ValueList& args, std::size_t i);
// Argument `i`, or null when absent; read where it is, without a copy.
const Value& arg_or_null(const ValueList& args, std::size_t i);
// Optional argument: the default when absent or null.
std::int64_t optional_int_arg(std::string_view function, const ValueList& args, std::size_t i,
                              std::int64_t fallback);

}  // namespace quenzo::templates
