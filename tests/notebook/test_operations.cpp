/*
 * Checks that one operation at a time holds a notebook, whether it runs in steps from the main
 * loop or on a worker thread. The step generators write each step number to a vector, which shows
 * how far an operation got, and Recorder keeps the announced signals in order. Operations and
 * NotebookState guards compete for the same notebook slot: a stepped operation makes others fail
 * at once, while one with a worker makes them wait. Tests turn the default main context by hand,
 * counting single turns where timing matters and waiting for a condition elsewhere.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "notebook/main_loop.h"
#include "notebook/operations.h"
#include "support/blocked_thread.h"

namespace quenzo {
namespace {

using testing::run_main_loop_until;
using testing::run_pending_events;

// --- Steps -----------------------------------------------------------------

Steps counting_steps(int n, std::vector<int>* done) {
    // The number is recorded before the yield, so after k calls of next() the vector holds 1 to k.
    // The call after the last yield only finds the end and records nothing.
    for (int i = 1; i <= n; ++i) {
        done->push_back(i);
        co_yield StepProgress(i, n, "step " + std::to_string(i));
    }
}

// With fail_at 3 the first two calls yield and the third throws before recording, which leaves {1,
// 2}. Only the throw ends the loop, so fail_at must be at least 1.
Steps failing_steps(int fail_at, std::vector<int>* done) {
    for (int i = 1;; ++i) {
        if (i == fail_at) throw std::runtime_error("step failed");
        done->push_back(i);
        co_yield StepProgress();
    }
}

TEST(Steps, StartLazilyAndRunOneStepPerItem) {
    std::vector<int> done;
    Steps steps = counting_steps(3, &done);
    EXPECT_TRUE(done.empty());
    auto first = steps.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, StepProgress(1, 3, "step 1"));
    EXPECT_EQ(done, std::vector<int>{1});
    // run_to_end() counts just the steps it ran itself: one of the three was already taken by
    // next().
    EXPECT_EQ(steps.run_to_end(), 2);
    EXPECT_TRUE(steps.done());
    EXPECT_FALSE(steps.next());
}

TEST(Steps, FailureComesOutOfTheStepAndEndsTheSequence) {
    std::vector<int> done;
    Steps steps = failing_steps(2, &done);
    EXPECT_TRUE(steps.next());
    EXPECT_THROW(steps.next(), std::runtime_error);
    EXPECT_TRUE(steps.done());
    // The exception is delivered once; asking again gives an empty result instead of throwing
    // again.
    EXPECT_FALSE(steps.next());
}

TEST(Steps, FromFunctionAndFromOtherItems) {
    int left = 2;
    // An empty optional ends the sequence. The post-decrement yields "2" and then "1"; the third
    // call sees left at 0 and stops.
    Steps from_function = steps_from_function([&]() -> std::optional<StepProgress> {
        if (left == 0) return std::nullopt;
        return StepProgress(std::to_string(left--));
    });
    std::vector<std::string> messages;
    for (const auto& item : from_function) messages.push_back(item.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"2", "1"}));

    auto names = []() -> Generator<std::string> {
        co_yield std::string("Foo");
        co_yield std::string("Bar");
    };
    Steps converted = steps_from(names(), [](const std::string& name) { return StepProgress(name); });
    EXPECT_EQ(converted.next()->message, "Foo");
    EXPECT_EQ(converted.next()->message, "Bar");
    EXPECT_FALSE(converted.next());
}

// --- NotebookOperation -----------------------------------------------------

// Records what an operation announces.
struct Recorder {
    // The handlers hold this, so a Recorder must stay at its address and live for as long as the
    // operation can still emit.
    explicit Recorder(NotebookOperation& op) {
        op.connect("started", [this] { events.push_back("started"); });
        op.connect("step", [this](const StepProgress& p) { events.push_back("step:" + p.message); });
        op.connect("finished", [this] { events.push_back("finished"); });
    }
    // Matches whole entries, so a step is counted only under its full text, such as "step:step 1".
    int count(const std::string& what) const {
        return static_cast<int>(std::count(events.begin(), events.end(), what));
    }
    std::vector<std::string> events;
};

class OperationTest : public ::testing::Test {
protected:
    // The default main context is shared by the whole process, so callbacks left over from one
    // test would otherwise run in the next.
    void SetUp() override { run_pending_events(); }
    // Runs while notebook and done still exist, since fixture members are destroyed only after
    // TearDown.
    void TearDown() override { run_pending_events(); }

    // Each operation made here appends to the same done vector, so its contents show the order
    // across operations.
    NotebookOperationPtr make_counting(int n, const std::string& message = "Counting") {
        return std::make_shared<NotebookOperation>(notebook, message, counting_steps(n, &done));
    }

    NotebookOperationSlot notebook;
    std::vector<int> done;
};

TEST_F(OperationTest, StepsOnePerIdleCallbackAndReleasesTheNotebook) {
    auto op = make_counting(3);
    Recorder rec(*op);
    op->run_on_idle();
    EXPECT_TRUE(op->is_running());
    // The notebook is taken by run_on_idle() itself, before any callback has run.
    EXPECT_EQ(ongoing_operation(notebook), op);
    EXPECT_TRUE(done.empty());  // nothing runs before the main loop turns

    g_main_context_iteration(nullptr, FALSE);  // the start callback
    std::size_t steps_seen = 0;
    for (int turn = 0; turn < 3; ++turn) {
        g_main_context_iteration(nullptr, FALSE);
        EXPECT_EQ(done.size(), steps_seen + 1) << "one step per idle turn";
        steps_seen = done.size();
    }
    // A generator can't tell that it is exhausted until it is resumed after its last yield. Three
    // steps therefore need five turns: one to start, three to step and one to finish.
    EXPECT_TRUE(op->is_running());
    g_main_context_iteration(nullptr, FALSE);  // finds the steps exhausted
    EXPECT_FALSE(op->is_running());
    EXPECT_TRUE(op->finished());
    EXPECT_FALSE(op->cancelled());
    EXPECT_EQ(ongoing_operation(notebook), nullptr);
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"started", "step:step 1", "step:step 2", "step:step 3", "finished"}));
}

TEST_F(OperationTest, SecondOperationIsRefusedUntilTheFirstIsDone) {
    auto first = make_counting(2, "Updating index");
    auto second = make_counting(1, "Updating Links");
    first->run_on_idle();
    try {
        second->run_on_idle();
        FAIL() << "expected NotebookOperationOngoing";
    } catch (const NotebookOperationOngoing& e) {
        EXPECT_EQ(e.msg(), "Updating index");
    }
    // The braces matter: with parentheses this would declare a variable called notebook instead of
    // guarding the fixture's one.
    EXPECT_THROW(NotebookState{notebook}, NotebookOperationOngoing);
    EXPECT_THROW(notebook_state(notebook, [] { return 1; }), NotebookOperationOngoing);

    ASSERT_TRUE(run_main_loop_until([&] { return first->finished(); }));
    // The refusal left the second operation unstarted, so the same object can be run once the
    // notebook is free.
    second->run_on_idle();
    ASSERT_TRUE(run_main_loop_until([&] { return second->finished(); }));
    EXPECT_EQ(done, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(notebook_state(notebook, [] { return 42; }), 42);
}

TEST_F(OperationTest, RunOnIdleTwiceIsAProgrammingError) {
    auto op = make_counting(1);
    op->run_on_idle();
    try {
        op->run_on_idle();
        FAIL() << "expected a logic error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Already running");
    }
    // Runs the remaining step here, so the operation lets go of the notebook before the test ends.
    op->wait();
}

// The guard's block closes before the yield, so the guard is not held while the coroutine is
// suspended.
Steps guarded_steps(NotebookOperationSlot* notebook, std::vector<std::string>* log) {
    {
        NotebookState guard(*notebook);  // a change made by the operation itself
        log->push_back("changed inside step");
    }
    co_yield StepProgress();
}

TEST_F(OperationTest, ChangesFromInsideOwnStepPassTheGuard) {
    std::vector<std::string> log;
    auto op = std::make_shared<NotebookOperation>(notebook, "Moving", guarded_steps(&notebook, &log));
    op->run_on_idle();
    ASSERT_TRUE(run_main_loop_until([&] { return op->finished(); }));
    EXPECT_EQ(log, std::vector<std::string>{"changed inside step"});
    // A refused guard would have thrown inside the step and ended the operation with that
    // exception.
    EXPECT_FALSE(op->exception());
}

TEST_F(OperationTest, CancelReleasesAtOnceAndStopsTheIdleStepping) {
    auto op = make_counting(5);
    Recorder rec(*op);
    op->run_on_idle();
    run_main_loop_until([&] { return done.size() == 2; });
    op->cancel();
    EXPECT_FALSE(op->is_running());
    EXPECT_TRUE(op->cancelled());
    EXPECT_TRUE(op->finished());
    // No turn of the main loop lies between cancel() and these checks, so the release and the
    // signal happen within the call.
    EXPECT_EQ(rec.count("finished"), 1);
    EXPECT_NO_THROW(NotebookState{notebook});

    run_pending_events();
    EXPECT_EQ(done.size(), 2u) << "no step after cancel";
    EXPECT_EQ(rec.count("finished"), 1);
    op->wait();  // a finished operation does nothing more
    EXPECT_EQ(done.size(), 2u);
}

TEST_F(OperationTest, FailingStepEndsTheOperationWithItsException) {
    // Must exist before the step fails, or the logged error would be missed.
    LogCapture capture;
    auto op = std::make_shared<NotebookOperation>(notebook, "Failing", failing_steps(3, &done));
    Recorder rec(*op);
    op->run_on_idle();
    ASSERT_TRUE(run_main_loop_until([&] { return op->finished(); }));
    // A failure leaves the operation both finished and cancelled, with the cause kept in
    // exception().
    EXPECT_TRUE(op->cancelled());
    ASSERT_TRUE(op->exception());
    EXPECT_THROW(std::rethrow_exception(op->exception()), std::runtime_error);
    EXPECT_EQ(rec.count("finished"), 1);
    EXPECT_EQ(done, (std::vector<int>{1, 2}));
    EXPECT_EQ(ongoing_operation(notebook), nullptr);
    EXPECT_TRUE(capture.contains("step failed", LogLevel::Error));
}

TEST_F(OperationTest, WaitRunsTheRestAndTheIdleSteppingEndsQuietly) {
    auto op = make_counting(4);
    Recorder rec(*op);
    op->run_on_idle();
    run_main_loop_until([&] { return done.size() == 1; });
    // One step has run from the main loop; wait() runs the other three in this call.
    op->wait();
    EXPECT_EQ(done.size(), 4u);
    EXPECT_TRUE(op->finished());
    EXPECT_FALSE(op->is_running());
    // Gives an idle callback still queued from run_on_idle() the chance to step or announce the
    // end a second time.
    run_pending_events();
    EXPECT_EQ(done.size(), 4u);
    EXPECT_EQ(rec.count("finished"), 1);
    EXPECT_EQ(rec.count("started"), 2) << "the idle run and the waiting run";
}

TEST_F(OperationTest, IteratingInTheCallerTakesHoldAndSteps) {
    auto op = make_counting(2);
    auto run = op->iterate();
    // iterate() is lazy as well: the notebook is taken at the first next() and released by the
    // call that finds the end.
    EXPECT_FALSE(op->is_running());
    EXPECT_TRUE(run.next());
    EXPECT_TRUE(op->is_running());
    EXPECT_THROW(NotebookState{notebook}, NotebookOperationOngoing);
    EXPECT_TRUE(run.next());
    EXPECT_FALSE(run.next());
    EXPECT_FALSE(op->is_running());
}

TEST_F(OperationTest, GoneNotebookCancelsItsOperation) {
    // Held by pointer so that the notebook can be destroyed while the operation lives on.
    auto slot = std::make_unique<NotebookOperationSlot>();
    auto op = std::make_shared<NotebookOperation>(*slot, "Counting", counting_steps(3, &done));
    op->run_on_idle();
    slot.reset();
    EXPECT_TRUE(op->cancelled());
    // A callback still queued must now do nothing, as the notebook it would work on no longer
    // exists.
    run_pending_events();
    EXPECT_TRUE(done.empty());
}

// --- SimpleAsyncOperation --------------------------------------------------

TEST_F(OperationTest, GuardWaitsForTheWorkerAndItsHandBack) {
    std::atomic<bool> release_worker{false};
    std::vector<std::string> order;
    // note() is called from the worker and from the main thread.
    std::mutex order_mutex;
    auto note = [&](const std::string& what) {
        std::lock_guard lock(order_mutex);
        order.push_back(what);
    };
    auto op = std::make_shared<SimpleAsyncOperation>(
        notebook, "Store page in progress",
        [&] {
            while (!release_worker) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            NotebookState guard(notebook);  // the worker itself passes
            note("written");
        },
        [&] { note("hand-back"); });
    op->run_on_idle();
    // The worker is still held back, so these turns must leave the operation running.
    for (int turn = 0; turn < 3; ++turn) g_main_context_iteration(nullptr, FALSE);  // polls the worker
    EXPECT_TRUE(op->is_running());
    EXPECT_TRUE(op->thread_alive());

    // Released once the guard below waits for it.
    const pid_t main_thread = testing::kernel_thread_id();
    // The main thread will be blocked in the guard and can't release the worker itself. This
    // thread does so once the main thread is seen to block, and also when that expectation fails,
    // so the test doesn't hang.
    std::thread releaser([&] {
        EXPECT_TRUE(testing::wait_until_blocked(main_thread)) << "the guard did not wait";
        release_worker = true;
    });
    {
        // Nothing turns the main loop during this wait, so the guard has to get the hand-back done
        // itself before it lets the caller in.
        NotebookState guard(notebook);  // waits instead of refusing
        note("store");
    }
    releaser.join();
    EXPECT_EQ(order, (std::vector<std::string>{"written", "hand-back", "store"}));
    EXPECT_FALSE(op->is_running());
    EXPECT_TRUE(op->finished());
    run_pending_events();
    EXPECT_EQ(order.size(), 3u) << "the hand-back runs once";
}

TEST_F(OperationTest, BackgroundWorkFinishesOnTheMainLoop) {
    bool handed_back = false;
    auto op = std::make_shared<SimpleAsyncOperation>(
        notebook, "Store page in progress", [] {}, [&] { handed_back = true; });
    op->run_on_idle();
    ASSERT_TRUE(run_main_loop_until([&] { return op->finished(); }));
    // The hand-back has already run by the time finished() turns true.
    EXPECT_TRUE(handed_back);
    EXPECT_FALSE(op->cancelled());
}

TEST_F(OperationTest, CancelFromTheWorkerThreadIsRefused) {
    std::string error;
    std::shared_ptr<SimpleAsyncOperation> op;
    // The worker uses op, which is assigned only after make_shared returns, so it spins until this
    // flag is set.
    std::atomic<bool> ready{false};
    op = std::make_shared<SimpleAsyncOperation>(notebook, "Commit", [&] {
        while (!ready) std::this_thread::yield();
        try {
            op->cancel();
        } catch (const std::logic_error& e) {
            error = e.what();
        }
    });
    // Has to come before cancel(), which waits for the worker: with the flag unset neither thread
    // would get any further.
    ready = true;
    op->cancel();  // from the main thread: waits, then cancels
    // Can be read without a lock because cancel() has waited for the worker that wrote it.
    EXPECT_EQ(error, "Can not cancel from thread");
    EXPECT_TRUE(op->finished());
}

}  // namespace
}  // namespace quenzo
