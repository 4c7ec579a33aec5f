#pragma once
// A handler that runs its callback once after a quiet period: every call
// restarts the timer, and only the last call's arguments reach the
// callback. Runs on the GLib main loop of the main thread.

#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quenzo {

namespace detail {
// The main-loop timer behind DelayedCallback.
class DelayedTimer {
public:
    explicit DelayedTimer(unsigned timeout_ms) : timeout_ms_(timeout_ms) {}
    virtual ~DelayedTimer();
    DelayedTimer(const DelayedTimer&) = delete;
    DelayedTimer& operator=(const DelayedTimer&) = delete;

    unsigned timeout_ms() const { return timeout_ms_; }
    bool is_pending() const { return source_id_ != 0; }
    void cancel();

protected:
    // Replaces a pending timer with a new one.
    void restart();
    // Runs on expiry, after the timer has been forgotten; may destroy this
    // object.
    virtual void fire() = 0;

private:
    static int on_timeout(void* self);
    unsigned timeout_ms_;
    unsigned source_id_ = 0;
};
}  // namespace detail

template <class... Args>
class DelayedCallback : public detail::DelayedTimer {
public:
    DelayedCallback(unsigned timeout_ms, std::function<void(Args...)> callback)
        : DelayedTimer(timeout_ms), callback_(std::move(callback)) {}
    ~DelayedCallback() override { cancel(); }

    void operator()(Args... args) {
        arguments_.emplace(std::move(args)...);
        restart();
    }

private:
    void fire() override {
        // Locals, because the callback may destroy this object.
        auto callback = callback_;
        auto arguments = std::move(*arguments_);
        arguments_.reset();
        std::apply(callback, std::move(arguments));
    }

    std::function<void(Args...)> callback_;
    std::optional<std::tuple<std::decay_t<Args>...>> arguments_;
};

}  // namespace quenzo
