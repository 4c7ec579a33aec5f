#include "base/background_job.h"

#include <glib.h>

#include <exception>
#include <mutex>

#include "base/errors_report.h"
#include "base/idle_hand_over.h"
#include "base/tsan.h"

namespace quenzo {

// What the idle callback needs; it outlives the job when the callback is
// still queued.
struct BackgroundJob::HandBack {
    std::mutex mutex;
    bool wanted = true;  // false once the job is dropped or cancelled
    bool finished = false;
    std::function<void()> done;
    // What escaped the work: reported on the main thread, where a dialog
    // may show it.
    std::exception_ptr failure;
};

int BackgroundJob::on_hand_back(void* data) {
    tsan::taking_over(data);
    auto& state = **static_cast<std::shared_ptr<HandBack>*>(data);
    std::function<void()> done;
    bool wanted = false;
    {
        std::lock_guard lock(state.mutex);
        wanted = state.wanted;
        if (wanted) {
            state.finished = true;
            done = std::move(state.done);
        }
    }
    if (state.failure) {
        try {
            std::rethrow_exception(state.failure);
        } catch (...) {
            // A job dropped meanwhile is no longer the user's concern: its
            // failure is logged only.
            if (wanted)
                exception_handler("Exception in a background job");
            else
                log_error(std::current_exception(), "Exception in a dropped background job");
        }
    }
    if (!wanted) return G_SOURCE_REMOVE;
    try {
        if (done) done();
    } catch (...) {
        exception_handler("Exception in a background job's hand-back");
    }
    return G_SOURCE_REMOVE;
}

void BackgroundJob::free_hand_back(void* data) {
    tsan::taking_over(data);
    delete static_cast<std::shared_ptr<HandBack>*>(data);
}

BackgroundJob::BackgroundJob(std::function<void()> work, std::function<void()> done, std::function<void()> on_cancel)
    : hand_back_(std::make_shared<HandBack>()), on_cancel_(std::move(on_cancel)) {
    hand_back_->done = std::move(done);
    thread_ = std::thread([work = std::move(work), state = hand_back_] {
        try {
            work();
        } catch (...) {
            // The work reports its own failures through the shared state;
            // what escapes is a fault, reported by the main thread.
            state->failure = std::current_exception();
        }
        // The state reaches the main loop through GLib's own queue.
        idle_hand_over(nullptr, G_PRIORITY_DEFAULT_IDLE, &BackgroundJob::on_hand_back,
                       new std::shared_ptr<HandBack>(state), &free_hand_back);
    });
}

BackgroundJob::~BackgroundJob() {
    cancel();
    thread_.join();
}

void BackgroundJob::cancel() {
    {
        std::lock_guard lock(hand_back_->mutex);
        if (!hand_back_->wanted) return;
        hand_back_->wanted = false;
        hand_back_->done = {};
    }
    if (on_cancel_) on_cancel_();
}

bool BackgroundJob::finished() const {
    std::lock_guard lock(hand_back_->mutex);
    return hand_back_->finished;
}

}  // namespace quenzo
