/*
 * Compares, iterates, sorts and checks template values, and meters the memory and work this takes.
 * Functions that build values mostly estimate the cost first and report it through charge_built()
 * and charge_work() to the thread's current BuiltValuesMeter; without a meter these calls do
 * nothing. The meter counts lasting charges and temporarily held room against one limit, passes
 * both on to an optional pool, and throws TemplateError when its limit would be exceeded. Held
 * covers scratch memory for a scope, and CallCharge makes sure a function's result is not charged
 * twice for room the call has already paid for.
 */
#include "templates/valueops.h"

#include <glib.h>

#include <algorithm>
#include <bit>

#include "base/strings.h"
#include "templates/context.h"
#include "templates/datevalue.h"
#include "templates/errors.h"
#include "templates/range.h"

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

// Being noreturn, this can stand as the last statement of bitwise_and() and bitwise_or() without a
// return after it.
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
        // Objects that behave like a mapping or a list go by that name in messages, so a range is
        // reported as "list".
        if (TemplateContextDict::from_value(value)) return "dict";
        if (TemplateRange::from_value(value)) return "list";
        if (auto date = TemplateDateValue::from_value(value)) return date->date() ? "date" : "datetime";
        return "object";
    }
    return "object";
}

// The kinds are tried in turn, and the first that fits both values decides. Truth values count as
// numbers, so true equals 1 and 1.0.
bool values_equal(const Value& a, const Value& b) {
    if (is_numeric(a) && is_numeric(b)) {
        // Two integers are compared as such, because a double cannot tell 2^53 from 2^53 + 1.
        if (is_integral(a) && is_integral(b)) return integral_value(a) == integral_value(b);
        return numeric_value(a) == numeric_value(b);
    }
    if (auto ra = TemplateRange::from_value(a), rb = TemplateRange::from_value(b); ra && rb)
        return ra->size() == rb->size() && !ra->first_difference(*rb);
    // A range equals a plain list with the same items. The scratch values give a range's items a
    // place to live while they are compared.
    if (auto na = list_size(a), nb = list_size(b); na && nb) {
        if (*na != *nb) return false;
        Value scratch_a, scratch_b;
        for (std::size_t i = 0; i < *na; ++i)
            if (!values_equal(list_item(a, i, scratch_a), list_item(b, i, scratch_b))) return false;
        return true;
    }
    if (auto order = date_order(a, b)) return *order == 0;
    if (a.is_map() && b.is_map()) {
        const auto& ma = a.as_map();
        const auto& mb = b.as_map();
        if (ma.size() != mb.size()) return false;
        // The sizes match and keys are unique, so finding each key of one map in the other is
        // enough; the order of entries does not matter.
        for (const auto& [key, value] : ma) {
            const Value* other = mb.find(key);
            if (!other || !values_equal(value, *other)) return false;
        }
        return true;
    }
    return a == b;
}

// Gives -1, 0 or 1. The operator text is used only in the error for values that have no order.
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
    if (auto na = list_size(a), nb = list_size(b); na && nb) {
        Value scratch_a, scratch_b;
        auto ra = TemplateRange::from_value(a), rb = TemplateRange::from_value(b);
        if (ra && rb) {
            // The ranges 0, 1, 2 and 0, 2, 4 first differ at index 1, where 1 < 2 gives -1.
            // Without a difference the shorter range comes first.
            if (auto i = ra->first_difference(*rb)) return ra->at(*i) < rb->at(*i) ? -1 : 1;
            return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
        }
        for (std::size_t i = 0; i < *na && i < *nb; ++i) {
            const Value& x = list_item(a, i, scratch_a);
            const Value& y = list_item(b, i, scratch_b);
            // Equality is tested first so that equal items without an order do not fail: [{}, 1]
            // against [{}, 2] skips the maps and gives -1.
            if (values_equal(x, y)) continue;
            return compare_values(x, y, op);
        }
        return *na < *nb ? -1 : (*na > *nb ? 1 : 0);
    }
    if (auto order = date_order(a, b)) return *order;
    throw TemplateError(format("'%s' not supported between instances of '%s' and '%s'", op,
                               type_name(a), type_name(b)));
}

Value bitwise_and(const Value& a, const Value& b) {
    // Two truth values give a truth value; a mix with an integer gives an integer, so true & 3 is
    // 1.
    if (a.is_bool() && b.is_bool()) return Value(a.as_bool() && b.as_bool());
    if (is_integral(a) && is_integral(b)) return Value(integral_value(a) & integral_value(b));
    operand_error("&", a, b);
}

Value bitwise_or(const Value& a, const Value& b) {
    if (a.is_bool() && b.is_bool()) return Value(a.as_bool() || b.as_bool());
    // With a mix, true | 6 is 1 | 6, which gives the integer 7.
    if (is_integral(a) && is_integral(b)) return Value(integral_value(a) | integral_value(b));
    operand_error("|", a, b);
}

namespace {

// The innermost live meter of this thread, or null when nothing is metered.
thread_local BuiltValuesMeter* current_meter = nullptr;

// The end of the code point that starts at `p`.
const char* next_char(const char* p, const char* end) {
    // GLib returns null when no further character starts before the end, so the last character
    // takes the fallback.
    const char* next = g_utf8_find_next_char(p, end);
    return next ? next : end;
}

}  // namespace

ValueList text_chars(std::string_view text) {
    charge_work(text.size());
    // Counting first lets the slots be charged before they are allocated. A text of 4 bytes with
    // one two-byte character costs 4 bytes of work but only 3 slots.
    std::size_t n = utf8_length(text);
    // Characters are short enough to live inside their Values.
    charge_built(slots_cost(n));
    ValueList out;
    out.reserve(n);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* next = next_char(p, end);
        out.emplace_back(std::string(p, next));
        p = next;
    }
    return out;
}

// The index counts code points, so the text is walked from its start. An index equal to the length
// ends at `end` and gives nullopt, as does an empty text.
std::optional<std::string> utf8_char_at(std::string_view text, std::size_t index) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (; p < end && index > 0; --index) p = next_char(p, end);
    if (p >= end) return std::nullopt;
    return std::string(p, next_char(p, end));
}

// Meters nest: each remembers the one it replaces and puts it back when it ends, so they must end
// in reverse order and on the thread that made them.
BuiltValuesMeter::BuiltValuesMeter(std::size_t limit, std::size_t work_limit, TemplateBudgetPool* pool)
    : limit_(limit), work_limit_(work_limit), pool_(pool), outer_(current_meter) {
    current_meter = this;
}

BuiltValuesMeter::~BuiltValuesMeter() {
    // pooled_ covers both charged and held room, so the pool gets back whatever this meter still
    // has there.
    if (pool_) pool_->refund(pooled_);
    current_meter = outer_;
}

BuiltValuesMeter* BuiltValuesMeter::current() { return current_meter; }

void BuiltValuesMeter::check_stopped() const {
    if (pool_) pool_->check_stopped();
}

// Only tests whether the room is there; nothing is recorded, so a later charge can still fail.
void BuiltValuesMeter::check_room(std::size_t bytes) const {
    check_stopped();
    // The room left is found by subtraction, as adding a huge byte count could wrap around; min()
    // keeps the difference from going below zero. With a limit of 100 and 70 taken, 30 passes and
    // 31 fails.
    if (bytes > limit_ - std::min(used_ + held_, limit_))
        throw TemplateError(format("Values built too large: more than %i MB", limit_ >> 20));
    if (pool_ && bytes > pool_->limit() - std::min(pool_->used(), pool_->limit()))
        throw TemplateError(format("Values built too large: more than %i MB", pool_->limit() >> 20));
}

// The meter's own limit is tested before the pool is touched, and used_ grows last, so a refusal
// leaves used_ unchanged.
void BuiltValuesMeter::charge(std::size_t bytes) {
    if (bytes > limit_ - std::min(used_ + held_, limit_))
        throw TemplateError(format("Values built too large: more than %i MB", limit_ >> 20));
    charge_held(bytes);
    used_ += bytes;
}

// Records room with the pool only; the caller updates used_ or held_. pooled_ grows after the
// pool's charge, so a charge that throws is not refunded later.
void BuiltValuesMeter::charge_held(std::size_t bytes) {
    if (!pool_) return;
    pool_->charge(bytes);
    pooled_ += bytes;
}

// Held room counts against the same limit as charged room, but release() can give it back.
void BuiltValuesMeter::hold(std::size_t bytes) {
    if (bytes > limit_ - std::min(used_ + held_, limit_))
        throw TemplateError(format("Values built too large: more than %i MB", limit_ >> 20));
    charge_held(bytes);
    held_ += bytes;
}

// Inside a call the room stays in held_ and is merely noted in kept_, so charge_result() can use
// it for the result. Outside a call it goes back at once.
void BuiltValuesMeter::release(std::size_t bytes) {
    if (calls_ > 0)
        kept_ += bytes;  // until the call's result is charged
    else
        let_go(bytes);
}

// The bytes must have been held before, as neither counter is guarded against going below zero.
void BuiltValuesMeter::let_go(std::size_t bytes) {
    held_ -= bytes;
    if (!pool_) return;
    pooled_ -= bytes;
    pool_->refund(bytes);
}

// The mark stores both counters as they stand, so that nested calls each see only what was added
// since their own start.
BuiltValuesMeter::CallMark BuiltValuesMeter::begin_call() {
    ++calls_;
    return {used_, kept_};
}

// Charges only the part of the result that the call has not paid for. With a cost of 100, 30
// charged and 50 kept, the need is 70: 20 are newly charged and 50 move from held_ to used_. It
// must run before end_call(), which resets kept_.
void BuiltValuesMeter::charge_result(std::size_t cost, const CallMark& mark) {
    std::size_t charged = used_ - mark.used;
    std::size_t need = cost > charged ? cost - charged : 0;
    std::size_t kept = kept_ - mark.kept;
    if (need > kept) charge(need - kept);
    // Held room becomes charged room: the pool has it either way.
    std::size_t turned = std::min(need, kept);
    held_ -= turned;
    kept_ -= turned;
    used_ += turned;
}

void BuiltValuesMeter::end_call(const CallMark& mark) {
    // The count drops before release(), so the outermost call's leftover is really given back.
    // With 10 kept at the mark and 25 now, 15 are left over: an inner call returns kept_ to 25,
    // the outermost lowers held_ by 15.
    --calls_;
    std::size_t kept = kept_ - mark.kept;
    kept_ = mark.kept;
    release(kept);  // an outer call keeps it in turn
}

// Work only adds up and is not given back when values go away. A stop request is noticed here too,
// even when the amount is small.
void BuiltValuesMeter::charge_work(std::size_t bytes) {
    check_stopped();
    if (bytes > work_limit_ - std::min(work_, work_limit_))
        throw TemplateError(format("Too much work: more than %i MB read or made", work_limit_ >> 20));
    work_ += bytes;
}

std::size_t block_cost(std::size_t bytes) {
    // glibc: a chunk carries a word of header and is a multiple of 16
    // bytes, at least 32.
    if (bytes == 0) return 0;
    // The cap keeps the rounding below from overflowing.
    constexpr std::size_t most = SIZE_MAX / 2;
    if (bytes > most) return most;
    // With 8-byte words, 24 bytes fit a chunk of 32, while 25 need 48.
    return std::max<std::size_t>(32, (bytes + sizeof(std::size_t) + 15) & ~std::size_t(15));
}

std::size_t text_block(std::size_t capacity) {
    // Short texts live inside the string object.
    static const std::size_t inside = std::string().capacity();
    // One byte is added for the terminating null. Where 15 characters fit inside, a capacity of 16
    // costs block_cost(17), which is 32 bytes.
    return capacity > inside ? block_cost(capacity + 1) : 0;
}

// The capacity counts, not the size, as that is what the text occupies.
std::size_t text_cost(const std::string& text) { return text_block(text.capacity()); }

// The test is made by division, since n * sizeof(Value) could wrap around to a small cost; such
// counts get the cap of block_cost().
std::size_t slots_cost(std::size_t n) {
    return n > SIZE_MAX / sizeof(Value) / 2 ? block_cost(SIZE_MAX) : block_cost(n * sizeof(Value));
}

// Counts the reserved slots, used or not, and then what each item owns outside its slot, down
// through nested lists and maps.
std::size_t items_cost(const ValueList& items) {
    std::size_t cost = slots_cost(items.capacity());
    for (const Value& item : items) cost += value_cost(item);
    return cost;
}

// Covers only memory outside the Value itself, whose slot is counted by the list or map around it.
// Numbers, truth values, functions and objects therefore count as 0.
std::size_t value_cost(const Value& value) {
    switch (value.type()) {
    case Value::Type::String: return text_cost(value.as_string());
    case Value::Type::List: return items_cost(value.as_list());
    case Value::Type::Map: return map_cost(value.as_map());
    default: return 0;
    }
}

std::size_t map_cost(const ValueMap& map) {
    // A map shows its size, not its room: a map grown one entry at a time
    // has room for the next power of two.
    std::size_t cost = block_cost(std::bit_ceil(map.size()) * sizeof(ValueMap::Entry));
    for (const auto& [key, item] : map) cost += text_cost(key) + value_cost(item);
    return cost;
}

namespace {

// The text form of a value: at most its length, and what making it copies
// besides (a namespace prints a copy of its mapping).
struct TextForm {
    std::size_t length = 0, copies = 0;

    void add(const TextForm& other) {
        length += other.length;
        copies += other.copies;
    }
};

// Gives an upper bound without making the text. For [true, "ab"] the length is 2 for the list, 32
// + 2 for the truth value and 10 + 2 for the text, 48 in all.
TextForm text_form(const Value& value) {
    // A text in quotes, each byte at worst an escape of four.
    auto quoted = [](const std::string& text) { return 4 * text.size() + 2; };
    TextForm form;
    switch (value.type()) {
    case Value::Type::String: form.length = quoted(value.as_string()); break;
    case Value::Type::List:
        form.length = 2;
        for (const Value& item : value.as_list()) {
            form.add(text_form(item));
            form.length += 2;
        }
        break;
    case Value::Type::Map:
        form.length = 2;
        for (const auto& [key, item] : value.as_map()) {
            form.add(text_form(item));
            form.length += quoted(key) + 4;
        }
        break;
    case Value::Type::Object:
        if (auto dict = TemplateContextDict::from_value(value)) {
            // A namespace inside itself prints short the second time.
            thread_local std::vector<const TemplateContextDict*> visiting;
            form.length = 5;
            if (std::find(visiting.begin(), visiting.end(), dict.get()) != visiting.end()) break;
            // The list outlives this call, so each push needs its pop below; an entry left behind
            // would make a later visit take the namespace for a nested one.
            visiting.push_back(dict.get());
            for (const auto& [key, item] : dict->map()) {
                form.add(text_form(item));
                form.length += quoted(key) + 4;
            }
            visiting.pop_back();
            form.copies += map_cost(dict->map());
        }
        break;  // a range holds its own; a caller's object is the caller's
    default: form.length = 32;  // a number, a truth value, null or a function's name
    }
    return form;
}

}  // namespace

// A string is its own text form and costs one block without quotes. Other values use the bound
// from text_form() plus a null byte: a number has length 32, so it costs 3 * block_cost(33), or
// 144 bytes with 8-byte words.
std::size_t text_form_cost(const Value& value) {
    if (value.is_string()) return text_block(value.as_string().size());
    TextForm form = text_form(value);
    return 3 * block_cost(form.length + 1) + form.copies;
}

void charge_built(std::size_t bytes) {
    if (current_meter) current_meter->charge(bytes);
}

void charge_built(const Value& value) {
    if (current_meter) current_meter->charge(value_cost(value));
}

Value charged_copy(const Value& value) {
    // The charge comes before the copy, so a value that is too large is refused before its memory
    // is taken.
    charge_built(value);
    return value;
}

void check_room(std::size_t bytes) {
    if (current_meter) current_meter->check_room(bytes);
}

// The room goes to the meter that is current now, so a Held must end under the same meter that was
// current in add().
Held::~Held() {
    if (bytes_ && current_meter) current_meter->release(bytes_);
}

void Held::add(std::size_t bytes) {
    if (!current_meter) return;
    current_meter->check_stopped();
    current_meter->hold(bytes);
    // Counted only after hold() has succeeded, so the destructor never releases room that was
    // refused.
    bytes_ += bytes;
}

// The meter is remembered, so that the begin and the end of the call reach the same one.
CallCharge::CallCharge() : meter_(current_meter) {
    if (meter_) mark_ = meter_->begin_call();
}

// Also runs when the function throws, which keeps the meter's count of open calls balanced.
CallCharge::~CallCharge() {
    if (meter_) meter_->end_call(mark_);
}

// Called while the mark is still open, so room that was charged or released during the call counts
// towards the result.
Value CallCharge::finish(Value result) {
    if (meter_) meter_->charge_result(value_cost(result), mark_);
    return result;
}

void charge_work(std::size_t bytes) {
    if (current_meter) current_meter->charge_work(bytes);
}

void check_stopped() {
    if (current_meter) current_meter->check_stopped();
}

// Only lists and ranges have a size here; nullopt tells callers to try the value as another kind.
std::optional<std::size_t> list_size(const Value& value) {
    if (value.is_list()) return value.as_list().size();
    if (auto range = TemplateRange::from_value(value)) return range->size();
    return std::nullopt;
}

// The value must be one that list_size() accepts, with i below that size. For a range the
// reference points to the scratch value, which the next call with it overwrites.
const Value& list_item(const Value& value, std::size_t i, Value& scratch) {
    if (value.is_list()) return value.as_list()[i];
    scratch = Value(TemplateRange::from_value(value)->at(i));
    return scratch;
}

ValueList map_keys(const ValueMap& map) {
    // The keys are copied, so their texts count as well as the slots; both charges come before the
    // list is reserved.
    std::size_t cost = slots_cost(map.size());
    for (const auto& entry : map) cost += text_cost(entry.first);
    charge_work(cost);
    charge_built(cost);
    ValueList keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.emplace_back(entry.first);
    return keys;
}

// The caller gets a list of its own and may reorder it without changing the value. Maps give their
// keys and strings their characters; nullopt means that the value cannot be iterated.
std::optional<ValueList> iterate(const Value& value) {
    switch (value.type()) {
    case Value::Type::List:
    {
        charge_work(items_cost(value.as_list()));
        Value copy = charged_copy(value);
        return std::move(copy.as_list());
    }
    case Value::Type::Map: return map_keys(value.as_map());
    case Value::Type::String: return text_chars(value.as_string());
    case Value::Type::Object: {
        if (auto range = TemplateRange::from_value(value)) return range->list();
        if (auto dict = TemplateContextDict::from_value(value)) return map_keys(dict->map());
        auto items = value.as_object()->items();
        // An object makes its items itself, so they can be charged only once they are there.
        if (items) charge_built(items_cost(*items));
        return items;
    }
    default: return std::nullopt;
    }
}

std::int64_t length(const Value& value) {
    // Counting characters reads the whole text, so its bytes are charged as work; the result is in
    // code points.
    if (value.is_string()) charge_work(value.as_string().size());
    if (value.is_string()) return static_cast<std::int64_t>(utf8_length(value.as_string()));
    if (auto n = list_size(value)) return static_cast<std::int64_t>(*n);
    if (value.is_map()) return static_cast<std::int64_t>(value.as_map().size());
    if (auto dict = TemplateContextDict::from_value(value)) return static_cast<std::int64_t>(dict->size());
    if (value.is_object()) {
        // An object without items falls through to the error below.
        if (auto items = value.as_object()->items()) return static_cast<std::int64_t>(items->size());
    }
    throw TemplateError(format("object of type '%s' has no len()", type_name(value)));
}

ValueList sorted_items(const Value& value) {
    auto items = iterate(value);
    if (!items) throw TemplateError(format("'%s' object is not iterable", type_name(value)));
    return sort_items(std::move(*items));
}

ValueList sort_items(ValueList items) {
    // Each item is compared about log2(n) times.
    std::size_t rounds = 1;
    // Eight items pass through 8, 4 and 2, which makes 4 rounds; none or one item leaves 1.
    for (std::size_t n = items.size(); n > 1; n /= 2) ++rounds;
    charge_work(items_cost(items) * rounds);
    // The merge sort's buffer of half the slots.
    const Held buffer(slots_cost(items.size() / 2 + 1));
    // Equal items keep their order. Items without a common order, such as a text and a number,
    // make the comparison throw and end the sort.
    std::stable_sort(items.begin(), items.end(), [](const Value& a, const Value& b) {
        return compare_values(a, b, "<") < 0;
    });
    return items;
}

// Strings are reversed by character and maps by key, as iterate() returns them.
ValueList reversed_items(const Value& value) {
    auto items = iterate(value);
    if (!items) throw TemplateError(format("'%s' object is not reversible", type_name(value)));
    std::reverse(items->begin(), items->end());
    return std::move(*items);
}

// A key that is not a text goes by its printed form, so it matches a text key spelled the same.
std::string key_text(const Value& key) { return key.is_string() ? key.as_string() : key.to_string(); }

// Both bounds are inclusive; equal bounds only choose the other wording of the message.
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
    // at() throws std::out_of_range for a missing argument, so the count should be checked first.
    // The message counts arguments from 1, and the result refers into args.
    if (!args.at(i).is_string())
        throw TemplateError(format("%s() argument %i must be str, not %s", function, i + 1,
                                   type_name(args[i])));
    return args[i].as_string();
}

std::int64_t int_arg(std::string_view function, const ValueList& args, std::size_t i) {
    // Truth values pass as 1 or 0, but a float such as 2.0 is refused.
    if (!is_integral(args.at(i)))
        throw TemplateError(format("%s() argument %i must be int, not %s", function, i + 1,
                                   type_name(args[i])));
    return integral_value(args[i]);
}

const Value& arg_or_null(const ValueList& args, std::size_t i) {
    // Static, so that the reference stays valid after the return.
    static const Value null;
    return i < args.size() ? args[i] : null;
}

std::int64_t optional_int_arg(std::string_view function, const ValueList& args, std::size_t i,
                              std::int64_t fallback) {
    // An explicit null counts as a missing argument; other kinds must pass int_arg().
    if (i >= args.size() || args[i].is_null()) return fallback;
    return int_arg(function, args, i);
}

}  // namespace quenzo::templates
