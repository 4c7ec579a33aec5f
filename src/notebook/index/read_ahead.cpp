#include "notebook/index/read_ahead.h"

#include <algorithm>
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

FirstLinesAhead::FirstLinesAhead(sqlite::Database& db, std::shared_ptr<const FilesLayout> layout)
    : db_(db), layout_(std::move(layout)), lines_(std::make_shared<LocalFirstLines>()), worker_([this] { work(); }) {}

FirstLinesAhead::~FirstLinesAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The worker ends with the folder it is at; the jthread joins.
    worker_ = std::jthread();
}

void FirstLinesAhead::at_folder(std::int64_t folder_id) {
    if (folder_id == walk_at_) return;
    walk_at_ = folder_id;
    while (!ahead_.empty() && ahead_.front() <= folder_id) ahead_.pop_front();
    {
        // Folders the walk reached or passed are of no use any more.
        const std::lock_guard lock(mutex_);
        while (!folders_.empty() && folders_.front().first <= folder_id) folders_.pop_front();
    }
    queued_up_to_ = std::max(queued_up_to_, folder_id);
    if (ahead_.size() < WINDOW / 2) refill();
    // The walk took lines: a worker that waited for room goes on.
    wake_.notify_all();
}

void FirstLinesAhead::refill() {
    // The walk takes the folders that wait by id, and each scan adds the
    // rows of the folders below it, so the rows after the walk's are the
    // next it takes. Only folders never scanned (no time yet): all their
    // files are new to the walk, which asks for each first line; of a
    // folder scanned before it asks only for the files added since.
    std::vector<std::pair<std::int64_t, std::string>> more;
    try {
        auto stmt = db_.prepare(
            "SELECT id, path FROM files WHERE index_status = ? AND node_type = ? AND id > ? AND mtime IS NULL "
            "ORDER BY id LIMIT ?");
        stmt.bind_all(STATUS_NEED_UPDATE, TYPE_FOLDER, queued_up_to_, static_cast<std::int64_t>(WINDOW - ahead_.size()));
        while (stmt.step()) {
            more.emplace_back(stmt.get<std::int64_t>(0), stmt.get<std::string>(1));
            queued_up_to_ = more.back().first;
            ahead_.push_back(queued_up_to_);
        }
    } catch (const sqlite::DatabaseError&) {
        return;  // nothing more is read ahead; the walk meets the fault itself
    }
    if (more.empty()) return;
    const std::lock_guard lock(mutex_);
    for (auto& folder : more) folders_.push_back(std::move(folder));
}

void FirstLinesAhead::work() {
    const LocalFirstLines::Use sharing(lines_);
    const std::string root = layout_->root()->path();
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] {
                return stopping_ || (!folders_.empty() && lines_->size() < LINES_AHEAD);
            });
            if (stopping_) return;
            path = std::move(folders_.front().second);
            folders_.pop_front();
        }
        // A folder of more files than that gets its first ones read ahead.
        std::size_t room = LINES_AHEAD;
        share_first_lines(path == "." ? root : root + std::string(SEP) + path, [&](std::string_view name) {
            if (room == 0 || !layout_->tests_first_line(name)) return false;
            --room;
            return true;
        });
    }
}

}  // namespace quenzo
