#pragma once
// Pages of the web server rendered on a few threads of their own, so that
// the thread that serves (its main loop) only accepts connections and
// answers: a page that takes seconds to render holds up no other request.
//
// Notebook, page and index objects belong to one thread each. So every
// render thread makes its own renderer, on that thread, through the
// factory it is given: a notebook object of its own for the same folder,
// with a read-only connection to the same index file (Notebook::new_reader).
// Nothing a renderer makes is seen by another thread; only the request's
// path goes in and the rendered text (or the failure) comes out, handed
// back to the serving context.

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "www/render_cache.h"

namespace quenzo::www {

class RenderPool {
public:
    // Renders the page of a request path ("/", "/Page.html", "/Page/")
    // and adds what it read to the sources. Called on its own thread.
    using Renderer = std::function<std::string(const std::string& path, RenderSources& sources)>;
    // Makes a renderer; called once on each thread, on that thread. A
    // failure there leaves the thread without renderer: its jobs fail.
    using RendererFactory = std::function<Renderer()>;

    struct Result {
        std::string body;
        RenderSources sources;
        std::exception_ptr error;
    };
    using Done = std::function<void(Result)>;

    // `context`: where the results are handed back (null: the global
    // default context).
    RenderPool(RendererFactory factory, unsigned threads, GMainContext* context);
    // Waits for the renders under way; their results, and the jobs not
    // started, are dropped.
    ~RenderPool();
    RenderPool(const RenderPool&) = delete;
    RenderPool& operator=(const RenderPool&) = delete;

    // `done` runs on the context once the page is rendered (or failed),
    // unless the pool is gone by then.
    void submit(std::string path, RenderSources sources, Done done);

    unsigned size() const { return static_cast<unsigned>(threads_.size()); }
    // One per processor, at least 2 (so that one long page leaves room for
    // others) and at most 4.
    static unsigned default_threads();

private:
    struct Job {
        std::string path;
        RenderSources sources;
        Done done;
    };
    void run();
    void hand_back(Job job, Result result);

    RendererFactory factory_;
    GMainContext* context_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    // Results that arrive after the pool went find this false.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<std::thread> threads_;
};

}  // namespace quenzo::www
