#pragma once
// A page search that runs beside the main loop: on a thread of its own,
// which reads the index through a read-only connection of its own
// (notebook/index/reader.h), the way the command line runs a search, with
// nothing on the main thread but the hand-over. The results wait in a
// queue that the main thread empties when it likes (take(), e.g. from a
// timer), so a window fills its list in a few batches. cancel() stops the
// search at its next progress call, a few pages later.
//
// An index that another thread cannot open (one kept in memory) leaves the
// search on the main thread: take() then runs it for a while each time.
//
//   BackgroundPageSearch run(page_search, query);   // the search's callback calls run.check_cancelled()
//   ... on a timer: for (auto& found : run.take()) list(found); if (run.done()) ...
//
// Main thread only (the caller's side). The PageSearch must outlive the
// run; its user-interface callback is called on the search's thread.

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "notebook/index/sqlite.h"
#include "search/pagesearch.h"

namespace quenzo {

class BackgroundPageSearch {
public:
    struct Found {
        std::string name;
        int score = 0;
    };

    // Starts at once. A repeat of a page lifts the score of its first
    // result after that was handed over; the score changes come with the
    // last take() (as Found of names already given).
    BackgroundPageSearch(PageSearch& search, SearchQuery query);
    // Cancels and waits for the thread, which stops within a few pages.
    ~BackgroundPageSearch();
    BackgroundPageSearch(const BackgroundPageSearch&) = delete;
    BackgroundPageSearch& operator=(const BackgroundPageSearch&) = delete;

    // Also stops a query of the index that runs on the search's thread.
    void cancel();
    bool cancelled() const { return cancelled_; }
    // For the search's user-interface callback: throws
    // SearchCancelledException once cancel() was called.
    void check_cancelled() const;

    // What was found since the last call. Without a thread, runs the
    // search on for about `budget_ms` first.
    std::vector<Found> take(int budget_ms = 20);
    // True once the search has ended and take() gave its last results.
    bool done() const { return done_; }
    // Why the search failed, once done; null when it did not.
    std::exception_ptr failure() const;

private:
    void run();
    // Takes results from the stream into the queue until it ends or `more`
    // says stop.
    template <class More>
    bool pull(More&& more);
    std::vector<Found> final_scores() const;

    PageSearch& search_;
    SearchQuery query_;
    std::atomic<bool> cancelled_ = false;
    mutable std::mutex mutex_;
    std::vector<Found> found_;
    bool ended_ = false;  // guarded by mutex_
    bool done_ = false;
    std::exception_ptr failure_;  // guarded by mutex_
    // The results handed over, with their score then: the search's thread
    // reads them back at the end.
    std::vector<std::pair<PageSearchResultPtr, int>> given_;
    std::optional<PageSearchStream> stream_;
    // The search thread's connection while it reads, for cancel().
    std::mutex reading_mutex_;
    sqlite::Database* reading_ = nullptr;
    std::thread thread_;
};

}  // namespace quenzo
