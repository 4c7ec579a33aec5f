#include "base/context_door.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/errors_report.h"

namespace quenzo {

// The way into one context: its calls, and the source that takes them.
struct ContextDoor::Way {
    explicit Way(GMainContext* context) : context(g_main_context_ref(context)) {}
    ~Way() { g_main_context_unref(context); }
    Way(const Way&) = delete;
    Way& operator=(const Way&) = delete;

    // Attaches the source that takes the calls, which holds the way.
    static void open(const std::shared_ptr<Way>& way);
    // On the context's thread, the last door gone: the source goes.
    void close();
    // Under the registry's lock, which keeps the way open meanwhile.
    void pass(std::function<void()>& fn);

    struct Source {
        GSource base;
        std::shared_ptr<Way> way;
    };
    static gboolean ready(GSource* source, gint* timeout);
    static gboolean ready_now(GSource* source);
    static gboolean take(GSource* source, GSourceFunc, gpointer);
    static void drop(GSource* source);
    static GSourceFuncs source_funcs;

    // The open ways, by context.
    struct Registry {
        std::mutex mutex;
        std::unordered_map<GMainContext*, std::shared_ptr<Way>> ways;
    };
    static Registry& registry();

    GMainContext* context;
    GSource* source = nullptr;
    int doors = 1;  // under the registry's lock
    std::mutex mutex;
    std::vector<std::function<void()>> calls;  // under `mutex`
    std::atomic<bool> waiting{false};
};

GSourceFuncs ContextDoor::Way::source_funcs = {&Way::ready, &Way::ready_now, &Way::take, &Way::drop, nullptr, nullptr};

ContextDoor::Way::Registry& ContextDoor::Way::registry() {
    // Never freed: a door may close while the program ends.
    static auto* open_ways = new Registry;
    return *open_ways;
}

void ContextDoor::Way::open(const std::shared_ptr<Way>& way) {
    way->source = g_source_new(&source_funcs, sizeof(Source));
    new (&reinterpret_cast<Source*>(way->source)->way) std::shared_ptr<Way>(way);
    g_source_set_priority(way->source, G_PRIORITY_DEFAULT);
    // A call that turns the context itself (a dialog's own loop) still
    // lets the calls passed meanwhile in.
    g_source_set_can_recurse(way->source, TRUE);
    g_source_set_name(way->source, "quenzo context door");
    g_source_attach(way->source, way->context);
}

void ContextDoor::Way::close() {
    g_source_destroy(source);
    g_source_unref(source);
}

void ContextDoor::Way::pass(std::function<void()>& fn) {
    bool first = false;
    {
        std::lock_guard lock(mutex);
        first = calls.empty();
        calls.push_back(std::move(fn));
        waiting.store(true, std::memory_order_release);
    }
    // The calls before this one woke the context already, and it takes
    // them all at once.
    if (first) g_main_context_wakeup(context);
}

gboolean ContextDoor::Way::ready(GSource* source, gint* timeout) {
    *timeout = -1;
    return ready_now(source);
}

gboolean ContextDoor::Way::ready_now(GSource* source) {
    return reinterpret_cast<Source*>(source)->way->waiting.load(std::memory_order_acquire);
}

gboolean ContextDoor::Way::take(GSource* source, GSourceFunc, gpointer) {
    // Held while the calls run: one of them may close the last door.
    const std::shared_ptr<Way> way = reinterpret_cast<Source*>(source)->way;
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard lock(way->mutex);
        taken.swap(way->calls);
        way->waiting.store(false, std::memory_order_relaxed);
    }
    for (auto& call : taken) guard_callback("Exception in a hand-back", call);
    return G_SOURCE_CONTINUE;
}

void ContextDoor::Way::drop(GSource* source) { reinterpret_cast<Source*>(source)->way.~shared_ptr(); }

ContextDoor::ContextDoor(GMainContext* context) {
    if (!context) context = g_main_context_default();
    Way::Registry& registry = Way::registry();
    std::lock_guard lock(registry.mutex);
    std::shared_ptr<Way>& way = registry.ways[context];
    if (way) {
        ++way->doors;
    } else {
        way = std::make_shared<Way>(context);
        Way::open(way);
    }
    way_ = way;
}

ContextDoor::~ContextDoor() {
    // Freed last, after the locks: what the calls hold may pass calls again.
    std::vector<std::function<void()>> dropped;
    {
        Way::Registry& registry = Way::registry();
        std::lock_guard lock(registry.mutex);
        if (--way_->doors > 0) return;
        registry.ways.erase(way_->context);
        std::lock_guard calls_lock(way_->mutex);
        dropped.swap(way_->calls);
    }
    way_->close();
}

bool ContextDoor::pass(GMainContext* context, std::function<void()>& fn) {
    if (!context) context = g_main_context_default();
    Way::Registry& registry = Way::registry();
    std::lock_guard lock(registry.mutex);
    auto found = registry.ways.find(context);
    if (found == registry.ways.end()) return false;
    found->second->pass(fn);
    return true;
}

}  // namespace quenzo
