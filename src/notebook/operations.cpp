/*
 * Runs long notebook work step by step while one operation holds the notebook. run_on_idle() takes
 * hold at once and queues a start callback, which creates an iterate() run and hands it to a
 * lower-priority callback that pulls one step per turn. The guard fetches the holder under a mutex
 * and lets it decide whether the caller is refused, waits or passes. The worker-thread variant
 * polls a flag in its steps, joins the thread, then does its hand-back on the pulling side.
 */
#include "notebook/operations.h"

#include <glib.h>

#include <stdexcept>

#include "base/errors_report.h"
#include "base/log.h"

namespace quenzo {

namespace {

const Logger operations_log("quenzo.notebook");

// What the idle callbacks of one run_on_idle own: the operation, kept alive
// while it steps, and the run they pull. The run refers to the operation,
// so it is declared after it and dies first.
struct IdleStepping {
    NotebookOperationPtr operation;
    std::optional<Generator<StepProgress>> run;
};

// GLib calls this when it drops the source, so the callbacks must not delete their data
// themselves.
void free_idle_stepping(gpointer data) {
    std::unique_ptr<IdleStepping> owner(static_cast<IdleStepping*>(data));
}

gboolean on_idle_step(gpointer data) {
    auto* stepping = static_cast<IdleStepping*>(data);
    try {
        if (stepping->run->next()) return G_SOURCE_CONTINUE;
    } catch (...) {
        // iterate() keeps step failures; only a failing signal handler
        // machinery could get here.
        log_error(std::current_exception());
    }
    return G_SOURCE_REMOVE;
}

gboolean on_idle_start(gpointer data) {
    auto* start = static_cast<IdleStepping*>(data);
    // A fresh record is needed: GLib frees the one passed in once this source is removed.
    auto stepping = std::make_unique<IdleStepping>();
    stepping->operation = start->operation;
    stepping->run.emplace(stepping->operation->iterate());
    g_idle_add_full(G_PRIORITY_LOW, on_idle_step, stepping.release(), free_idle_stepping);
    return G_SOURCE_REMOVE;
}

}  // namespace

// --- NotebookOperationSlot ------------------------------------------------

NotebookOperationSlot::~NotebookOperationSlot() {
    if (auto holder = current_operation()) {
        try {
            holder->cancel();
        } catch (...) {
            log_error(std::current_exception());
        }
    }
}

NotebookOperationPtr NotebookOperationSlot::current_operation() const {
    std::lock_guard lock(mutex_);
    return holder_;
}

NotebookOperationPtr NotebookOperationSlot::exchange_holder(NotebookOperationPtr operation) {
    std::lock_guard lock(mutex_);
    return std::exchange(holder_, std::move(operation));
}

// The comparison keeps a late release from evicting a successor. Destroying an operation under the
// lock could deadlock: its destructor may join a worker that is itself waiting for mutex_ in
// current_operation().
void NotebookOperationSlot::release(const NotebookOperation* operation) {
    NotebookOperationPtr old;  // dropped after the lock is released
    std::lock_guard lock(mutex_);
    if (holder_.get() == operation) old = std::exchange(holder_, nullptr);
}

NotebookOperationPtr ongoing_operation(const NotebookOperationSlot& notebook) {
    return notebook.current_operation();
}

NotebookState::NotebookState(NotebookOperationSlot& notebook) {
    if (auto holder = notebook.current_operation()) holder->check_for_other_caller();
}

// --- NotebookOperation ----------------------------------------------------

const SignalTable& NotebookOperation::class_signal_table() {
    static const SignalTable table("NotebookOperation",
                                   {
                                       SignalSpec::of<>("started"),
                                       SignalSpec::of<StepProgress>("step"),
                                       SignalSpec::of<>("finished"),
                                   },
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

NotebookOperation::NotebookOperation(NotebookOperationSlot& notebook, std::string message, Steps steps)
    : notebook_(notebook), message_(std::move(message)), steps_(std::move(steps)) {}

NotebookOperation::NotebookOperation(NotebookOperationSlot& notebook, std::string message)
    : notebook_(notebook), message_(std::move(message)) {}

NotebookOperation::~NotebookOperation() = default;

bool NotebookOperation::is_running() const { return notebook_.current_operation().get() == this; }

void NotebookOperation::check_for_other_caller() {
    if (!blocking()) return;  // called from inside one of our own steps
    if (message_.empty()) throw std::logic_error("NotebookOperation without message");
    throw NotebookOperationOngoing(message_);
}

void NotebookOperation::take_hold() {
    // The guard comes before the exchange, so a refusal leaves the present holder in place.
    NotebookState guard(notebook_);
    notebook_.exchange_holder(shared_from_this());
}

void NotebookOperation::stop() {
    // Released before the signal, so that a "finished" handler can already start another operation
    // on this notebook.
    notebook_.release(this);
    finished_ = true;
    emit("finished");
}

void NotebookOperation::run_on_idle() {
    if (is_running()) throw std::logic_error("Already running");
    // Held from now, not from the first idle turn, so nobody else gets in between.
    take_hold();
    auto start = std::make_unique<IdleStepping>();
    start->operation = shared_from_this();
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_idle_start, start.release(), free_idle_stepping);
}

// Runs share steps_, so a new one resumes where the last stopped. If idle stepping did 3 of 10
// steps and wait() is called, wait() does the other 7 and stops the operation; the idle run then
// finds is_running() false and ends without a second "finished".
Generator<StepProgress> NotebookOperation::iterate() {
    if (finished_) co_return;
    if (!is_running()) take_hold();
    emit("started");
    bool failed = false;
    try {
        while (is_running()) {
            // Lets the step, and handlers of "step", pass the guard; it is set back before the
            // yield, because other callers run between steps.
            blocking_ = false;
            std::optional<StepProgress> item = steps_.next();
            if (!item) {
                blocking_ = true;
                break;
            }
            emit("step", *item);
            blocking_ = true;
            co_yield *item;
        }
    } catch (...) {
        blocking_ = true;
        cancelled_ = true;
        exception_ = std::current_exception();
        failed = true;
    }
    if (failed) log_error(exception_);
    // A cancel() during the run has already stopped the operation, and stopping again would repeat
    // "finished".
    if (is_running()) stop();
}

void NotebookOperation::wait() { iterate().run_to_end(); }

void NotebookOperation::cancel() {
    if (finished_) return;
    cancelled_ = true;
    stop();
}

// --- SimpleAsyncOperation -------------------------------------------------

SimpleAsyncOperation::SimpleAsyncOperation(NotebookOperationSlot& notebook, std::string message,
                                           std::function<void()> work, std::function<void()> post_handler)
    : NotebookOperation(notebook, std::move(message)), post_handler_(std::move(post_handler)) {
    set_steps(watch_thread());
    thread_ = std::thread([this, work = std::move(work)] {
        // An exception leaving a thread function ends the process. Catching it also ensures
        // work_done_ is set, without which the polling would go on forever.
        try {
            if (work) work();
        } catch (...) {
            log_error(std::current_exception(), std::string("Error in worker thread"));
        }
        work_done_ = true;
    });
    worker_id_ = thread_.get_id();
}

SimpleAsyncOperation::~SimpleAsyncOperation() { join(); }

// Called from wait(), watch_thread() and the destructor; joinable() makes the repeats harmless.
void SimpleAsyncOperation::join() {
    if (thread_.joinable()) thread_.join();
}

bool SimpleAsyncOperation::on_worker_thread() const { return std::this_thread::get_id() == worker_id_; }

Steps SimpleAsyncOperation::watch_thread() {
    while (thread_alive()) co_yield StepProgress();
    // Joining first makes everything the worker wrote visible to the hand-back.
    join();
    if (post_handler_) post_handler_();
    if (post_steps_) {
        auto steps = post_steps_();
        while (auto step = steps.next()) co_yield std::move(*step);
    }
}

void SimpleAsyncOperation::wait() {
    // With the thread ended, watch_thread() goes straight to the hand-back instead of spinning
    // through empty steps.
    join();
    NotebookOperation::wait();
}

void SimpleAsyncOperation::cancel() {
    if (on_worker_thread()) throw std::logic_error("Can not cancel from thread");
    // A run that reaches its end sets finished_, so the base cancel() returns early and completed
    // work is not marked cancelled.
    wait();
    NotebookOperation::cancel();
}

void SimpleAsyncOperation::check_for_other_caller() {
    // The worker must pass here, since waiting would make it join itself.
    if (!blocking() || on_worker_thread()) return;
    wait();
}

}  // namespace quenzo
