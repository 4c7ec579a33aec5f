#pragma once
// Long-running notebook work (index updates, moving pages with link
// updates, export, version-control commits) is written as a sequence of
// steps, so that the main loop can run one step per idle callback and the
// windows stay responsive in between (notebook/operations.h runs them).
//
// A sequence of steps is a `Generator<T>`: a C++20 coroutine that does a
// short piece of work and then `co_yield`s one item per step.
//
//   Steps count_files(FolderPtr folder) {          // by value: see below
//       long n = 0;
//       auto files = folder->list_files();
//       for (const auto& file : files) {
//           index_one(*file);
//           co_yield StepProgress(++n, long(files.size()), file->basename());
//       }
//   }
//
// The coroutine starts lazily: nothing of its body runs before the first
// `next()`. So a method that must refuse at once when it is called (the
// notebook's guard, an index check) does the checks in a plain function and
// then returns the coroutine's generator:
//
//   Steps Notebook::move_page_iter(Path a, Path b) {
//       NotebookState guard(*this);      // refuses now, not at the first step
//       return move_page_steps(std::move(a), std::move(b));
//   }
//
// Coroutine parameters are copied into the coroutine frame only when passed
// by value: never take references, views or raw pointers to things that may
// die before the last step (take values or shared pointers).
//
// A failure inside a step propagates out of the `next()` that ran it; the
// generator is finished afterwards. A sequence runs an inner one by pulling
// it in a loop and yielding its items (as `steps_from` below does).
//
// Generators are single-threaded: resume them from one thread at a time.

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quenzo {

template <class T>
class Generator {
public:
    struct promise_type {
        std::optional<T> current;
        std::exception_ptr failure;

        Generator get_return_object() {
            return Generator(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        template <class U>
        std::suspend_always yield_value(U&& value) {
            current.emplace(std::forward<U>(value));
            return {};
        }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { failure = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    // An empty sequence.
    Generator() = default;
    Generator(Generator&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Generator& operator=(Generator&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    ~Generator() { reset(); }

    // Runs the sequence up to its next item: that item, or nullopt when the
    // sequence has ended. A failure of the step is thrown here, and the
    // sequence is over afterwards.
    std::optional<T> next() {
        if (!handle_ || handle_.done()) return std::nullopt;
        auto& promise = handle_.promise();
        promise.current.reset();
        handle_.resume();
        if (promise.failure) {
            auto failure = std::exchange(promise.failure, nullptr);
            std::rethrow_exception(failure);
        }
        if (handle_.done()) return std::nullopt;
        return std::move(promise.current);
    }

    // True once the sequence has ended (or for an empty one).
    bool done() const { return !handle_ || handle_.done(); }

    // Runs every remaining step; returns the number of items.
    long run_to_end() {
        long n = 0;
        while (next()) ++n;
        return n;
    }

    // Range-for over the remaining items.
    class iterator {
    public:
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        iterator() = default;
        explicit iterator(Generator* owner) : owner_(owner) { advance(); }
        const T& operator*() const { return *current_; }
        T& operator*() { return *current_; }
        iterator& operator++() {
            advance();
            return *this;
        }
        void operator++(int) { advance(); }
        bool operator==(const iterator& other) const { return owner_ == other.owner_; }

    private:
        void advance() {
            current_ = owner_->next();
            if (!current_) owner_ = nullptr;
        }
        Generator* owner_ = nullptr;
        std::optional<T> current_;
    };
    iterator begin() { return iterator(this); }
    iterator end() { return iterator(); }

private:
    explicit Generator(Handle handle) : handle_(handle) {}
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = nullptr;
    }
    Handle handle_ = nullptr;
};

// What one step reports: a step number and a total, either of which may be
// unknown, and a message. A step that has nothing to tell yields
// StepProgress{}.
//
// Work of several phases (a rename reads the linking pages, moves the
// files, then rewrites the pages) shows on one bar that never goes back:
// `fraction` is then the whole operation's progress, and `phase` names the
// phase under way, while number and total count within it (ProgressPhases
// below makes these).
struct StepProgress {
    std::optional<long> number;
    std::optional<long> total;
    std::string message;
    // The phase of the work now under way; empty when the work has no
    // phases or the phase is the one told before.
    std::string phase;
    // How far the whole operation is, 0 to 1; absent: number of total.
    std::optional<double> fraction;

    StepProgress() = default;
    StepProgress(std::optional<long> number, std::optional<long> total, std::string message = {})
        : number(number), total(total), message(std::move(message)) {}
    // A bare message: number and total unknown.
    StepProgress(std::string message) : message(std::move(message)) {}  // NOLINT: a step may yield a text
    StepProgress(const char* message) : message(message) {}              // NOLINT

    bool operator==(const StepProgress&) const = default;
};

// The steps a notebook operation runs.
using Steps = Generator<StepProgress>;

// The phases of one operation, each with its share of one bar (by weight,
// the time it takes as a rule), so that the bar moves from one phase into
// the next and never starts again from zero.
class ProgressPhases {
public:
    struct Phase {
        std::string label;
        double weight = 1;
    };
    explicit ProgressPhases(std::vector<Phase> phases);

    // The progress `part` (0 to 1) of the way through phase `index`; with
    // no part known, the start of the phase (none for the first phase, so
    // that the bar pulses until something is counted).
    StepProgress at(std::size_t index, std::optional<double> part, std::string message,
                    std::optional<long> number = std::nullopt, std::optional<long> total = std::nullopt) const;
    std::size_t size() const { return phases_.size(); }

private:
    std::vector<Phase> phases_;
    std::vector<double> starts_;  // the share of the bar before each phase
};

// Steps from a function that does one step per call and returns nullopt
// when there is no more work (for work that is easier to write as a state
// machine than as a coroutine).
Steps steps_from_function(std::function<std::optional<StepProgress>()> next_step);

// Several steps of `steps` run as one, for about `slice` at a time: for work
// of many short steps (a page each), where a turn of the main loop per step
// costs more than the step. Each step gives the progress of the last step
// it ran. A slice ends early once `go_on` (when given) turns false, so that
// a cancelled operation does no more, and with the first step of a new
// phase, so that every phase is told.
Steps in_time_slices(Steps steps, std::chrono::milliseconds slice, std::function<bool()> go_on = {});

// Steps from another sequence, each item turned into progress by `to_progress`
// (such as the pages a move rewrites, shown by name).
template <class T, class F>
Steps steps_from(Generator<T> source, F to_progress) {
    while (auto item = source.next()) co_yield to_progress(*item);
}

}  // namespace quenzo
