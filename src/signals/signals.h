#pragma once
// Named signals of model objects (notebook, pages, index, configuration
// dictionaries, plugin manager...), independent of any toolkit.
//
// A class declares its signals in a SignalTable (name, run order, return
// type, argument types), inherited by subclasses. Handlers run in this order:
// a run-first default handler, the `connect` handlers, a run-last default
// handler, the `connect_after` handlers, each group in connection order.
//
//   class Page : public SignalEmitter {
//       QUENZO_SIGNALS(Page)
//   protected:
//       virtual void do_storage_changed(bool changed_on_disk);
//   };
//   const SignalTable& Page::class_signal_table() {
//       static const SignalTable table("Page", {
//           SignalSpec::of<bool>("storage-changed").with_default(&Page::do_storage_changed)},
//           {&SignalEmitter::class_signal_table()});
//       return table;
//   }
//   page.connect("storage-changed", [](bool on_disk) { ... });
//   page.emit("storage-changed", true);
//
// Handlers are any callables. Their parameters are matched against the
// table's argument types when they connect (a mismatch is a programming
// fault); a handler may take fewer parameters than the signal has, and it may
// take the emitting object first (a reference to the emitter's class) before
// all the signal's arguments. A handler of the form
// (SignalEmitter&, SignalArgs) gets the raw arguments, whatever they are.
//
// Lifetime: an emitter's handler lists live in shared state that
// connections, block scopes and lazy emissions refer to weakly, so a
// Connection outliving its emitter disconnects harmlessly. A destroyed
// receiver must not be called: receivers record their connections in a
// ConnectorMixin (dropped by its destructor) or hold a ScopedConnection.
//
// Main thread only: no locks anywhere.

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace quenzo {

// Run orders: in a table, SIGNAL_RUN_FIRST puts the default handler before
// all connected handlers, anything else after the `connect` handlers. The
// numbers are also the handler groups of an emission.
enum SignalOrder : int {
    SIGNAL_RUN_FIRST = 1,
    SIGNAL_NORMAL = 2,
    SIGNAL_BEFORE = 2,
    SIGNAL_RUN_LAST = 3,
    SIGNAL_AFTER = 4,
};

using HandlerId = std::uint64_t;

class SignalEmitter;
class SignalHandler;

namespace detail {
struct SignalState;
struct HandlerBlockState;
struct EmissionCursor;
std::string type_name(const std::type_info& type);
[[noreturn]] void throw_argument_mismatch(const std::type_info& wanted, const std::type_info& given,
                                          bool wants_writable);
}  // namespace detail

// One argument of an emission: a typed reference to a value owned by the
// emitting code for the duration of the emission.
class SignalArg {
public:
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, SignalArg>)
    SignalArg(T&& value) noexcept  // NOLINT: implicit on purpose
        : type_(&typeid(std::remove_cvref_t<T>)),
          ptr_(const_cast<void*>(static_cast<const void*>(std::addressof(value)))),
          writable_(std::is_lvalue_reference_v<T> && !std::is_const_v<std::remove_reference_t<T>>) {}

    const std::type_info& type() const noexcept { return *type_; }
    template <class T>
    bool holds() const noexcept {
        return *type_ == typeid(T);
    }
    // A wrong type is a programming fault (std::logic_error).
    template <class T>
    const T& get() const {
        if (!holds<T>()) detail::throw_argument_mismatch(typeid(T), *type_, false);
        return *static_cast<const T*>(ptr_);
    }
    // Only for arguments the emitter passed as non-const lvalues.
    template <class T>
    T& get_mutable() const {
        if (!holds<T>() || !writable_) detail::throw_argument_mismatch(typeid(T), *type_, true);
        return *static_cast<T*>(ptr_);
    }

private:
    const std::type_info* type_;
    void* ptr_;
    bool writable_;
};

using SignalArgs = std::span<const SignalArg>;

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct unwrap_result {
    using type = T;
};
template <class T>
struct unwrap_result<std::optional<T>> {
    using type = T;
};

template <class F>
struct callable_traits : callable_traits<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class R, class... A>
struct callable_traits<R (*)(A...)> {
    using result = R;
    using params = std::tuple<A...>;
};
template <class R, class... A>
struct callable_traits<R (*)(A...) noexcept> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...)> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) const> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) noexcept> : callable_traits<R (*)(A...)> {};
template <class C, class R, class... A>
struct callable_traits<R (C::*)(A...) const noexcept> : callable_traits<R (*)(A...)> {};

// A reference to an emitter class: such a first parameter may receive the
// emitting object.
template <class P>
inline constexpr bool is_emitter_ref_v =
    std::is_lvalue_reference_v<P> && std::is_base_of_v<SignalEmitter, std::remove_cvref_t<P>>;

template <class P>
decltype(auto) cast_arg(const SignalArg& arg) {
    using T = std::remove_cvref_t<P>;
    if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>)
        return arg.get_mutable<T>();
    else
        return arg.get<T>();
}

template <class R>
std::any to_result(R&& result) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<D, std::any>)
        return std::forward<R>(result);
    else if constexpr (is_optional<D>::value)
        return result ? std::any(*std::forward<R>(result)) : std::any();
    else
        return std::any(std::forward<R>(result));
}

template <class R, class F, class... Lead>
std::any call_and_wrap(F& fn, Lead&&... lead) {
    if constexpr (std::is_void_v<R>) {
        fn(std::forward<Lead>(lead)...);
        return {};
    } else {
        return to_result(fn(std::forward<Lead>(lead)...));
    }
}

void check_arg_count(SignalArgs args, std::size_t needed);

template <class R, class... P, class F, std::size_t... I>
std::any call_plain(F& fn, SignalArgs args, std::tuple<P...>*, std::index_sequence<I...>) {
    check_arg_count(args, sizeof...(P));
    return call_and_wrap<R>(fn, cast_arg<P>(args[I])...);
}

template <class R, class E, class... P, class F, std::size_t... I>
std::any call_with_emitter(F& fn, SignalEmitter& emitter, SignalArgs args, std::tuple<E, P...>*,
                           std::index_sequence<I...>) {
    check_arg_count(args, sizeof...(P));
    auto& self = dynamic_cast<std::remove_reference_t<E>&>(emitter);
    return call_and_wrap<R>(fn, self, cast_arg<P>(args[I])...);
}

template <class... A>
struct type_list_of {
    static std::vector<const std::type_info*> get() { return {&typeid(std::remove_cvref_t<A>)...}; }
};
template <class... A>
struct type_list_of<std::tuple<A...>> : type_list_of<A...> {};

}  // namespace detail

// A signal handler of any callable form, with the facts about its
// signature that connecting checks against the signal table.
class HandlerFunc {
public:
    HandlerFunc() = default;

    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, HandlerFunc> &&
                 !std::is_same_v<std::remove_cvref_t<F>, SignalHandler>)
    HandlerFunc(F&& fn) {  // NOLINT: implicit so that lambdas connect directly
        using Fn = std::decay_t<F>;
        if constexpr (std::is_invocable_v<Fn&, SignalEmitter&, SignalArgs>) {
            raw_ = true;
            invoke_ = [fn = Fn(std::forward<F>(fn))](SignalEmitter& emitter, SignalArgs args,
                                                     bool) mutable -> std::any {
                using R = std::invoke_result_t<Fn&, SignalEmitter&, SignalArgs>;
                return detail::call_and_wrap<R>(fn, emitter, args);
            };
        } else {
            using Traits = detail::callable_traits<Fn>;
            using R = typename Traits::result;
            using Params = typename Traits::params;
            constexpr std::size_t n = std::tuple_size_v<Params>;
            params_ = detail::type_list_of<Params>::get();
            if constexpr (!std::is_void_v<R> && !std::is_same_v<std::remove_cvref_t<R>, std::any>)
                result_ = &typeid(typename detail::unwrap_result<std::remove_cvref_t<R>>::type);
            if constexpr (n > 0) {
                using First = std::tuple_element_t<0, Params>;
                first_is_emitter_ = detail::is_emitter_ref_v<First>;
            }
            invoke_ = [fn = Fn(std::forward<F>(fn))](SignalEmitter& emitter, SignalArgs args,
                                                     bool with_emitter) mutable -> std::any {
                if constexpr (n > 0) {
                    using First = std::tuple_element_t<0, Params>;
                    if constexpr (detail::is_emitter_ref_v<First>) {
                        if (with_emitter)
                            return detail::call_with_emitter<R>(fn, emitter, args, static_cast<Params*>(nullptr),
                                                                std::make_index_sequence<n - 1>());
                    }
                }
                return detail::call_plain<R>(fn, args, static_cast<Params*>(nullptr),
                                             std::make_index_sequence<n>());
            };
        }
    }

    explicit operator bool() const noexcept { return static_cast<bool>(invoke_); }

    // Runs the handler. `with_emitter` passes the emitter as first argument
    // to a handler whose first parameter is an emitter reference.
    std::any operator()(SignalEmitter& emitter, SignalArgs args, bool with_emitter) const {
        return invoke_(emitter, args, with_emitter);
    }

    // Signature facts; empty / null for raw handlers and unknown results.
    bool is_raw() const noexcept { return raw_; }
    const std::vector<const std::type_info*>& parameter_types() const noexcept { return params_; }
    bool first_parameter_is_emitter() const noexcept { return first_is_emitter_; }
    const std::type_info* result_type() const noexcept { return result_; }

private:
    friend class SignalHandler;
    std::function<std::any(SignalEmitter&, SignalArgs, bool)> invoke_;
    std::vector<const std::type_info*> params_;
    const std::type_info* result_ = nullptr;
    bool raw_ = false;
    bool first_is_emitter_ = false;
};

// One entry of a signal table.
struct SignalSpec {
    std::string name;
    int run_order = SIGNAL_RUN_LAST;
    const std::type_info* return_type = nullptr;  // null: no return value
    std::vector<const std::type_info*> arg_types;
    HandlerFunc default_handler;  // empty: none

    template <class... Args>
    static SignalSpec of(std::string name, int run_order = SIGNAL_RUN_LAST) {
        return SignalSpec{std::move(name), run_order, nullptr, detail::type_list_of<Args...>::get(), {}};
    }
    template <class R, class... Args>
    static SignalSpec returning(std::string name, int run_order = SIGNAL_RUN_LAST) {
        return SignalSpec{std::move(name), run_order, &typeid(R), detail::type_list_of<Args...>::get(), {}};
    }

    // The default handler: a method of the emitter's class, called on the
    // emitting object; a virtual method gives the most derived override.
    template <class C, class R, class... P>
    SignalSpec with_default(R (C::*method)(P...)) && {
        default_handler = HandlerFunc([method](C& self, P... args) -> R { return (self.*method)(args...); });
        return std::move(*this);
    }
    template <class C, class R, class... P>
    SignalSpec with_default(R (C::*method)(P...) const) && {
        default_handler = HandlerFunc([method](C& self, P... args) -> R { return (self.*method)(args...); });
        return std::move(*this);
    }

    bool run_first() const { return run_order == SIGNAL_RUN_FIRST; }
    bool has_return() const { return return_type != nullptr; }
};

// The signals of one class: its own entries plus every entry of its bases
// it does not declare itself (the first base that has it wins).
class SignalTable {
public:
    SignalTable(std::string class_name, std::vector<SignalSpec> own,
                std::initializer_list<const SignalTable*> bases = {});

    const std::string& class_name() const { return class_name_; }
    const SignalSpec* find(std::string_view name) const;
    const std::vector<SignalSpec>& signals() const { return specs_; }

private:
    std::string class_name_;
    std::vector<SignalSpec> specs_;
};

// A handle on one connection. Disconnecting through it is safe when the
// emitter is gone already.
class Connection {
public:
    Connection() = default;
    HandlerId id() const noexcept { return id_; }
    // True while the emitter lives and the handler is connected.
    bool connected() const;
    bool disconnect();

private:
    friend class SignalEmitter;
    friend class ConnectorMixin;
    Connection(std::weak_ptr<detail::SignalState> state, HandlerId id) : state_(std::move(state)), id_(id) {}
    std::weak_ptr<detail::SignalState> state_;
    HandlerId id_ = 0;
};

// Disconnects its connection when destroyed.
class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(Connection c) : connection_(std::move(c)) {}  // NOLINT
    ScopedConnection(ScopedConnection&&) noexcept = default;
    ScopedConnection& operator=(ScopedConnection&& other) noexcept;
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { connection_.disconnect(); }
    const Connection& connection() const { return connection_; }
    void disconnect() { connection_.disconnect(); }

private:
    Connection connection_;
};

// While alive, the named signals of one emitter are blocked: no handler
// runs, not even the default one. Blocks nest; leaving emits nothing.
class BlockSignalsScope {
public:
    BlockSignalsScope(BlockSignalsScope&&) noexcept = default;
    BlockSignalsScope& operator=(BlockSignalsScope&&) = delete;
    BlockSignalsScope(const BlockSignalsScope&) = delete;
    ~BlockSignalsScope();
    // Ends the block before the scope does.
    void release();

private:
    friend class SignalEmitter;
    BlockSignalsScope(std::weak_ptr<detail::SignalState> state, std::vector<std::string> names);
    std::weak_ptr<detail::SignalState> state_;
    std::vector<std::string> names_;
};

// The lazy core of emit_return_iter: each `next` runs one more handler.
class SignalEmission {
public:
    SignalEmission(const SignalEmitter& emitter, std::string signal, std::vector<SignalArg> args,
                   std::shared_ptr<void> arg_owner);
    ~SignalEmission();
    SignalEmission(const SignalEmission&) = delete;
    SignalEmission& operator=(const SignalEmission&) = delete;

    // Runs the next handler that gives a result: nullopt when no handler is
    // left; otherwise the handler's result (an empty std::any for none).
    // A failing handler is logged and skipped.
    std::optional<std::any> next();

private:
    std::shared_ptr<detail::SignalState> state_;
    std::string signal_;
    std::vector<SignalArg> args_;
    std::shared_ptr<void> arg_owner_;
    std::unique_ptr<detail::EmissionCursor> cursor_;
    bool started_ = false;
};

// The results of emit_return_iter, one handler per element taken.
template <class R>
class SignalResults {
public:
    explicit SignalResults(std::unique_ptr<SignalEmission> emission) : emission_(std::move(emission)) {}

    // Nullopt at the end; otherwise one handler's result (nullopt inside
    // when the handler gave none).
    std::optional<std::optional<R>> next() {
        auto result = emission_->next();
        if (!result) return std::nullopt;
        if (!result->has_value()) return std::optional<R>();
        return std::optional<R>(std::any_cast<R>(std::move(*result)));
    }

    class iterator {
    public:
        using value_type = std::optional<R>;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(SignalResults* owner) : owner_(owner) { advance(); }
        const std::optional<R>& operator*() const { return *current_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        bool operator==(const iterator& other) const { return owner_ == other.owner_; }

    private:
        void advance() {
            current_ = owner_->next();
            if (!current_) owner_ = nullptr;
        }
        SignalResults* owner_ = nullptr;
        std::optional<std::optional<R>> current_;
    };
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    std::unique_ptr<SignalEmission> emission_;
};

namespace detail {
// Texts become std::string so that handlers see one text type.
template <class T>
decltype(auto) normalize_arg(T&& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                  std::is_same_v<D, std::string_view>)
        return std::string(value);
    else
        return std::forward<T>(value);
}
template <class T>
using stored_arg_t = std::remove_cvref_t<decltype(normalize_arg(std::declval<T>()))>;
}  // namespace detail

// Base of every object with named signals.
class SignalEmitter {
public:
    SignalEmitter();
    virtual ~SignalEmitter();
    SignalEmitter(const SignalEmitter&) = delete;
    SignalEmitter& operator=(const SignalEmitter&) = delete;

    // The (empty) table of this base class; subclasses name it as a base.
    static const SignalTable& class_signal_table();
    // The table of the object's class.
    virtual const SignalTable& signal_table() const;

    // A signal missing from the table is a programming fault
    // (std::logic_error "No such signal: Class::name"), and so is a handler
    // whose parameters do not fit the signal.
    Connection connect(std::string_view signal, HandlerFunc handler);
    Connection connect_after(std::string_view signal, HandlerFunc handler);
    // Connects with the given run order: SIGNAL_AFTER as connect_after,
    // anything else as connect.
    Connection connect_with_order(std::string_view signal, HandlerFunc handler, int order);
    // False when no connection has this id.
    bool disconnect(HandlerId id);
    bool disconnect(const Connection& connection) { return disconnect(connection.id()); }

    // For signals without return type. Handler failures are logged; nothing
    // reaches the caller. Arguments go to handlers by reference and must be
    // of exactly the table's argument types (an `int` is no `std::int64_t`);
    // texts given as char pointers or string views arrive as std::string.
    template <class... A>
    void emit(std::string_view signal, A&&... args) {
        emit_args(signal, std::array<SignalArg, sizeof...(A)>{
                              SignalArg(detail::normalize_arg(std::forward<A>(args)))...});
    }
    void emit_args(std::string_view signal, SignalArgs args);

    // Runs handlers until one gives a value; later handlers do not run.
    // The arguments are copied, as for emit_return_iter.
    template <class R, class... A>
    std::optional<R> emit_return_first(std::string_view signal, A&&... args) {
        auto results = emit_return_iter<R>(signal, std::forward<A>(args)...);
        while (auto result = results.next())
            if (result->has_value()) return std::move(*result);
        return std::nullopt;
    }

    // Lazy: nothing is checked and no handler runs before the first element
    // is taken. The arguments are copied for later.
    template <class R, class... A>
    SignalResults<R> emit_return_iter(std::string_view signal, A&&... args) {
        using Stored = std::tuple<detail::stored_arg_t<A>...>;
        auto owner = std::make_shared<Stored>(detail::normalize_arg(std::forward<A>(args))...);
        std::vector<SignalArg> refs =
            std::apply([](auto&... values) { return std::vector<SignalArg>{SignalArg(values)...}; }, *owner);
        return SignalResults<R>(
            std::make_unique<SignalEmission>(*this, std::string(signal), std::move(refs), std::move(owner)));
    }

    [[nodiscard]] BlockSignalsScope block_signals(std::initializer_list<std::string_view> signals);
    bool is_blocked(std::string_view signal) const;
    // Connected handlers (the default handler not counted).
    std::size_t handler_count(std::string_view signal) const;

    // How the emitter shows in log messages.
    virtual std::string emitter_description() const;

protected:
    // Run when a signal without default handler gets its first handler and
    // when it loses its last one: start and stop costly watching here.
    virtual void _setup_signal(const std::string& signal);
    virtual void _teardown_signal(const std::string& signal);

private:
    friend class SignalEmission;
    friend class ConnectorMixin;
    friend struct detail::SignalState;
    const SignalSpec& spec_or_throw(std::string_view signal) const;
    std::shared_ptr<detail::SignalState> state_;
};

// Declares the signal table of a class: define
// `const SignalTable& Class::class_signal_table()` in the .cpp file.
#define QUENZO_SIGNALS(Class)                                                          \
public:                                                                                \
    static const ::quenzo::SignalTable& class_signal_table();                         \
    const ::quenzo::SignalTable& signal_table() const override { return class_signal_table(); } \
                                                                                       \
private:

// For objects that connect to other objects' signals: records every
// connection per emitter and drops them all in disconnect_all and in the
// destructor. Derived classes whose handlers touch their own members should
// call disconnect_all() first thing in their destructor, since members die
// before this base does.
class ConnectorMixin {
public:
    ConnectorMixin() = default;
    virtual ~ConnectorMixin();
    ConnectorMixin(const ConnectorMixin&) = delete;
    ConnectorMixin& operator=(const ConnectorMixin&) = delete;

    // With SIGNAL_AFTER uses connect_after, otherwise connect.
    Connection connectto(SignalEmitter& object, std::string_view signal, HandlerFunc handler,
                         int order = SIGNAL_NORMAL);

    // One element of connectto_all: the signal, optionally its own handler
    // and order (else those given to the call).
    struct SignalConnectSpec {
        SignalConnectSpec(const char* s) : signal(s) {}  // NOLINT
        SignalConnectSpec(std::string s) : signal(std::move(s)) {}  // NOLINT
        SignalConnectSpec(std::string s, HandlerFunc h, std::optional<int> o = std::nullopt)
            : signal(std::move(s)), handler(std::move(h)), order(o) {}
        std::string signal;
        HandlerFunc handler;
        std::optional<int> order;
    };
    void connectto_all(SignalEmitter& object, const std::vector<SignalConnectSpec>& signals,
                       const HandlerFunc& handler = {}, int order = SIGNAL_NORMAL);

    void disconnect_from(const SignalEmitter& object);
    // Failures are logged ("Exception in disconnect_all()"); the other
    // objects are still disconnected.
    void disconnect_all();
    // Number of emitters with recorded connections (gone ones included).
    std::size_t connected_object_count() const { return records_.size(); }

private:
    struct Record {
        std::weak_ptr<detail::SignalState> state;
        std::vector<Connection> connections;
    };
    std::vector<Record> records_;
};

// A handler that can be muted for a scope. Connect `handler()` (the same
// blocking applies to every connection made from it). Destroying it mutes
// all its connections for good, so a handler that is a member of its
// receiver never runs on a dead receiver.
class SignalHandler {
public:
    template <class F>
    explicit SignalHandler(F&& fn) : SignalHandler(HandlerFunc(std::forward<F>(fn)), 0) {}
    ~SignalHandler();
    SignalHandler(const SignalHandler&) = delete;
    SignalHandler& operator=(const SignalHandler&) = delete;

    class BlockScope {
    public:
        BlockScope(BlockScope&&) noexcept = default;
        BlockScope& operator=(BlockScope&&) = delete;
        BlockScope(const BlockScope&) = delete;
        ~BlockScope();

    private:
        friend class SignalHandler;
        explicit BlockScope(std::weak_ptr<detail::HandlerBlockState> state);
        std::weak_ptr<detail::HandlerBlockState> state_;
    };
    [[nodiscard]] BlockScope blocked();
    bool is_blocked() const;

    HandlerFunc handler() const;
    operator HandlerFunc() const { return handler(); }  // NOLINT: connect it directly

private:
    SignalHandler(HandlerFunc fn, int);
    std::shared_ptr<detail::HandlerBlockState> state_;
};

namespace signals {
// A handler that ignores what it is called with and calls `fn` with the
// given arguments; the result is dropped.
template <class F, class... A>
HandlerFunc callback(F fn, A... args) {
    return HandlerFunc([fn = std::move(fn), bound = std::make_tuple(std::move(args)...)](
                           SignalEmitter&, SignalArgs) mutable { std::apply(fn, bound); });
}
}  // namespace signals

}  // namespace quenzo
