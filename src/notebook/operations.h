#pragma once
// Notebook operations: long-running work on a notebook run step by step
// from the GLib main loop, one step per low-priority idle callback, so that
// windows redraw and progress dialogs advance between steps.
//
// At most one operation holds a notebook at a time. Every method that
// changes the notebook passes the guard first (NotebookState): while an
// operation holds the notebook it raises NotebookOperationOngoing with that
// operation's message, except that a background page save
// (SimpleAsyncOperation) is waited for instead, and that calls made from
// inside the holder's own steps go on. Reading the notebook stays possible
// while an operation runs.
//
// Writing an operation: give it a `Steps` sequence (notebook/steps.h), for
// example
//
//   auto op = std::make_shared<NotebookOperation>(notebook, tr("Updating index"),
//                                                 index.update_iter());
//   op->connect("step", [&](const StepProgress& p) { dialog.show(p); });
//   op->run_on_idle();
//
// Operations must be owned by std::shared_ptr (make them with
// std::make_shared): holding the notebook and the idle stepping keep them
// alive. Main thread only, except where SimpleAsyncOperation says so.

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "base/error.h"
#include "notebook/steps.h"
#include "signals/signals.h"

namespace quenzo {

class NotebookOperation;
using NotebookOperationPtr = std::shared_ptr<NotebookOperation>;

// Raised when a notebook is held by an operation; the message is that of
// the holding operation (such as "Updating index").
QUENZO_DECLARE_ERROR(NotebookOperationOngoing, Error, "");

// The notebook's record of the operation that holds it. Notebook derives
// from it; operations and the guard only need this part of a notebook.
class NotebookOperationSlot {
public:
    NotebookOperationSlot() = default;
    // A notebook that goes away cancels the operation that holds it, so
    // that no further step runs on a dead notebook.
    virtual ~NotebookOperationSlot();
    NotebookOperationSlot(const NotebookOperationSlot&) = delete;
    NotebookOperationSlot& operator=(const NotebookOperationSlot&) = delete;

    // The holder, or null.
    NotebookOperationPtr current_operation() const;

private:
    friend class NotebookOperation;
    // Makes `operation` the holder (null releases); returns the old holder.
    NotebookOperationPtr exchange_holder(NotebookOperationPtr operation);
    // Releases the notebook when `operation` holds it.
    void release(const NotebookOperation* operation);

    // The background save's worker thread may pass the guard while the
    // main thread changes the holder.
    mutable std::mutex mutex_;
    NotebookOperationPtr holder_;
};

// The operation that holds the notebook, or null.
NotebookOperationPtr ongoing_operation(const NotebookOperationSlot& notebook);

// The guard of every method that changes a notebook: constructing it asks
// the holder, if any, to step aside (which raises NotebookOperationOngoing
// or waits for a background save). Leaving the scope does nothing.
class NotebookState {
public:
    explicit NotebookState(NotebookOperationSlot& notebook);
    NotebookState(const NotebookState&) = delete;
    NotebookState& operator=(const NotebookState&) = delete;
};

// Runs `method` behind the guard: notebook_state(nb, [&] { ...change... }).
template <class F>
decltype(auto) notebook_state(NotebookOperationSlot& notebook, F&& method) {
    NotebookState guard(notebook);
    return std::forward<F>(method)();
}

// A long-running task on a notebook. Signals:
//   "started" ()                  each time a run of the steps begins
//   "step" (const StepProgress&)  after each step
//   "finished" ()                 once, when it ends, fails or is cancelled
class NotebookOperation : public SignalEmitter, public std::enable_shared_from_this<NotebookOperation> {
    QUENZO_SIGNALS(NotebookOperation)
public:
    // `message` heads progress dialogs and is the text of
    // NotebookOperationOngoing for others who want the notebook.
    NotebookOperation(NotebookOperationSlot& notebook, std::string message, Steps steps);
    ~NotebookOperation() override;

    NotebookOperationSlot& notebook() const { return notebook_; }
    const std::string& message() const { return message_; }
    bool finished() const { return finished_; }
    bool cancelled() const { return cancelled_; }
    // The failure that ended the operation, or null.
    std::exception_ptr exception() const { return exception_; }

    // Takes hold of the notebook (after the guard: may raise
    // NotebookOperationOngoing, or wait for a background save) and steps
    // from the main loop. std::logic_error "Already running" when this
    // operation holds the notebook already.
    void run_on_idle();

    // One run of the remaining steps in the caller, one step per item; the
    // idle stepping pulls the same. A failing step ends the run: the
    // operation is cancelled, the failure logged and kept in exception().
    Generator<StepProgress> iterate();

    // Runs all remaining steps at once in the caller.
    virtual void wait();
    // Releases the notebook at once, marks the operation cancelled and
    // emits "finished" (nothing when it has finished already); idle
    // stepping stops at its next turn.
    virtual void cancel();
    // True while the operation holds the notebook.
    bool is_running() const;

    // The guard's question to the holder when someone else wants to change
    // the notebook: raise NotebookOperationOngoing, wait, or return to let
    // the caller go on.
    virtual void check_for_other_caller();

protected:
    // For subclasses whose steps refer to the operation itself: they call
    // set_steps() in their constructor.
    NotebookOperation(NotebookOperationSlot& notebook, std::string message);
    void set_steps(Steps steps) { steps_ = std::move(steps); }
    // False while one of the operation's own steps runs.
    bool blocking() const { return blocking_.load(); }

private:
    void take_hold();
    void stop();

    NotebookOperationSlot& notebook_;
    std::string message_;
    Steps steps_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr exception_;
    std::atomic<bool> blocking_{true};
};

// Watches a worker thread instead of doing work itself (the background page
// save, version-control commits). The thread starts at construction; the
// steps poll it once per idle turn and, once it has ended, run the hand-back
// on the main thread. The guard waits for it rather than refusing, and lets
// the worker thread itself pass.
class SimpleAsyncOperation : public NotebookOperation {
public:
    // `work` runs on the worker thread; a failure escaping it is logged (it
    // should report its own failures, e.g. through a flag). `post_handler`
    // runs on the main thread after the thread has ended.
    SimpleAsyncOperation(NotebookOperationSlot& notebook, std::string message, std::function<void()> work,
                         std::function<void()> post_handler = {});
    // Joins the thread.
    ~SimpleAsyncOperation() override;

    bool thread_alive() const { return !work_done_.load(); }

    // Joins the thread, then runs the remaining steps (so the hand-back).
    void wait() override;
    // Waits as above, then cancels. From the worker thread a programming
    // error ("Can not cancel from thread").
    void cancel() override;
    void check_for_other_caller() override;

protected:
    // For a hand-back long enough to stall the editor: steps run on the
    // main loop after `post_handler`, one per idle turn. Set in the
    // subclass's constructor.
    void set_post_steps(std::function<Steps()> steps) { post_steps_ = std::move(steps); }

private:
    Steps watch_thread();
    void join();
    bool on_worker_thread() const;

    std::function<void()> post_handler_;
    std::function<Steps()> post_steps_;
    std::atomic<bool> work_done_{false};
    std::thread thread_;
    std::thread::id worker_id_;
};

}  // namespace quenzo
