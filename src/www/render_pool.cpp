/*
 * Runs rendering jobs on worker threads and passes the outcomes to a GLib main context. submit()
 * queues a job under the mutex, run() takes it, renders it without the lock and gives the result
 * to hand_back(), which attaches a one-shot idle source whose callback, deliver(), calls the job's
 * function on that context.
 */
#include "www/render_pool.h"

#include <algorithm>
#include <utility>

#include "base/errors_report.h"
#include "base/log.h"

namespace quenzo::www {

namespace {

const Logger pool_log("quenzo.www");

// A result on its way to the serving context.
struct HandBack {
    std::weak_ptr<bool> pool_alive;
    RenderPool::Done done;
    RenderPool::Result result;
};

gboolean deliver(gpointer data) {
    auto* hand_back = static_cast<HandBack*>(data);
    // An expired pointer, not a false value, tells that the pool is gone; the result is then
    // dropped uncalled.
    if (hand_back->pool_alive.lock()) hand_back->done(std::move(hand_back->result));
    return G_SOURCE_REMOVE;
}

}  // namespace

// hardware_concurrency() may return 0 when the count is unknown; that too becomes 2, while 3 stays
// 3 and 16 becomes 4.
unsigned RenderPool::default_threads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

RenderPool::RenderPool(RendererFactory factory, unsigned threads, GMainContext* context)
    : factory_(std::move(factory)), context_(context) {
    // At least one thread even for 0, or queued jobs would never run.
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { run(); });
}

RenderPool::~RenderPool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that a thread between its check and its sleep cannot miss the
        // wake-up.
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void RenderPool::submit(std::string path, RenderSources sources, Done done) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(Job{std::move(path), std::move(sources), std::move(done)});
    }
    wake_.notify_one();
}

void RenderPool::run() {
    // Made here and dropped here: everything the renderer holds belongs
    // to this thread.
    Renderer renderer;
    std::exception_ptr broken;
    try {
        renderer = factory_();
    } catch (...) {
        broken = std::current_exception();
        log_error(broken, "Could not prepare a thread for rendering pages");
    }
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Result result;
        result.sources = std::move(job.sources);
        // The thread goes on taking jobs, so that their callers are told of the failure instead of
        // waiting.
        if (broken) {
            result.error = broken;
        } else {
            try {
                result.body = renderer(job.path, result.sources);
            } catch (...) {
                result.error = std::current_exception();
            }
        }
        hand_back(std::move(job), std::move(result));
    }
}

void RenderPool::hand_back(Job job, Result result) {
    auto data = std::make_unique<HandBack>(HandBack{alive_, std::move(job.done), std::move(result)});
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority, where busy request traffic could hold the results
    // back.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The source owns it from here; it goes (on the serving context) with
    // the source.
    g_source_set_callback(source, &deliver, data.release(),
                          [](gpointer p) { std::unique_ptr<HandBack>(static_cast<HandBack*>(p)); });
    g_source_attach(source, context_);
    g_source_unref(source);
}

}  // namespace quenzo::www
