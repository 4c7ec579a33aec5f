#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/background_job.h"
#include "base/errors_report.h"
#include "base/log.h"

namespace quenzo {
namespace {

// Turns the main loop until `done` holds, for ten seconds at most.
template <class Condition>
bool turn_until(Condition done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < give_up) g_main_context_iteration(nullptr, FALSE);
    return done();
}

// Shows dialogs into a list, noting the thread each was shown on.
class DialogsShown {
public:
    DialogsShown() {
        set_use_gtk(true);
        set_error_dialog_hook([this](const std::exception_ptr&, bool) { threads.push_back(std::this_thread::get_id()); });
    }
    ~DialogsShown() {
        set_use_gtk(false);
        set_error_dialog_hook(nullptr);
    }
    std::vector<std::thread::id> threads;
};

TEST(BackgroundJobTest, TheResultComesBackOnTheMainThread) {
    auto result = std::make_shared<std::vector<int>>();
    std::thread::id done_on;
    BackgroundJob job([result] { result->assign({1, 2, 3}); }, [&] { done_on = std::this_thread::get_id(); });
    ASSERT_TRUE(turn_until([&] { return job.finished(); }));
    EXPECT_EQ(done_on, std::this_thread::get_id());
    EXPECT_EQ(*result, (std::vector<int>{1, 2, 3}));
}

// What escapes the work is reported where a dialog may be opened: on the
// main thread, before the hand-back; a dropped job's failure is logged
// only.
TEST(BackgroundJobTest, AFailureOfTheWorkIsReportedOnTheMainThread) {
    DialogsShown dialogs;
    LogCapture capture;
    bool done = false;
    BackgroundJob job([] { throw std::runtime_error("disk on fire"); }, [&] {
        done = true;
        EXPECT_EQ(dialogs.threads.size(), 1u);
    });
    ASSERT_TRUE(turn_until([&] { return done; }));
    ASSERT_EQ(dialogs.threads.size(), 1u);
    EXPECT_EQ(dialogs.threads[0], std::this_thread::get_id());
    EXPECT_TRUE(capture.contains("Exception in a background job\nstd::runtime_error: disk on fire", LogLevel::Error));
}

TEST(BackgroundJobTest, AFailureOfADroppedJobIsLoggedWithoutADialog) {
    DialogsShown dialogs;
    LogCapture capture;
    {
        BackgroundJob job([] { throw std::runtime_error("late failure"); }, [] { ADD_FAILURE() << "dropped"; });
        job.cancel();
    }
    ASSERT_TRUE(turn_until([&] { return capture.contains("late failure", LogLevel::Error); }));
    EXPECT_TRUE(dialogs.threads.empty());
}

}  // namespace
}  // namespace quenzo
