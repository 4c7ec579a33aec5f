#include "notebook/index/reader_worker.h"

#include "base/error.h"
#include "base/i18n.h"
#include "base/workers.h"
#include "notebook/index/index.h"
#include "notebook/index/reader.h"

namespace quenzo {

IndexReadingWorker::IndexReadingWorker() = default;

IndexReadingWorker::~IndexReadingWorker() = default;

WorkerPool* IndexReadingWorker::for_index(Index* index) {
    if (!index || !worker_readable(*index)) return nullptr;
    // The worker reads what the main thread has committed.
    if (index->db().in_transaction()) index->db().commit();
    if (index_ != index) {
        // The old worker's job under way ends first; nothing of it comes back.
        pool_.reset();
        pool_ = std::make_unique<WorkerPool>(1, [index] { return bind_index_reader(*index); });
        index_ = index;
    }
    return pool_.get();
}

IndexReader& IndexReadingWorker::reader(const Index& index) {
    IndexReader* reader = bound_index_reader(index);
    if (!reader) throw Error(tr("The index cannot be read from a worker thread"));
    return *reader;
}

}  // namespace quenzo
