#pragma once
// A way into a GLib main context for calls from other threads, opened by
// the thread that runs the context. Calls wait in a queue of its own and
// wake the context (g_main_context_wakeup); one source, which the
// context's own thread attached when the door opened, takes them all at
// the context's next turn. Other threads then change nothing of the
// context: a source attached for each call from another thread grows the
// context's tables there while its own thread shrinks them as sources go,
// both under a lock that libglib takes inside itself, where
// ThreadSanitizer cannot see it order them; and it costs a source per
// call.
//
// ContextOutbox hands its calls through the door of their context when
// one is open, and through a source of their own otherwise.

#include <glib.h>

#include <functional>
#include <memory>

namespace quenzo {

class ContextDoor {
public:
    // Opens the way into `context` (null: the global default context), on
    // the thread that runs it, before the calls that should take it come.
    // Doors opened on one context share one way, which closes with the
    // last of them, on that thread: calls still waiting are dropped there.
    explicit ContextDoor(GMainContext* context);
    ~ContextDoor();
    ContextDoor(const ContextDoor&) = delete;
    ContextDoor& operator=(const ContextDoor&) = delete;

    // From any thread: `fn` runs on the thread of `context` (null: the
    // global default context) at a later turn of it, after the calls passed
    // before it. False, with `fn` left as it was, when no door is open.
    static bool pass(GMainContext* context, std::function<void()>& fn);

private:
    struct Way;
    std::shared_ptr<Way> way_;
};

}  // namespace quenzo
