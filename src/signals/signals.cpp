/*
 * Connects handlers to named signals and runs them in order when a signal is emitted. An emitter
 * shares its SignalState with connections, block scopes and emissions, so these can outlive it; a
 * null owner tells them that it is gone. Connecting checks the handler against the SignalSpec from
 * the class's SignalTable and files it by group and id. Emitting walks that list through an
 * EmissionCursor, which holds off structural changes until the signal's last running emission
 * ends. On the receiving side, ConnectorMixin drops its connections together and SignalHandler
 * makes handlers that can be blocked.
 */
#include "signals/signals.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "base/error.h"
#include "base/log.h"
#include "base/strings.h"

namespace quenzo {

namespace {
const Logger signals_log("quenzo.signals");

// Ids are unique in the whole process, so a stale id can never hit a
// connection of another emitter.
std::atomic<HandlerId> g_next_handler_id{1};
}  // namespace

namespace detail {

std::string type_name(const std::type_info& type) {
    // Answered by hand because the demangled form spells out the whole basic_string template.
    if (type == typeid(std::string)) return "std::string";
    int status = 0;
    // The demangler allocates its result with malloc, so it must be released with std::free; on
    // failure the raw name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

// Does not return. Equal types get their own message when the handler wants to write to the
// argument, since naming the same type twice would explain nothing.
void throw_argument_mismatch(const std::type_info& wanted, const std::type_info& given, bool wants_writable) {
    if (wanted == given && wants_writable)
        throw std::logic_error(
            format("Signal argument of type %s is not writable for this handler", type_name(given)));
    throw std::logic_error(
        format("Signal argument is of type %s, the handler wants %s", type_name(given), type_name(wanted)));
}

// Surplus arguments pass, because a handler may take fewer than the signal gives.
void check_arg_count(SignalArgs args, std::size_t needed) {
    if (args.size() < needed)
        throw std::logic_error(
            format("Handler takes %i arguments but the emission gave %i", needed, args.size()));
}

// with_emitter is settled when the handler is connected and passed to fn on a call. A dead record
// was disconnected during an emission and stays until settle() erases it.
struct HandlerRecord {
    int group;
    HandlerId id;
    HandlerFunc fn;
    bool with_emitter;
    bool dead = false;
};

// Ids grow with every connection, so within a group handlers run in the order they were connected.
// With (NORMAL, 7) and (AFTER, 2) in the list, a new (NORMAL, 9) goes between them.
bool record_before(const HandlerRecord& a, const HandlerRecord& b) {
    return a.group != b.group ? a.group < b.group : a.id < b.id;
}

// The connected handlers of one signal. While an emission walks the list it
// is never reordered: disconnected records are only marked dead, and new
// ones wait in `pending` until the last emission of this signal ends.
struct HandlerList {
    std::vector<HandlerRecord> records;
    std::vector<HandlerRecord> pending;
    int emitting = 0;
    // Handlers still connected: pending records count, dead ones do not. The setup and teardown
    // hooks depend on when this is zero.
    std::size_t live = 0;

    void insert_sorted(HandlerRecord record) {
        auto pos = std::upper_bound(records.begin(), records.end(), record, record_before);
        records.insert(pos, std::move(record));
    }
    // Only for a list with no running emission: it moves records, while a Step points at the
    // function inside one. Pending records are sorted in rather than appended, as a normal one
    // belongs before the SIGNAL_AFTER records already there.
    void settle() {
        std::erase_if(records, [](const HandlerRecord& r) { return r.dead; });
        for (auto& record : pending) insert_sorted(std::move(record));
        pending.clear();
    }
    bool unused() const { return live == 0 && emitting == 0; }
};

using HandlerLists = std::map<std::string, HandlerList, std::less<>>;

// The emitter holds this by shared_ptr and connections by weak_ptr. A running emission also shares
// it, so the lists stay valid when a handler destroys the emitter; owner is null from then on.
struct SignalState {
    SignalEmitter* owner;
    HandlerLists lists;
    std::vector<std::pair<std::string, int>> blocks;

    explicit SignalState(SignalEmitter* o) : owner(o) {}

    int block_count(std::string_view name) const {
        for (const auto& [n, count] : blocks)
            if (n == name) return count;
        return 0;
    }
    // Blocks nest by counting: two scopes on one signal give 2, and releasing one leaves 1, still
    // blocked. The count stops at zero, an entry stays in the list at zero, and lowering an
    // unknown name does nothing.
    void add_block(std::string_view name, int delta) {
        for (auto& [n, count] : blocks) {
            if (n == name) {
                count = std::max(0, count + delta);
                return;
            }
        }
        if (delta > 0) blocks.emplace_back(std::string(name), delta);
    }

    bool has_default(const std::string& name) const {
        const SignalSpec* spec = owner ? owner->signal_table().find(name) : nullptr;
        return spec && spec->default_handler;
    }

    bool is_connected(HandlerId id) const {
        for (const auto& [name, list] : lists) {
            for (const auto& r : list.records)
                if (r.id == id && !r.dead) return true;
            // No dead check here: remove_record erases pending records outright, even during an
            // emission.
            for (const auto& r : list.pending)
                if (r.id == id) return true;
        }
        return false;
    }

    // Ids do not tell their signal, so the lists are searched in turn. Returns false for an id
    // that is unknown or already disconnected.
    bool disconnect(HandlerId id) {
        for (auto it = lists.begin(); it != lists.end(); ++it) {
            HandlerList& list = it->second;
            if (!remove_record(list, id)) continue;
            --list.live;
            if (list.live == 0) {
                // Copied because erasing the list destroys the key, and the hook below still needs
                // the name.
                std::string name = it->first;
                if (list.unused()) lists.erase(it);
                // The hook may connect again: `it` and `list` are not
                // touched after this point.
                if (owner && !has_default(name)) owner->_teardown_signal(name);
            }
            return true;
        }
        return false;
    }

    // Drops every handler, as far as running emissions allow.
    void clear() {
        // A list with a running emission has to stay, since its cursor holds an iterator to it.
        // Its records are marked dead, and the last cursor erases the list. The teardown hook is
        // not called from here.
        for (auto it = lists.begin(); it != lists.end();) {
            HandlerList& list = it->second;
            list.pending.clear();
            list.live = 0;
            if (list.emitting == 0) {
                it = lists.erase(it);
            } else {
                for (auto& r : list.records) r.dead = true;
                ++it;
            }
        }
    }

private:
    // Leaves list.live to the caller. During an emission the record keeps its place, so the
    // cursor's index stays right and a handler that disconnects itself does not destroy the
    // function it is running in.
    static bool remove_record(HandlerList& list, HandlerId id) {
        for (auto r = list.records.begin(); r != list.records.end(); ++r) {
            if (r->id != id || r->dead) continue;
            if (list.emitting > 0)
                r->dead = true;
            else
                list.records.erase(r);
            return true;
        }
        for (auto r = list.pending.begin(); r != list.pending.end(); ++r) {
            if (r->id == id) {
                list.pending.erase(r);
                return true;
            }
        }
        return false;
    }
};

// Shared between a SignalHandler and the functions it hands out, so those can still ask whether
// they may run after the SignalHandler is gone.
struct HandlerBlockState {
    HandlerFunc fn;
    int blocks = 0;
    bool alive = true;
};

// Walks the handlers of one emission in run order: a run-first default
// handler, the connected handlers by (group, sequence), and a run-last
// default handler just before the first `connect_after` handler.
struct EmissionCursor {
    struct Step {
        const HandlerFunc* fn;
        bool with_emitter;
    };

    EmissionCursor(std::shared_ptr<SignalState> s, const SignalSpec& sp, std::string_view name)
        : state(std::move(s)), spec(&sp), default_pending(static_cast<bool>(sp.default_handler)) {
        auto it = state->lists.find(name);
        if (it != state->lists.end()) {
            list_it = it;
            has_list = true;
            // Counts nested emissions of the same signal too. While it is above zero, the list is
            // neither reordered nor erased, which keeps list_it and the Step pointers valid.
            ++it->second.emitting;
        }
    }
    ~EmissionCursor() {
        if (!has_list) return;
        HandlerList& list = list_it->second;
        // Only the outermost emission tidies up. If a handler emits its own signal again, the
        // count goes from 2 to 1 here and the outer walk goes on over unchanged records.
        if (--list.emitting > 0) return;
        list.settle();
        if (list.unused()) state->lists.erase(list_it);
    }
    // A copy would lower the emitting count a second time when destroyed.
    EmissionCursor(const EmissionCursor&) = delete;
    EmissionCursor& operator=(const EmissionCursor&) = delete;

    // Given a run-last default, a normal handler with id 5 and an after handler with id 3, the
    // first call returns 5, the second meets the SIGNAL_AFTER group and returns the default
    // without advancing index, and the third returns 3.
    std::optional<Step> next() {
        if (!state->owner) return std::nullopt;  // the emitter is gone
        if (default_pending && spec->run_first()) return take_default();
        if (has_list) {
            const auto& records = list_it->second.records;
            while (index < records.size()) {
                const HandlerRecord& r = records[index];
                if (default_pending && r.group >= SIGNAL_AFTER) return take_default();
                ++index;
                if (!r.dead) return Step{&r.fn, r.with_emitter};
            }
        }
        // Reached with the default still pending when no record belongs to the SIGNAL_AFTER group,
        // or when the signal has no list at all.
        if (default_pending) return take_default();
        return std::nullopt;
    }

    // Must follow next() directly, which has checked that the owner is there. An exception is
    // logged and gives nullopt, so one failing handler does not stop the others; a handler that
    // returns normally gives an engaged optional, even around an empty any.
    std::optional<std::any> run(const Step& step, SignalArgs args, std::string_view name) {
        try {
            return (*step.fn)(*state->owner, args, step.with_emitter);
        } catch (const Error& e) {
            report(name, e.debug_text());
        } catch (const std::exception& e) {
            report(name, type_name(typeid(e)) + ": " + e.what());
        } catch (...) {
            report(name, "unknown exception");
        }
        return std::nullopt;
    }

    std::shared_ptr<SignalState> state;
    // Points into the emitter's signal table, so that table must stay in place while the emission
    // runs.
    const SignalSpec* spec;
    HandlerLists::iterator list_it;
    bool has_list = false;
    bool default_pending;
    std::size_t index = 0;

private:
    Step take_default() {
        default_pending = false;
        // The emitter is passed without a check, because match_handler refuses a default handler
        // that does not take it.
        return Step{&spec->default_handler, true};
    }
    // The failing handler may have destroyed the emitter before it threw, hence the check of
    // owner.
    void report(std::string_view name, const std::string& detail) {
        signals_log.error("Exception in signal handler for %s on %s\n%s", name,
                  state->owner ? state->owner->emitter_description() : std::string("<destroyed>"), detail);
    }
};

namespace {

// Compares the type_info objects and not their addresses, since one type can have several of them
// across shared libraries.
bool same_type(const std::type_info* a, const std::type_info* b) { return *a == *b; }

// Checks a handler against its signal and tells whether it takes the
// emitter first.
bool match_handler(const SignalSpec& spec, const HandlerFunc& handler, const std::string& class_name,
                   bool is_default) {
    if (!handler) throw std::logic_error(format("Empty handler for %s::%s", class_name, spec.name));
    // A raw handler is not checked against the signal's types and counts as taking the emitter.
    if (handler.is_raw()) return true;
    const auto& params = handler.parameter_types();
    const std::size_t n = params.size();
    const std::size_t m = spec.arg_types.size();
    // An ordinary handler gets the emitter only if it has exactly one parameter more than the
    // signal has arguments. For a signal with one argument, a handler of (emitter, string) has n =
    // 2 = 1 + 1 and matches; a handler of (emitter) alone has its parameter compared with the
    // argument instead.
    const bool with_emitter = handler.first_parameter_is_emitter() && (is_default || n == m + 1);
    if (is_default && !with_emitter)
        throw std::logic_error(format("Default handler for %s::%s must be a method", class_name, spec.name));
    const std::size_t offset = with_emitter ? 1 : 0;
    // Taking fewer arguments is allowed: the handler then sees the leading ones.
    if (n - offset > m)
        throw std::logic_error(format("Handler for %s::%s takes %i arguments, the signal gives %i", class_name,
                                      spec.name, n - offset, m));
    for (std::size_t i = 0; i + offset < n; ++i) {
        if (!same_type(params[i + offset], spec.arg_types[i]))
            throw std::logic_error(format("Handler for %s::%s takes %s as argument %i, the signal gives %s",
                                          class_name, spec.name, type_name(*params[i + offset]), i + 1,
                                          type_name(*spec.arg_types[i])));
    }
    // Compared only when both sides name a return type.
    if (spec.return_type && handler.result_type() && !same_type(spec.return_type, handler.result_type()))
        throw std::logic_error(format("Handler for %s::%s returns %s, the signal returns %s", class_name,
                                      spec.name, type_name(*handler.result_type()),
                                      type_name(*spec.return_type)));
    return with_emitter;
}

bool args_match(const SignalSpec& spec, SignalArgs args) {
    if (args.size() != spec.arg_types.size()) return false;
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i].type() != *spec.arg_types[i]) return false;
    return true;
}

// A mismatch is only logged and the emission goes on.
void warn_unless_args_match(const SignalSpec& spec, SignalArgs args, const std::string& class_name) {
    if (!args_match(spec, args)) signals_log.warning("Signal args do not match spec for %s::%s", class_name, spec.name);
}

}  // namespace
}  // namespace detail

// ---- SignalTable -----------------------------------------------------------

SignalTable::SignalTable(std::string class_name, std::vector<SignalSpec> own,
                         std::initializer_list<const SignalTable*> bases)
    : class_name_(std::move(class_name)), specs_(std::move(own)) {
    for (const auto& spec : specs_)
        if (spec.default_handler) detail::match_handler(spec, spec.default_handler, class_name_, true);
    // The class's own specs are already in, so they win over a base's spec of the same name, and
    // an earlier base wins over a later one. A base table already contains what it took from its
    // own bases, so one level is enough.
    for (const SignalTable* base : bases)
        for (const auto& spec : base->specs_)
            if (!find(spec.name)) specs_.push_back(spec);
}

const SignalSpec* SignalTable::find(std::string_view name) const {
    for (const auto& spec : specs_)
        if (spec.name == name) return &spec;
    return nullptr;
}

// ---- Connection ------------------------------------------------------------

bool Connection::connected() const {
    // The lock fails once the state is gone; the owner check covers a state that an emission still
    // keeps alive after its emitter.
    auto state = state_.lock();
    return state && state->owner && state->is_connected(id_);
}

bool Connection::disconnect() {
    auto state = state_.lock();
    return state && state->owner && state->disconnect(id_);
}

ScopedConnection& ScopedConnection::operator=(ScopedConnection&& other) noexcept {
    // Without this check, self-assignment would disconnect the connection it is meant to keep.
    if (this != &other) {
        connection_.disconnect();
        connection_ = std::move(other.connection_);
        other.connection_ = Connection();
    }
    return *this;
}

// ---- BlockSignalsScope -----------------------------------------------------

BlockSignalsScope::BlockSignalsScope(std::weak_ptr<detail::SignalState> state, std::vector<std::string> names)
    : state_(std::move(state)), names_(std::move(names)) {
    if (auto s = state_.lock())
        for (const auto& name : names_) s->add_block(name, +1);
}

BlockSignalsScope::~BlockSignalsScope() { release(); }

// May be called early and more than once: dropping the state and the names keeps the destructor
// from lowering the counts again.
void BlockSignalsScope::release() {
    if (auto s = state_.lock())
        for (const auto& name : names_) s->add_block(name, -1);
    state_.reset();
    names_.clear();
}

// ---- SignalEmission --------------------------------------------------------

SignalEmission::SignalEmission(const SignalEmitter& emitter, std::string signal, std::vector<SignalArg> args,
                               std::shared_ptr<void> arg_owner)
    : state_(emitter.state_), signal_(std::move(signal)), args_(std::move(args)), arg_owner_(std::move(arg_owner)) {}

// Defined here because cursor_ needs the complete EmissionCursor to delete it. Dropping an
// emission halfway also ends it for the handler list.
SignalEmission::~SignalEmission() = default;

std::optional<std::any> SignalEmission::next() {
    if (!started_) {
        // Set before anything can throw or return, so a first call that fails or finds the signal
        // blocked leaves later calls returning nullopt.
        started_ = true;
        SignalEmitter* owner = state_->owner;
        if (!owner) return std::nullopt;
        const SignalSpec& spec = owner->spec_or_throw(signal_);
        detail::warn_unless_args_match(spec, args_, owner->signal_table().class_name());
        // Blocks are looked at only when the emission starts; one set between two calls does not
        // stop it.
        if (state_->block_count(signal_) > 0) return std::nullopt;
        cursor_ = std::make_unique<detail::EmissionCursor>(state_, spec, signal_);
    }
    if (!cursor_) return std::nullopt;
    while (auto step = cursor_->next()) {
        // An empty result means that the handler threw, and the loop moves on to the next one.
        if (auto result = cursor_->run(*step, args_, signal_)) return result;
    }
    // Ends the emission now rather than with this object, so that waiting connections are sorted
    // in at once.
    cursor_.reset();
    return std::nullopt;
}

// ---- SignalEmitter ---------------------------------------------------------

SignalEmitter::SignalEmitter() : state_(std::make_shared<detail::SignalState>(this)) {}

SignalEmitter::~SignalEmitter() {
    // Cleared before the handlers are dropped: a Connection used while they are being destroyed
    // then reports false and leaves the lists alone.
    state_->owner = nullptr;
    state_->clear();
}

const SignalTable& SignalEmitter::class_signal_table() {
    static const SignalTable table("SignalEmitter", {});
    return table;
}

const SignalTable& SignalEmitter::signal_table() const { return class_signal_table(); }

const SignalSpec& SignalEmitter::spec_or_throw(std::string_view signal) const {
    const SignalTable& table = signal_table();
    const SignalSpec* spec = table.find(signal);
    if (!spec) throw std::logic_error(format("No such signal: %s::%s", table.class_name(), signal));
    return *spec;
}

Connection SignalEmitter::connect(std::string_view signal, HandlerFunc handler) {
    return connect_with_order(signal, std::move(handler), SIGNAL_NORMAL);
}

Connection SignalEmitter::connect_after(std::string_view signal, HandlerFunc handler) {
    return connect_with_order(signal, std::move(handler), SIGNAL_AFTER);
}

Connection SignalEmitter::connect_with_order(std::string_view signal, HandlerFunc handler, int order) {
    const SignalSpec& spec = spec_or_throw(signal);
    const bool with_emitter = detail::match_handler(spec, handler, signal_table().class_name(), false);
    auto [it, made] = state_->lists.try_emplace(spec.name);
    // Runs before the new handler is in the list, and again whenever the list has gone back to
    // zero live handlers. Signals with a default handler skip both this hook and the teardown one.
    if (it->second.live == 0 && !spec.default_handler) _setup_signal(spec.name);
    // The hook may have connected or disconnected: look the list up again.
    detail::HandlerList& list = state_->lists[spec.name];
    // Taken after the hook, so a handler that the hook connects gets a lower id and runs earlier
    // within the same group.
    const HandlerId id = g_next_handler_id.fetch_add(1);
    detail::HandlerRecord record{order == SIGNAL_AFTER ? SIGNAL_AFTER : SIGNAL_NORMAL, id, std::move(handler),
                                 with_emitter};
    // A handler connected during an emission of this signal is first called in an emission that
    // starts after the running ones have ended.
    if (list.emitting > 0)
        list.pending.push_back(std::move(record));
    else
        list.insert_sorted(std::move(record));
    ++list.live;
    (void)made;
    return Connection(state_, id);
}

bool SignalEmitter::disconnect(HandlerId id) { return state_->disconnect(id); }

void SignalEmitter::emit_args(std::string_view signal, SignalArgs args) {
    const SignalSpec& spec = spec_or_throw(signal);
    detail::warn_unless_args_match(spec, args, signal_table().class_name());
    // Results would be lost here, as the loop below ignores what run() returns.
    if (spec.has_return())
        throw std::logic_error("This signal expects return values, use either emit_return_first() or emit_return_iter()");
    if (state_->block_count(signal) > 0) return;
    // With neither a default handler nor a list there is nothing to walk, so no cursor is made.
    if (!spec.default_handler && !state_->lists.contains(signal)) return;
    detail::EmissionCursor cursor(state_, spec, signal);
    while (auto step = cursor.next()) cursor.run(*step, args, signal);
}

BlockSignalsScope SignalEmitter::block_signals(std::initializer_list<std::string_view> signals) {
    // Copied, because the scope can outlive the text that the views point to.
    std::vector<std::string> names;
    for (auto name : signals) names.emplace_back(name);
    return BlockSignalsScope(state_, std::move(names));
}

bool SignalEmitter::is_blocked(std::string_view signal) const { return state_->block_count(signal) > 0; }

// Handlers waiting for an emission to end are included, disconnected ones are not.
std::size_t SignalEmitter::handler_count(std::string_view signal) const {
    auto it = state_->lists.find(signal);
    return it == state_->lists.end() ? 0 : it->second.live;
}

std::string SignalEmitter::emitter_description() const { return "<" + signal_table().class_name() + ">"; }

// Hooks for subclasses, called with the signal's name before its first handler is connected and
// after its last one is disconnected. They may connect and disconnect handlers themselves.
void SignalEmitter::_setup_signal(const std::string&) {}
void SignalEmitter::_teardown_signal(const std::string&) {}

// ---- ConnectorMixin --------------------------------------------------------

namespace {
// Compares ownership instead of locked pointers, so that records of destroyed emitters can still
// be told apart.
bool same_owner(const std::weak_ptr<detail::SignalState>& a, const std::weak_ptr<detail::SignalState>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}
}  // namespace

ConnectorMixin::~ConnectorMixin() { disconnect_all(); }

Connection ConnectorMixin::connectto(SignalEmitter& object, std::string_view signal, HandlerFunc handler,
                                     int order) {
    if (!handler) throw std::logic_error(format("connectto() needs a handler for signal %s", signal));
    Connection connection = object.connect_with_order(signal, std::move(handler), order);
    std::weak_ptr<detail::SignalState> state = object.state_;
    // One record per emitter holds all its connections, which lets disconnect_from drop them
    // together.
    for (auto& record : records_) {
        if (same_owner(record.state, state)) {
            record.connections.push_back(connection);
            return connection;
        }
    }
    records_.push_back(Record{std::move(state), {connection}});
    return connection;
}

// An entry's own handler and order take precedence; the arguments given here fill in what it
// leaves out.
void ConnectorMixin::connectto_all(SignalEmitter& object, const std::vector<SignalConnectSpec>& signals,
                                   const HandlerFunc& handler, int order) {
    for (const auto& spec : signals)
        connectto(object, spec.signal, spec.handler ? spec.handler : handler, spec.order.value_or(order));
}

void ConnectorMixin::disconnect_from(const SignalEmitter& object) {
    std::weak_ptr<detail::SignalState> state = object.state_;
    auto it = std::find_if(records_.begin(), records_.end(),
                           [&](const Record& r) { return same_owner(r.state, state); });
    if (it == records_.end()) return;
    // Taken out of records_ before disconnecting, because a teardown hook may call back into this
    // object and change records_, which would leave the iterator invalid.
    Record record = std::move(*it);
    records_.erase(it);
    for (auto& connection : record.connections) connection.disconnect();
}

void ConnectorMixin::disconnect_all() {
    // Emptied first for the same reason: the loop runs over a local list that callbacks cannot
    // reach.
    std::vector<Record> records = std::move(records_);
    records_.clear();
    for (auto& record : records) {
        // The destructor calls this, so nothing may be thrown out of it. The try is inside the
        // loop, so a failure for one emitter does not keep the next from being handled.
        try {
            for (auto& connection : record.connections) connection.disconnect();
        } catch (const std::exception& e) {
            signals_log.error("Exception in disconnect_all()\n%s", e.what());
        } catch (...) {
            signals_log.error("Exception in disconnect_all()");
        }
    }
}

// ---- SignalHandler ---------------------------------------------------------

SignalHandler::SignalHandler(HandlerFunc fn, int)
    : state_(std::make_shared<detail::HandlerBlockState>(detail::HandlerBlockState{std::move(fn)})) {}

// Functions already handed out stay connected but do nothing from now on.
SignalHandler::~SignalHandler() { state_->alive = false; }

SignalHandler::BlockScope::BlockScope(std::weak_ptr<detail::HandlerBlockState> state) : state_(std::move(state)) {
    if (auto s = state_.lock()) ++s->blocks;
}

// Scopes count, so overlapping ones keep the handler blocked until the last is gone. The weak
// pointer lets a scope outlive its SignalHandler.
SignalHandler::BlockScope::~BlockScope() {
    if (auto s = state_.lock())
        if (s->blocks > 0) --s->blocks;
}

SignalHandler::BlockScope SignalHandler::blocked() { return BlockScope(state_); }

bool SignalHandler::is_blocked() const { return state_->blocks > 0; }

// Starts from a copy of the wrapped function and replaces only its call, so match_handler still
// sees the real parameter and return types. The state is captured by shared_ptr and consulted on
// every call, so blocking also affects handlers connected earlier. A blocked call returns an empty
// any.
HandlerFunc SignalHandler::handler() const {
    HandlerFunc guarded = state_->fn;
    guarded.invoke_ = [state = state_](SignalEmitter& emitter, SignalArgs args, bool with_emitter) -> std::any {
        if (!state->alive || state->blocks > 0) return {};
        return state->fn(emitter, args, with_emitter);
    };
    return guarded;
}

}  // namespace quenzo
