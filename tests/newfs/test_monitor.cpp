/*
 * Checks when a folder monitor watches, that it reports changes made behind its back, and on which
 * thread its handlers run. The tests connect handlers to "changed" on a temporary folder, write a
 * file there and then run the default GLib main context by hand, because no handler is called
 * until that context is iterated. The last test lets a worker thread run the context in which GIO
 * delivers, and expects the handler on the test's own thread all the same.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "newfs/local.h"
#include "newfs/monitor.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

// Runs the default main context until `done`, or for half a minute, which a
// busy machine does not reach.
bool run_main_loop_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // FALSE keeps the iteration from blocking, so done() and the deadline are looked at again
        // even when no event comes; the pause is taken only when nothing was dispatched.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(FSObjectMonitor, WatchesOnlyWhileHandlersAreConnected) {
    testing::TempDir tmp;
    FSObjectMonitor monitor{FilePath(tmp.str())};
    EXPECT_FALSE(monitor.is_watching());
    auto first = monitor.connect("changed", [] {});
    auto second = monitor.connect("changed", [] {});
    EXPECT_TRUE(monitor.is_watching());
    first.disconnect();
    EXPECT_TRUE(monitor.is_watching());
    second.disconnect();
    EXPECT_FALSE(monitor.is_watching());
    ScopedConnection again = monitor.connect("changed", [] {});
    EXPECT_TRUE(monitor.is_watching());
}

TEST(FSObjectMonitor, ReportsChangesMadeByOthers) {
    testing::TempDir tmp;
    FSObjectMonitor monitor{FilePath(tmp.str())};
    int changes = 0;
    ScopedConnection connection =
        monitor.connect("changed", [&](std::nullptr_t, std::nullptr_t) { ++changes; });
    tmp.write("new.txt", "x");
    EXPECT_TRUE(run_main_loop_until([&] { return changes > 0; }));
}

TEST(FSObjectMonitor, ReportsFromAnotherThreadArriveOnTheMainThread) {
    testing::TempDir tmp;
    FSObjectMonitor monitor{FilePath(tmp.str())};
    // A plain variable is enough here: the handler sets it before the atomic handled, and the test
    // reads it only after seeing handled as true.
    std::thread::id handler_thread;
    std::atomic<bool> handled = false;

    // The GIO monitor delivers in the context that was the thread's default
    // when it was made: here one that a worker thread runs.
    GMainContext* worker_context = g_main_context_new();
    g_main_context_push_thread_default(worker_context);
    ScopedConnection connection = monitor.connect("changed", [&] {
        handler_thread = std::this_thread::get_id();
        handled = true;
    });
    // The context must be released here before the worker starts, as only one thread at a time can
    // own it.
    g_main_context_pop_thread_default(worker_context);

    std::atomic<bool> stop = false;
    std::thread worker([&] {
        g_main_context_push_thread_default(worker_context);
        while (!stop) {
            if (!g_main_context_iteration(worker_context, FALSE))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        g_main_context_pop_thread_default(worker_context);
    });
    tmp.write("new.txt", "x");
    bool arrived = run_main_loop_until([&] { return handled.load(); });
    // The worker is joined before the connection and the context go, so nothing iterates the
    // context while they are taken down. The assertion waits until after this, because a failing
    // ASSERT_TRUE returns at once, and destroying a thread not yet joined ends the program.
    stop = true;
    worker.join();
    connection.disconnect();
    g_main_context_unref(worker_context);

    ASSERT_TRUE(arrived);
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace quenzo
