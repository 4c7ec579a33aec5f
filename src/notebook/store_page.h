#pragma once
// The background store of a page: a worker thread writes the page file
// (and parses what it wrote for the index) while the editor goes on; the
// index update, the modified flag and "stored-page" follow on the main loop
// once the thread has ended, in steps.

#include <atomic>
#include <functional>
#include <memory>

#include "notebook/operations.h"

namespace quenzo {

class StorePageOperation : public SimpleAsyncOperation {
public:
    // `error_event` is set by `work` when the write failed.
    // `hand_back` makes the steps that follow the write on the main loop.
    StorePageOperation(NotebookOperationSlot& notebook, std::shared_ptr<std::atomic<bool>> error_event,
                       std::function<void()> work, std::function<Steps()> hand_back);

    // True when the write failed: the page stayed modified, and storing it
    // in the foreground shows the error.
    bool error_event() const { return error_event_->load(); }

private:
    std::shared_ptr<std::atomic<bool>> error_event_;
};

}  // namespace quenzo
