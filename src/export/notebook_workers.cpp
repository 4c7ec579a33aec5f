#include "export/notebook_workers.h"

#include <algorithm>
#include <thread>

#include "base/processors.h"
#include "notebook/index/index.h"
#include "notebook/index/reader.h"
#include "notebook/notebook.h"

namespace quenzo {

namespace {

// Beyond this the threads wait on the disk and on each other's locks
// more than they render.
constexpr unsigned MAX_THREADS = 8;

}  // namespace

NotebookWorkers::NotebookWorkers(const Notebook& notebook, unsigned n_threads, ThreadSetup setup) {
    const Index* index = notebook.index().get();
    // Writes not committed yet are the main thread's alone: with a
    // transaction open the work stays there, where it sees them.
    if (!index || !worker_readable(*index) || index->db().in_transaction()) return;
    if (n_threads == 0) n_threads = std::clamp(usable_processors(), 1u, MAX_THREADS);
    pool_ = std::make_unique<WorkerPool>(n_threads, [index, setup] {
        struct Thread {
            std::shared_ptr<void> reader;
            std::shared_ptr<void> own;
        };
        auto thread = std::make_shared<Thread>();
        thread->reader = bind_index_reader(*index);
        if (setup) thread->own = setup();
        return std::shared_ptr<void>(thread);
    });
}

NotebookWorkers::~NotebookWorkers() = default;

}  // namespace quenzo
