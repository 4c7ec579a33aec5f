#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/processors.h"
#include "base/workers.h"
#include "support/thread_probe.h"

namespace quenzo {
namespace {

using ContextPtr = std::unique_ptr<GMainContext, decltype(&g_main_context_unref)>;

ContextPtr new_context() { return ContextPtr(g_main_context_new(), &g_main_context_unref); }

// Turns the context until `done` holds, for ten seconds at most.
template <class Condition>
bool turn_until(GMainContext* context, Condition done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(context, FALSE);
    return done();
}

// What each job saw on its thread, and what its outcome became on the
// context's thread.
struct Outcome {
    std::thread::id worker, taken_on;
    std::optional<int> value;
    std::string failure;
};

TEST(WorkerPoolTest, OutcomesComeBackOnTheContextWithTheThreadsOwnState) {
    auto context = new_context();
    WorkerPool pool(2, [] { return std::make_shared<int>(7); });
    EXPECT_EQ(WorkerPool::thread_state(), nullptr);  // not a thread of a pool

    struct Case {
        int add;
        bool fails;
    };
    const std::vector<Case> cases = {{1, false}, {2, true}, {3, false}};
    std::vector<Outcome> outcomes(cases.size());
    int taken = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Outcome& outcome = outcomes[i];
        const Case c = cases[i];
        pool.submit_then(
            [c, &outcome] {
                outcome.worker = std::this_thread::get_id();
                if (c.fails) throw std::runtime_error("job " + std::to_string(c.add) + " failed");
                return *static_cast<int*>(WorkerPool::thread_state().get()) + c.add;
            },
            context.get(),
            [&outcome, &taken](std::future<int> done) {
                outcome.taken_on = std::this_thread::get_id();
                ++taken;
                try {
                    outcome.value = done.get();
                } catch (const std::exception& error) {
                    outcome.failure = error.what();
                }
            });
    }
    ASSERT_TRUE(turn_until(context.get(), [&] { return taken == static_cast<int>(cases.size()); }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(outcomes[i].worker, std::this_thread::get_id());
        EXPECT_EQ(outcomes[i].taken_on, std::this_thread::get_id());
        if (cases[i].fails) {
            EXPECT_FALSE(outcomes[i].value);
            EXPECT_EQ(outcomes[i].failure, "job 2 failed");
        } else {
            EXPECT_EQ(outcomes[i].value, 7 + cases[i].add);
        }
    }
}

TEST(WorkerPoolTest, AFailedThreadSetupLeavesTheJobsWithoutState) {
    auto context = new_context();
    WorkerPool pool(1, []() -> std::shared_ptr<void> { throw std::runtime_error("no connection"); });
    bool had_state = true, taken = false;
    pool.submit_then([] { return WorkerPool::thread_state() != nullptr; }, context.get(),
                     [&](std::future<bool> done) {
                         had_state = done.get();
                         taken = true;
                     });
    ASSERT_TRUE(turn_until(context.get(), [&] { return taken; }));
    EXPECT_FALSE(had_state);
}

// The id of a source attached to `context` now: ids count the sources
// attached to it.
guint next_source_id(GMainContext* context) {
    GSource* marker = g_idle_source_new();
    const guint id = g_source_attach(marker, context);
    g_source_destroy(marker);
    g_source_unref(marker);
    return id;
}

// A busy loop gets to the outcomes only now and then: those that came
// meanwhile wake it once, not once each, and are taken in the order their
// thread handed them over.
TEST(WorkerPoolTest, OutcomesThatCameMeanwhileWakeTheContextOnce) {
    auto context = new_context();
    WorkerPool pool(1);
    constexpr int JOBS = 20;
    std::atomic<int> finished{0};
    std::vector<int> taken;
    const guint before = next_source_id(context.get());
    for (int i = 0; i < JOBS; ++i)
        pool.submit_then(
            [i, &finished] {
                ++finished;
                return i;
            },
            context.get(), [&taken](std::future<int> done) { taken.push_back(done.get()); });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (finished < JOBS && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    ASSERT_EQ(finished, JOBS);
    // One source for the first outcome; the last job counts itself before
    // it hands its outcome over, which may take a second.
    EXPECT_LE(next_source_id(context.get()) - before - 1, 2u);
    ASSERT_TRUE(turn_until(context.get(), [&] { return taken.size() == static_cast<std::size_t>(JOBS); }));
    std::vector<int> expected(JOBS);
    for (int i = 0; i < JOBS; ++i) expected[i] = i;
    EXPECT_EQ(taken, expected);
}

// An outcome on its way when the pool goes (its owner with it) must not
// reach what is gone.
TEST(WorkerPoolTest, OutcomesOfAPoolThatWentAreDropped) {
    auto context = new_context();
    bool taken = false;
    {
        WorkerPool pool(1);
        std::promise<void> started;
        auto running = started.get_future();
        pool.submit_then(
            [&started] {
                started.set_value();
                return 1;
            },
            context.get(), [&taken](std::future<int>) { taken = true; });
        running.wait();
        // The pool's end waits for the running job, which hands its
        // outcome to the context before it ends.
    }
    EXPECT_TRUE(g_main_context_pending(context.get()));
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    EXPECT_FALSE(taken);
}

// What a hand-back holds is made, moved, used and freed on its context's
// thread only: the worker gets nothing of it, so it can neither free the
// last of it nor touch it, however the caller captured it.
TEST(WorkerPoolTest, WhatTheHandBackHoldsNeverReachesTheWorker) {
    struct Case {
        const char* name;
        bool fails;
        bool pool_goes_first;  // before the context takes the outcome
    };
    const std::vector<Case> cases = {
        {"outcome", false, false},
        {"failure", true, false},
        {"pool gone before the outcome was taken", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = new_context();
        auto threads = std::make_shared<testing::ProbeThreads>();
        bool taken = false;
        std::promise<void> ran;
        auto job_ran = ran.get_future();
        {
            WorkerPool pool(2);
            // A const capture is copied where a plain one would be moved.
            const testing::ThreadProbe probe(threads);
            pool.submit_then(
                [&c, &ran] {
                    ran.set_value();
                    if (c.fails) throw std::runtime_error("failed");
                    return 1;
                },
                context.get(), [probe, &taken](std::future<int>) { taken = true; });
            job_ran.wait();
            if (!c.pool_goes_first) {
                ASSERT_TRUE(turn_until(context.get(), [&] { return taken; }));
            }
        }
        while (g_main_context_iteration(context.get(), FALSE)) {
        }
        EXPECT_EQ(taken, !c.pool_goes_first);
        EXPECT_EQ(threads->alive(), 0);
        EXPECT_EQ(threads->threads(), std::set<std::thread::id>{std::this_thread::get_id()});
    }
}

// Jobs of ordered work that nobody takes any more (a search cancelled)
// hold up no job behind them: those not started yet are dropped, and the
// one who waits for a job may give up while it waits.
TEST(OrderedJobsTest, JobsNobodyTakesAreDroppedAndAWaiterMayGiveUp) {
    WorkerPool pool(1);
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::future<void> blocker = pool.submit([gate] { gate.wait(); });
    std::atomic<int> ran{0};
    {
        OrderedJobs<int> jobs(pool, 8);
        for (int i = 0; i < 4; ++i) jobs.submit([&ran] { return ++ran; });
        // Queued behind the blocker: the waiter is told to stop on its
        // third look.
        int looked = 0;
        EXPECT_THROW(jobs.take([&looked] {
            if (++looked == 3) throw std::runtime_error("stop");
        }),
                     std::runtime_error);
        EXPECT_EQ(looked, 3);
    }
    open.set_value();
    blocker.get();
    std::future<int> after = pool.submit([] { return 1; });
    EXPECT_EQ(after.get(), 1);
    EXPECT_EQ(ran, 0);

    // Taken before they go, they run as ever.
    OrderedJobs<int> jobs(pool, 8);
    for (int i = 1; i <= 3; ++i) jobs.submit([i] { return i; });
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(jobs.take(), i);
}

// Threads sized to the machine on a process held to a few processors only
// take turns there.
TEST(UsableProcessorsTest, CountsTheProcessorsTheProcessMayRunOn) {
    cpu_set_t before;
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(usable_processors(), static_cast<unsigned>(CPU_COUNT(&before)));
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const unsigned held = usable_processors();
    ::sched_setaffinity(0, sizeof before, &before);
    EXPECT_EQ(held, 1u);
}

}  // namespace
}  // namespace quenzo
