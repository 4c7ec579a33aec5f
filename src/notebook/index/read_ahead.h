#pragma once
// Page files read and parsed on worker threads ahead of the update walk,
// for an update that runs to its end with no window to show it: the thread
// that owns the index connection then only writes the rows, while the
// workers make the content of the next pages (PageIndexContent). The walk
// takes the files in the order of their rows, so that is the order they
// are read in; a bounded window of them is ahead at any time, which keeps
// memory flat however many pages the notebook has.
//
// The workers touch neither the database nor any signal. What they could
// not read or parse they leave out, and the walk reads that file itself,
// meeting the failure as it would without them.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "notebook/index/files.h"
#include "notebook/index/page_content.h"
#include "newfs/local.h"
#include "notebook/layout.h"

namespace quenzo {

namespace sqlite {
class Database;
}

class PageReadAhead {
public:
    // Reads nothing until the first take().
    PageReadAhead(sqlite::Database& db, std::shared_ptr<const FilesLayout> layout, unsigned workers);
    ~PageReadAhead();
    PageReadAhead(const PageReadAhead&) = delete;
    PageReadAhead& operator=(const PageReadAhead&) = delete;

    // Owner thread of `db`: the content of the page file of a row that
    // waits for update, read ahead (waiting for it when a worker is still
    // at it); then the rows after it that wait too are queued for the
    // workers. Null when it was not read ahead or could not be read. The
    // caller checks the content's time against the row's.
    std::shared_ptr<const PageIndexContent> take(const FileRow& row);
    // Content taken and written: a worker frees it, on the thread that
    // made it, while the walk goes on.
    void release(std::shared_ptr<const PageIndexContent> content);

    // How many rows a worker may be ahead of the walk at most.
    static constexpr std::size_t WINDOW = 256;

private:
    struct Job;
    // Queues the waiting page file rows after the last one queued.
    void refill();
    void work();

    sqlite::Database& db_;
    std::shared_ptr<const FilesLayout> layout_;
    std::mutex mutex_;
    std::condition_variable job_queued_;
    std::condition_variable job_done_;
    // In row order; the walk takes from the front, the workers start the
    // one at `next_start_`.
    std::deque<std::shared_ptr<Job>> jobs_;
    std::size_t next_start_ = 0;
    std::vector<std::shared_ptr<const PageIndexContent>> released_;
    bool stopping_ = false;
    // Owner thread only.
    std::int64_t queued_up_to_ = 0;
    bool exhausted_ = false;
    std::vector<std::jthread> workers_;
};

// First lines of the files in the folders that wait for the update walk,
// read on a worker ahead of it, for the same unattended update: the walk
// scans the folders before any file and tells page files from attachments
// by their first line, while the page workers have nothing to read yet.
// The walk's thread takes a line while the file is as it was when the
// line was read (LocalFirstLines), and reads the file itself otherwise.
class FirstLinesAhead {
public:
    FirstLinesAhead(sqlite::Database& db, std::shared_ptr<const FilesLayout> layout);
    ~FirstLinesAhead();
    FirstLinesAhead(const FirstLinesAhead&) = delete;
    FirstLinesAhead& operator=(const FirstLinesAhead&) = delete;

    // Owner thread of `db`: the walk scans the folder of this row; the
    // rows of the folders that wait after it are queued for the worker.
    void at_folder(std::int64_t folder_id);
    // What the walk's thread shares (LocalFirstLines::Use) while it scans.
    const std::shared_ptr<LocalFirstLines>& lines() const { return lines_; }

    // How many folders the worker may be ahead of the walk at most.
    static constexpr std::size_t WINDOW = 32;
    // How many lines it may hold that the walk has not taken: it waits
    // beyond, so that a line is not dropped before the walk comes to it.
    static constexpr std::size_t LINES_AHEAD = LocalFirstLines::LIMIT / 2;

private:
    void refill();
    void work();

    sqlite::Database& db_;
    std::shared_ptr<const FilesLayout> layout_;
    std::shared_ptr<LocalFirstLines> lines_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Rows (id, path) in the walk's order; the worker takes the front.
    std::deque<std::pair<std::int64_t, std::string>> folders_;
    bool stopping_ = false;
    // Owner thread only: the folder the walk is at, and the ids of those
    // queued after it that it has not come to.
    std::int64_t walk_at_ = 0;
    std::deque<std::int64_t> ahead_;
    std::int64_t queued_up_to_ = 0;
    std::jthread worker_;  // last: it starts with everything else in place
};

}  // namespace quenzo
