#pragma once
// Work on a thread of its own whose end is handed back to the main loop:
// `done` runs there, from an idle callback, once the work has returned,
// unless the job was dropped first. The work and `done` share whatever
// state the caller gives them (the work fills it, `done` reads it).
//
//   auto result = std::make_shared<Layout>();
//   job = std::make_unique<BackgroundJob>([result] { *result = lay_out(); }, [this, result] { show(*result); });
//
// cancel() asks the work to stop through `on_cancel` (e.g. a cancellable
// the work passes on) and drops the hand-back; the destructor cancels and
// waits for the thread. The main loop must run for `done` to come.
// A failure that escapes the work is a fault: it is handed to the main
// loop too and reported there (in the error dialog, unless the job was
// dropped), before `done` runs; the work's thread shows nothing.
// Main thread only (the owner's side).

#include <functional>
#include <memory>
#include <thread>

namespace quenzo {

class BackgroundJob {
public:
    BackgroundJob(std::function<void()> work, std::function<void()> done, std::function<void()> on_cancel = {});
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    void cancel();
    // True once `done` has run (never after cancel()).
    bool finished() const;

private:
    struct HandBack;
    static int on_hand_back(void* data);
    static void free_hand_back(void* data);

    std::shared_ptr<HandBack> hand_back_;
    std::function<void()> on_cancel_;
    std::thread thread_;
};

}  // namespace quenzo
