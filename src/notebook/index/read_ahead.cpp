#include "notebook/index/read_ahead.h"

#include <utility>

#include "notebook/index/sqlite.h"
#include "notebook/page_format.h"

namespace quenzo {

struct PageReadAhead::Job {
    std::int64_t id = 0;
    std::string path;
    FilePtr file;
    PageFormatPtr format;
    // Set by a worker, under the mutex.
    std::shared_ptr<const PageIndexContent> content;
    bool done = false;
};

PageReadAhead::PageReadAhead(sqlite::Database& db, std::shared_ptr<const FilesLayout> layout, unsigned workers)
    : db_(db), layout_(std::move(layout)) {
    workers_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
}

PageReadAhead::~PageReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    job_queued_.notify_all();
    // The workers end with the page they are at; the jthreads join.
    workers_.clear();
}

void PageReadAhead::refill() {
    // Only the rows of files that are a page's source: an attachment is
    // never read by the walk. Taken in the walk's order (by id).
    const std::size_t room = WINDOW - jobs_.size();
    std::vector<std::shared_ptr<Job>> more;
    more.reserve(room);
    std::size_t n_rows = 0;
    try {
        auto stmt = db_.prepare(
            "SELECT files.id, files.path FROM files JOIN pages ON pages.source_file = files.id "
            "WHERE files.index_status = ? AND files.node_type = ? AND files.id > ? ORDER BY files.id LIMIT ?");
        stmt.bind_all(STATUS_NEED_UPDATE, TYPE_FILE, queued_up_to_, static_cast<std::int64_t>(room));
        while (stmt.step()) {
            auto job = std::make_shared<Job>();
            job->id = stmt.get<std::int64_t>(0);
            job->path = stmt.get<std::string>(1);
            queued_up_to_ = job->id;
            ++n_rows;
            try {
                job->file = layout_->root()->file(job->path);
                job->format = get_page_format(layout_->get_format(*job->file));
            } catch (...) {
                continue;  // the walk meets the fault itself
            }
            more.push_back(std::move(job));
        }
    } catch (const sqlite::DatabaseError&) {
        // Nothing more is read ahead; the walk meets the fault itself.
        exhausted_ = true;
        return;
    }
    // Fewer than asked for: none waits after the last one.
    exhausted_ = n_rows < room;
    if (more.empty()) return;
    {
        const std::lock_guard lock(mutex_);
        for (auto& job : more) jobs_.push_back(std::move(job));
    }
    job_queued_.notify_all();
}

std::shared_ptr<const PageIndexContent> PageReadAhead::take(const FileRow& row) {
    if (row.node_type != TYPE_FILE) return nullptr;
    std::shared_ptr<Job> job;
    {
        std::unique_lock lock(mutex_);
        // Rows the walk passed by (done meanwhile, or no longer waiting).
        while (!jobs_.empty() && jobs_.front()->id < row.id) {
            jobs_.pop_front();
            if (next_start_ > 0) --next_start_;
        }
        if (jobs_.empty() && row.id > queued_up_to_) {
            // The first row, or one past all that were queued: read ahead
            // from here.
            lock.unlock();
            queued_up_to_ = row.id - 1;
            refill();
            lock.lock();
        }
        if (!jobs_.empty() && jobs_.front()->id == row.id) {
            const bool started = next_start_ > 0;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            if (started) {
                --next_start_;
                if (job->path == row.path) job_done_.wait(lock, [&] { return job->done; });
            } else {
                job.reset();  // no worker came to it yet: the walk reads it
            }
        }
    }
    if (jobs_.size() < WINDOW / 2 && !exhausted_) refill();
    if (!job || job->path != row.path) return nullptr;
    return job->content;
}

void PageReadAhead::release(std::shared_ptr<const PageIndexContent> content) {
    const std::lock_guard lock(mutex_);
    released_.push_back(std::move(content));
}

void PageReadAhead::work() {
    std::vector<std::shared_ptr<const PageIndexContent>> released;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(mutex_);
            job_queued_.wait(lock, [&] { return stopping_ || next_start_ < jobs_.size(); });
            if (stopping_) return;
            job = jobs_[next_start_++];
            released.swap(released_);
        }
        released.clear();
        std::shared_ptr<const PageIndexContent> content;
        try {
            content = PageIndexContent::read(*job->file, *job->format);
        } catch (...) {
            // Left to the walk, which reads the file again and meets the
            // failure where it always did.
        }
        {
            const std::lock_guard lock(mutex_);
            job->content = std::move(content);
            job->done = true;
        }
        job_done_.notify_all();
    }
}

}  // namespace quenzo
