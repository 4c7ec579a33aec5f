/*
 * Runs a page search and queues its results for the caller. With a worker thread, run() pulls the
 * whole stream and take() only empties the queue; without one, take() itself pulls for a time
 * budget. A search that completes ends by queueing the scores that changed after hand-over. mutex_
 * guards the queue and the end state, reading_mutex_ the pointer through which cancel() interrupts
 * the worker's connection.
 */
#include "search/background.h"

#include <chrono>
#include <utility>

#include "notebook/index/index.h"
#include "notebook/index/reader.h"
#include "notebook/notebook.h"

namespace quenzo {

BackgroundPageSearch::BackgroundPageSearch(PageSearch& search, SearchQuery query)
    : search_(search), query_(std::move(query)) {
    const Index& index = *search_.notebook()->index();
    // thread_ then stays unjoinable, which is how take() knows to search by itself.
    if (!worker_readable(index)) return;
    // The thread reads what the main thread has committed.
    if (index.db().in_transaction()) index.db().commit();
    thread_ = std::thread([this] { run(); });
}

BackgroundPageSearch::~BackgroundPageSearch() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

void BackgroundPageSearch::cancel() {
    // Set before the lock: run() publishes reading_ first and reads this flag afterwards, so a
    // cancel at that moment is noticed by one side or the other.
    cancelled_ = true;
    std::lock_guard lock(reading_mutex_);
    if (reading_) reading_->interrupt();
}

void BackgroundPageSearch::check_cancelled() const {
    if (cancelled_) throw SearchCancelledException();
}

template <class More>
bool BackgroundPageSearch::pull(More&& more) {
    if (!stream_) stream_ = search_.search_pages(query_);
    while (more()) {
        auto result = stream_->next();
        if (!result) return true;
        const int score = (*result)->search_score;
        // Locked only after next() has returned, so take() need not wait for the page being
        // searched.
        std::lock_guard lock(mutex_);
        found_.push_back({(*result)->path().name(), score});
        given_.emplace_back(std::move(*result), score);
    }
    return false;
}

std::vector<BackgroundPageSearch::Found> BackgroundPageSearch::final_scores() const {
    std::vector<Found> changed;
    // A page queued with score 3 and lifted to 5 by a later repeat comes again under the same name
    // with 5.
    for (const auto& [result, score] : given_)
        if (result->search_score != score) changed.push_back({result->path().name(), result->search_score});
    return changed;
}

void BackgroundPageSearch::run() {
    std::exception_ptr failure;
    std::vector<Found> changed;
    try {
        IndexReader reader(*search_.notebook()->index());
        IndexReaderBinding binding(*search_.notebook()->index(), reader);
        {
            std::lock_guard lock(reading_mutex_);
            reading_ = &reader.db();
        }
        // Cancelled before the connection was known: interrupted now.
        if (cancelled_) reader.db().interrupt();
        try {
            pull([] { return true; });
        } catch (...) {
            // The stream must go before unwinding destroys the binding and the reader, and
            // reading_ must be cleared before cancel() could reach a closed connection.
            stream_.reset();
            std::lock_guard lock(reading_mutex_);
            reading_ = nullptr;
            throw;
        }
        // The stream and what it holds go on this thread, with the reader.
        stream_.reset();
        {
            std::lock_guard lock(reading_mutex_);
            reading_ = nullptr;
        }
        changed = final_scores();
    } catch (...) {
        stream_.reset();
        // A query stopped by cancel() is no failure.
        if (!cancelled_) failure = std::current_exception();
    }
    // Last scores, failure and end are published under one lock, so take() cannot see the end
    // without them.
    std::lock_guard lock(mutex_);
    found_.insert(found_.end(), changed.begin(), changed.end());
    failure_ = failure;
    ended_ = true;
}

std::vector<BackgroundPageSearch::Found> BackgroundPageSearch::take(int budget_ms) {
    if (done_) return {};
    if (!thread_.joinable()) {
        // On the main thread: a while of the search per call.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(budget_ms);
        bool ended = false;
        try {
            // The clock is read before each result, so one slow page can overrun the budget.
            ended = pull([&] { return std::chrono::steady_clock::now() < end; });
            if (ended) {
                stream_.reset();
                const std::vector<Found> changed = final_scores();
                found_.insert(found_.end(), changed.begin(), changed.end());
            }
        } catch (...) {
            stream_.reset();
            failure_ = std::current_exception();
            ended = true;
        }
        ended_ = ended;
    }
    std::lock_guard lock(mutex_);
    std::vector<Found> taken = std::exchange(found_, {});
    // Read under the lock that emptied the queue, so done() turns true only when nothing is left
    // to take.
    done_ = ended_;
    return taken;
}

std::exception_ptr BackgroundPageSearch::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

}  // namespace quenzo
