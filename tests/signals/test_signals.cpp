/*
 * Exercises signal emission on small emitter classes, and delayed callbacks on a running main
 * loop. The emitters build static signal tables that name their signals and default handlers; the
 * tests connect lambdas, emit, and compare what was recorded. Many of those lambdas push to the
 * same trace as the default handlers, so one vector comparison checks both who ran and in what
 * order. Later tests destroy or block emitters, receivers and handlers while the other side still
 * refers to them, and the last ones measure time against a steady clock.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "notebook/main_loop.h"
#include "signals/delayed_callback.h"
#include "signals/signals.h"

namespace quenzo {
namespace {

using Trace = std::vector<std::string>;

// "changed" with a run-first default handler, "moved" (two texts) with a
// run-last one, "ask" returning a text, "plain" without default handler.
class Sample : public SignalEmitter {
    // Declares class_signal_table(), which is defined below the class.
    QUENZO_SIGNALS(Sample)
public:
    Trace trace;
    // Kept apart from trace, so that connecting and disconnecting do not disturb the order checks
    // on emissions.
    std::vector<std::string> hooks;

protected:
    virtual void do_changed() { trace.push_back("default"); }
    void do_moved(const std::string&, const std::string&) { trace.push_back("default"); }
    // Gives a value whatever the argument, so an emission that reaches it never ends without an
    // answer. A test that wants no answer has to block the signal.
    std::optional<std::string> do_ask(int) {
        trace.push_back("default");
        return std::string("default answer");
    }
    // Both hooks record the signal's name, which shows that they ran and for which signal.
    void _setup_signal(const std::string& s) override { hooks.push_back("setup " + s); }
    void _teardown_signal(const std::string& s) override { hooks.push_back("teardown " + s); }
};

const SignalTable& Sample::class_signal_table() {
    // Built once, on the first call, and kept for the life of the process, so the returned
    // reference stays valid. The last argument lists the tables of the base classes, whose signals
    // are inherited.
    static const SignalTable table(
        "Sample",
        {SignalSpec::of<>("changed", SIGNAL_RUN_FIRST).with_default(&Sample::do_changed),
         SignalSpec::of<std::string, std::string>("moved", SIGNAL_NORMAL).with_default(&Sample::do_moved),
         SignalSpec::returning<std::string, int>("ask", SIGNAL_RUN_LAST).with_default(&Sample::do_ask),
         SignalSpec::of<int>("plain")},
        {&SignalEmitter::class_signal_table()});
    return table;
}

// Redeclares "changed" as run-last and overrides its default handler.
class SubSample : public Sample {
    QUENZO_SIGNALS(SubSample)
public:
    void do_changed() override { trace.push_back("sub default"); }
};

const SignalTable& SubSample::class_signal_table() {
    // Names just the signal that differs; "moved", "ask" and "plain" come from the table of Sample
    // given as the base.
    static const SignalTable table(
        "SubSample", {SignalSpec::of<>("changed", SIGNAL_RUN_LAST).with_default(&SubSample::do_changed)},
        {&Sample::class_signal_table()});
    return table;
}

// A const method serves as default handler too.
class ConstDefault : public SignalEmitter {
    QUENZO_SIGNALS(ConstDefault)
public:
    // Mutable because do_ping() is const and still has to count.
    mutable int calls = 0;
    void do_ping(int n) const { calls += n; }
};

const SignalTable& ConstDefault::class_signal_table() {
    static const SignalTable table("ConstDefault",
                                   {SignalSpec::of<int>("ping").with_default(&ConstDefault::do_ping)});
    return table;
}

// Nothing is connected, so the 2 in calls can come from the default handler alone.
TEST(SignalsTest, ConstMethodAsDefaultHandler) {
    ConstDefault obj;
    obj.emit("ping", 2);
    EXPECT_EQ(obj.calls, 2);
}

// One row of the order test: which class emits, when the late handler is connected, and the trace
// that must result.
struct OrderCase {
    const char* name;
    bool subclass;
    bool third_first;  // connect_after handler connected before the others
    Trace expected;
};

// Test listings show the case's name rather than its bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class HandlerOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(HandlerOrderTest, RunsGroupsInOrder) {
    const OrderCase& c = GetParam();
    // Held as a Sample in both cases, so the run order has to come from the table of the object's
    // real class, not from the type of the pointer.
    std::unique_ptr<Sample> obj = c.subclass ? std::make_unique<SubSample>() : std::make_unique<Sample>();
    // In a lambda so that the same connection can be made before or after the other two. The
    // expected trace is the same either way: a handler connected with connect_after runs last
    // however early it was connected.
    auto third = [&] { obj->connect_after("changed", [&] { obj->trace.push_back("third"); }); };
    if (c.third_first) third();
    obj->connect("changed", [&] { obj->trace.push_back("first"); });
    obj->connect("changed", [&] { obj->trace.push_back("second"); });
    if (!c.third_first) third();
    obj->emit("changed");
    EXPECT_EQ(obj->trace, c.expected);
}

// Each class appears with both connection orders. The case names become part of the test names, so
// they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Signals, HandlerOrderTest,
    ::testing::Values(OrderCase{"RunFirst", false, false, {"default", "first", "second", "third"}},
                      OrderCase{"RunFirstAfterConnectedEarly", false, true, {"default", "first", "second", "third"}},
                      OrderCase{"RunLast", true, false, {"first", "second", "sub default", "third"}},
                      OrderCase{"RunLastAfterConnectedEarly", true, true, {"first", "second", "sub default", "third"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignalsTest, NormalRunOrderActsAsRunLast) {
    Sample obj;
    obj.connect_after("moved", [&] { obj.trace.push_back("after"); });
    obj.connect("moved", [&](const std::string& a, const std::string& b) { obj.trace.push_back(a + ">" + b); });
    // One argument is a literal and the other a std::string: both must reach handlers that take
    // std::string.
    obj.emit("moved", "a", std::string("b"));
    EXPECT_EQ(obj.trace, (Trace{"a>b", "default", "after"}));
}

// A redeclared signal replaces the inherited entry in the derived table rather than adding a fifth
// one, and the base table keeps its own run order.
TEST(SignalsTest, TablesInheritWithoutChangingTheBase) {
    const SignalTable& base = Sample::class_signal_table();
    const SignalTable& sub = SubSample::class_signal_table();
    EXPECT_EQ(base.find("changed")->run_order, SIGNAL_RUN_FIRST);
    EXPECT_EQ(sub.find("changed")->run_order, SIGNAL_RUN_LAST);
    ASSERT_NE(sub.find("plain"), nullptr);
    EXPECT_EQ(base.signals().size(), 4u);
    EXPECT_EQ(sub.signals().size(), 4u);
}

TEST(SignalsTest, ProgrammingFaultsFailAtOnce) {
    Sample obj;
    // Caught by hand rather than with EXPECT_THROW because the text is checked too: it must name
    // the class and the signal.
    try {
        obj.connect("nosuch", [] {});
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No such signal: Sample::nosuch");
    }
    EXPECT_THROW(obj.emit("nosuch"), std::logic_error);
    EXPECT_THROW(obj.emit("ask", 1), std::logic_error);  // has a return type
    // Handlers whose parameters do not fit the table.
    EXPECT_THROW(obj.connect("plain", [](const std::string&) {}), std::logic_error);
    EXPECT_THROW(obj.connect("plain", [](int, int) {}), std::logic_error);
    // The parameter fits here; it is the int result that does not fit a signal returning a text.
    EXPECT_THROW(obj.connect("ask", [](int) { return 5; }), std::logic_error);
}

TEST(SignalsTest, HandlersMayTakeTheEmitterFirstOrFewerArguments) {
    Sample obj;
    Trace seen;
    // The reference must be to the emitting object itself, hence the comparison of addresses.
    obj.connect("moved", [&](Sample& self, const std::string& a, const std::string& b) {
        seen.push_back((&self == &obj ? "self " : "other ") + a + b);
    });
    obj.connect("moved", [&](std::string a) { seen.push_back("only " + a); });
    // SignalArgs takes the arguments unconverted, so this handler sees both of them and records
    // "2".
    obj.connect("moved", [&](SignalEmitter&, SignalArgs args) { seen.push_back(std::to_string(args.size())); });
    obj.emit("moved", "x", "y");
    EXPECT_EQ(seen, (Trace{"self xy", "only x", "2"}));
}

TEST(SignalsTest, SetupAndTeardownHooksRunForFirstAndLastHandler) {
    Sample obj;
    auto a = obj.connect("plain", [] {});
    auto b = obj.connect("plain", [] {});
    EXPECT_EQ(obj.hooks, (Trace{"setup plain"}));
    EXPECT_TRUE(obj.disconnect(a));
    // Handler b is still connected, so removing a must not run the teardown hook.
    EXPECT_EQ(obj.hooks.size(), 1u);
    EXPECT_TRUE(b.disconnect());
    EXPECT_EQ(obj.hooks, (Trace{"setup plain", "teardown plain"}));
    EXPECT_FALSE(obj.disconnect(a));  // twice: false the second time
    // A signal with a default handler never runs the hooks.
    auto c = obj.connect("changed", [] {});
    c.disconnect();
    // Still the two entries from "plain": connecting to and disconnecting from "changed" added
    // none.
    EXPECT_EQ(obj.hooks.size(), 2u);
}

TEST(SignalsTest, WrongArgumentCountWarnsAndStillCallsHandlers) {
    LogCapture capture;
    Sample obj;
    std::size_t given = 0;
    // Takes the raw arguments, since a handler with a typed parameter could not tell how many were
    // given.
    obj.connect("plain", [&](SignalEmitter&, SignalArgs args) { given = args.size(); });
    obj.emit("plain", 1, 2);
    EXPECT_EQ(given, 2u);
    EXPECT_TRUE(capture.contains("Signal args do not match spec for Sample::plain", LogLevel::Warning));
}

// "changed" is run-first, so "default" is in the trace before the handler that throws. The handler
// connected after that one must still run.
TEST(SignalsTest, FailingHandlerIsLoggedAndOthersRun) {
    LogCapture capture;
    Sample obj;
    obj.connect("changed", [] { throw std::runtime_error("boom"); });
    obj.connect("changed", [&] { obj.trace.push_back("after failure"); });
    EXPECT_NO_THROW(obj.emit("changed"));
    EXPECT_EQ(obj.trace, (Trace{"default", "after failure"}));
    auto errors = capture.messages(LogLevel::Error);
    // Stops the test here if the count is wrong, since errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 matches at the start alone, so this checks a prefix.
    EXPECT_EQ(errors[0].rfind("Exception in signal handler for changed on <Sample>", 0), 0u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos);
}

TEST(SignalsTest, BlocksNestPerObjectAndEmitNothingOnExit) {
    Sample obj, other;
    int calls = 0;
    obj.connect("plain", [&](int) { ++calls; });
    // Adds 100 where the other handler adds 1, so one number tells the two objects apart: 100
    // means one call on other and none on obj.
    other.connect("plain", [&](int) { calls += 100; });
    {
        auto outer = obj.block_signals({"plain", "changed"});
        {
            auto inner = obj.block_signals({"plain"});
            obj.emit("plain", 1);
        }
        // The inner block has ended but the outer one still holds, so "plain" must stay silent.
        obj.emit("plain", 1);
        obj.emit("changed");  // not even the default handler
        other.emit("plain", 1);
    }
    EXPECT_EQ(calls, 100);
    EXPECT_TRUE(obj.trace.empty());
    // Both blocks are gone: one more call makes 100 into 101. Had the blocked emissions been
    // queued, the count would be higher.
    obj.emit("plain", 1);
    EXPECT_EQ(calls, 101);
}

TEST(SignalsTest, ReturnFirstStopsAtFirstValue) {
    Sample obj;
    obj.connect("ask", [&](int) -> std::optional<std::string> {
        obj.trace.push_back("one");
        return std::nullopt;
    });
    obj.connect("ask", [&](int n) -> std::optional<std::string> {
        obj.trace.push_back("two");
        return "answer " + std::to_string(n);
    });
    // Never reached, and neither is the default handler: the second handler's value ends the
    // emission. The trace therefore lacks both "three" and "default".
    obj.connect("ask", [&](int) -> std::optional<std::string> {
        obj.trace.push_back("three");
        return std::nullopt;
    });
    EXPECT_EQ(obj.emit_return_first<std::string>("ask", 7), "answer 7");
    EXPECT_EQ(obj.trace, (Trace{"one", "two"}));
}

TEST(SignalsTest, ReturnFirstGivesNoneWhenNobodyAnswers) {
    Sample obj;
    obj.connect("ask", [](int) -> std::optional<std::string> { return std::nullopt; });
    // Without the block the default handler would run after the connected one and give "default
    // answer".
    auto block = obj.block_signals({"ask"});
    EXPECT_EQ(obj.emit_return_first<std::string>("ask", 1), std::nullopt);
}

TEST(SignalsTest, ReturnIterIsLazyAndYieldsEveryResult) {
    LogCapture capture;
    Sample obj;
    obj.connect("ask", [&](int) -> std::optional<std::string> {
        obj.trace.push_back("one");
        return std::nullopt;
    });
    obj.connect("ask", [](int) -> std::optional<std::string> { throw std::runtime_error("bad"); });
    // Returns a plain text where the others return an optional; both forms fit the signal.
    obj.connect_after("ask", [](int) { return std::string("late"); });
    {
        // The argument has the wrong type on purpose: a check made when the call is written,
        // rather than on iteration, would show in the log.
        auto unused = obj.emit_return_iter<std::string>("ask", "not an int");
    }
    EXPECT_TRUE(obj.trace.empty());
    EXPECT_TRUE(capture.records().empty());  // never iterated: nothing checked

    std::vector<std::optional<std::string>> results;
    // Results come in running order: the empty one from "one", nothing from the handler that
    // throws, then the default answer, then "late". An empty result is an element too, unlike in
    // emit_return_first.
    for (const auto& r : obj.emit_return_iter<std::string>("ask", 3)) results.push_back(r);
    // The failing handler gives no element.
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt, "default answer", "late"}));
    EXPECT_EQ(capture.messages(LogLevel::Error).size(), 1u);
}

TEST(SignalsTest, HandlersMayDisconnectAndConnectDuringEmission) {
    Sample obj;
    // Declared before connecting so that the handler can capture it by reference and disconnect
    // itself.
    Connection self_removing;
    self_removing = obj.connect("plain", [&](int) {
        obj.trace.push_back("once");
        self_removing.disconnect();
        // Connected while "plain" is being emitted, so it must wait for the next emission. The
        // handler still uses obj after disconnecting itself, so it has to stay alive until it
        // returns.
        obj.connect("plain", [&](int) { obj.trace.push_back("new"); });
    });
    auto victim = obj.connect("plain", [&](int) { obj.trace.push_back("victim"); });
    // Comes after victim in the order, so victim still runs in the first emission and is gone in
    // the second.
    obj.connect("plain", [&](int) { victim.disconnect(); });
    obj.emit("plain", 1);
    EXPECT_EQ(obj.trace, (Trace{"once", "victim"}));
    obj.trace.clear();
    obj.emit("plain", 1);
    EXPECT_EQ(obj.trace, (Trace{"new"}));
}

TEST(SignalsTest, EmitterDestroyedDuringEmissionStopsIt) {
    auto obj = std::make_unique<Sample>();
    // Outside the emitter, because the trace inside Sample would be destroyed with it.
    Trace seen;
    obj->connect("plain", [&](int) {
        seen.push_back("first");
        obj.reset();
    });
    obj->connect("plain", [&](int) { seen.push_back("second"); });
    auto connection = obj->connect("plain", [](int) {});
    obj->emit("plain", 1);
    EXPECT_EQ(seen, (Trace{"first"}));
    EXPECT_FALSE(connection.connected());
    EXPECT_FALSE(connection.disconnect());  // the emitter is gone: harmless
}

// Receiver that borrows its trace: the vector must outlive the listener.
struct Listener : ConnectorMixin {
    Trace* trace;
    explicit Listener(Trace* t) : trace(t) {}
    void on_changed() { trace->push_back("on_changed"); }
};

TEST(ConnectorMixinTest, ConnecttoAllUsesEachElementsHandlerAndOrder) {
    Sample obj;
    Trace trace;
    Listener listener(&trace);
    // "changed" has no handler of its own and gets the one passed last. The other two bring
    // theirs, and "plain" also brings its own order.
    listener.connectto_all(obj,
                           {"changed",
                            {"moved", [&](const std::string&) { trace.push_back("h moved"); }},
                            {"plain", [&] { trace.push_back("h2 plain"); }, SIGNAL_AFTER}},
                           [&listener] { listener.on_changed(); });
    obj.emit("changed");
    obj.emit("moved", "a", "b");
    obj.emit("plain", 1);
    EXPECT_EQ(trace, (Trace{"on_changed", "h moved", "h2 plain"}));
    // Counts objects, not connections: three signals of one emitter make 1.
    EXPECT_EQ(listener.connected_object_count(), 1u);
    listener.disconnect_from(obj);
    EXPECT_EQ(listener.connected_object_count(), 0u);
    // "plain" alone shows here, since the other two signals have default handlers. Its teardown
    // proves that the connection was really removed.
    EXPECT_EQ(obj.hooks, (Trace{"setup plain", "teardown plain"}));
}

TEST(ConnectorMixinTest, DestroyedReceiverIsNeverCalled) {
    Sample obj;
    Trace trace;
    {
        Listener listener(&trace);
        // The lambda refers to the listener, so a call after the inner scope would use a destroyed
        // object. The connection must end with the listener.
        listener.connectto(obj, "plain", [&listener](int) { listener.on_changed(); });
        obj.emit("plain", 1);
    }
    obj.emit("plain", 1);
    EXPECT_EQ(trace.size(), 1u);
    EXPECT_EQ(obj.handler_count("plain"), 0u);
}

TEST(ConnectorMixinTest, DestroyedEmitterIsForgottenQuietly) {
    LogCapture capture;
    Trace trace;
    Listener listener(&trace);
    auto obj = std::make_unique<Sample>();
    listener.connectto(*obj, "plain", [](int) {});
    obj.reset();
    // The emitter went first, so there is nothing left to disconnect, and that must not be logged
    // as a problem.
    listener.disconnect_all();
    EXPECT_EQ(listener.connected_object_count(), 0u);
    EXPECT_TRUE(capture.records().empty());
}

TEST(SignalHandlerTest, BlockedHandlerIsMutedPerObject) {
    Sample obj;
    int a_calls = 0, b_calls = 0;
    SignalHandler a([&](int) { ++a_calls; });
    SignalHandler b([&](int) { ++b_calls; });
    obj.connect("plain", a);
    obj.connect("plain", b);
    {
        // Two blocks on the same handler, both ended by the closing brace. Only b counts in the
        // first emission and both count in the second, hence 1 and 2.
        auto outer = a.blocked();
        auto inner = a.blocked();
        obj.emit("plain", 1);
    }
    obj.emit("plain", 1);
    EXPECT_EQ(a_calls, 1);
    EXPECT_EQ(b_calls, 2);
}

TEST(SignalHandlerTest, DestroyedHandlerNeverRuns) {
    Sample obj;
    int calls = 0;
    {
        SignalHandler h([&](int) { ++calls; });
        obj.connect("plain", h);
    }
    // The connection was made with a handler that no longer exists; emitting must pass over it.
    obj.emit("plain", 1);
    EXPECT_EQ(calls, 0);
}

TEST(SignalsTest, CallbackIgnoresSignalArguments) {
    Sample obj;
    std::string got;
    // The text is bound when connecting, so got holds "fixed" and not the "a" or "b" of the
    // emission.
    obj.connect("moved", signals::callback([&](const std::string& s) { got = s; }, std::string("fixed")));
    obj.emit("moved", "a", "b");
    EXPECT_EQ(got, "fixed");
}

using Clock = std::chrono::steady_clock;

// Gives up after ten seconds, so that a callback that never comes fails the test instead of
// hanging it.
bool run_main_loop_until(const std::function<bool()>& done) {
    return testing::run_main_loop_until(done, std::chrono::seconds(10));
}

// Calls a quarter of the delay apart: one call of the callback, with the
// last arguments, a whole delay after the last. Only what holds however
// busy the machine is gets checked: each call of the callback comes a
// whole delay after the last call before it, with that call's arguments;
// there is one unless the test stalled for a whole delay between two calls.
TEST(DelayedCallbackTest, BurstGivesOneCallWithLastArguments) {
    // A quarter of this is 50 ms, so on an idle machine the calls come at about 0, 50 and 100 ms
    // and the callback at about 300 ms.
    constexpr std::chrono::milliseconds delay(200);
    struct Call {
        Clock::time_point at;
        int n;
    };
    std::vector<Call> made, called;
    DelayedCallback<int> delayed(delay.count(), [&](int n) { called.push_back({Clock::now(), n}); });
    for (int n = 1; n <= 3; ++n) {
        if (n > 1) {
            // Waits by running the main loop rather than sleeping, so that a timer wrongly left
            // from an earlier call has the chance to fire.
            ASSERT_TRUE(run_main_loop_until([&] { return Clock::now() - made.back().at >= delay / 4; }));
        }
        // The time is taken before the call, so it cannot be later than the start of the delay.
        // Taken afterwards, the measured gap could come out shorter than the delay.
        made.push_back({Clock::now(), n});
        delayed(n);
    }
    EXPECT_TRUE(delayed.is_pending());
    ASSERT_TRUE(run_main_loop_until([&] { return !delayed.is_pending(); }));

    ASSERT_FALSE(called.empty());
    EXPECT_EQ(called.back().n, 3);
    for (const Call& call : called) {
        const Call* before = nullptr;
        // The calls are in order of time, so the last match is the latest call made before the
        // callback ran.
        for (const Call& m : made)
            if (m.at <= call.at) before = &m;
        ASSERT_NE(before, nullptr);
        EXPECT_EQ(call.n, before->n);
        EXPECT_GE(call.at - before->at, delay) << "called " << call.n << " before the delay was up";
    }
    bool stalled = false;
    // A gap of a whole delay between two calls lets the callback come in between, which is
    // correct, so the count of one is then not checked.
    for (std::size_t i = 1; i < made.size(); ++i) stalled = stalled || made[i].at - made[i - 1].at >= delay;
    if (!stalled) {
        EXPECT_EQ(called.size(), 1u);
    }
}

// A cancelled call and one whose object went never come: a call delayed
// as long and started after them comes first.
TEST(DelayedCallbackTest, CancelAndDestructionStopTheCall) {
    int calls = 0;
    DelayedCallback<> delayed(10, [&] { ++calls; });
    delayed();
    delayed.cancel();
    {
        DelayedCallback<> dropped(10, [&] { ++calls; });
        dropped();
    }
    bool later_called = false;
    DelayedCallback<> later(10, [&] { later_called = true; });
    later();
    // Waits for the last one started. With equal delays the two earlier ones would have come by
    // then, so a count of 0 means they were stopped, not merely late.
    ASSERT_TRUE(run_main_loop_until([&] { return later_called; }));
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quenzo
