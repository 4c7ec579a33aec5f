/*
 * Keeps rendered output for as long as what it was made from stays the same. RenderCache holds
 * many bodies by key, in a list ordered by last use, and checks age, counters and file stamps at
 * each lookup. KeptRender holds one body for one stamp and lets callers that ask during its making
 * wait for the same result. Each has a mutex, released before files are looked at or waiters are
 * called.
 */
#include "www/render_cache.h"

#include <sys/stat.h>

#include "newfs/local.h"

namespace quenzo::www {

FileStamp stamp_file(const FilePath& path) {
    // What the page was rendered from, when it was read through a memo.
    const std::optional<struct stat> status = local_status(path.path());
    // A missing file gets the default stamp, so one that is still missing at lookup counts as
    // unchanged.
    if (!status) return {};
    const struct stat& info = *status;
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::int64_t>(info.st_size);
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
    stamp.mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.ctime_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

// The stamp is taken at this call, so add a file before reading it: a change during the read then
// shows as a different stamp.
void RenderSources::add_file(const FilePath& path) { files.emplace_back(path, stamp_file(path)); }

RenderCache::RenderCache(std::size_t max_bytes, std::chrono::milliseconds max_age)
    : max_bytes_(max_bytes), max_age_(max_age) {}

std::optional<std::string> RenderCache::find(const std::string& key, std::int64_t index_changes,
                                             std::uint64_t settings_generation) {
    std::vector<std::pair<FilePath, FileStamp>> files;
    std::string body;
    Clock::time_point made;
    {
        std::lock_guard lock(mutex_);
        auto found = by_key_.find(key);
        if (found == by_key_.end()) return std::nullopt;
        auto entry = found->second;
        // Age counts from the store, not from the last hit, so a page in steady demand still
        // expires.
        if (Clock::now() - entry->made >= max_age_ || entry->sources.index_changes != index_changes ||
            entry->sources.settings_generation != settings_generation) {
            erase(entry);
            return std::nullopt;
        }
        // Moves the entry to the front as most recently used; splicing keeps the iterators in
        // by_key_ valid.
        entries_.splice(entries_.begin(), entries_, entry);
        files = entry->sources.files;
        body = entry->body;
        made = entry->made;
    }
    // The files are looked at unlocked: other threads find their pages
    // meanwhile.
    for (const auto& [path, stamp] : files) {
        if (stamp_file(path) == stamp) continue;
        std::lock_guard lock(mutex_);
        // Another thread may have stored a newer body while the lock was open; the time it was
        // made tells whether this is still the entry that was checked.
        if (auto found = by_key_.find(key); found != by_key_.end() && found->second->made == made) erase(found->second);
        return std::nullopt;
    }
    return body;
}

void RenderCache::store(const std::string& key, RenderSources sources, std::string body) {
    std::lock_guard lock(mutex_);
    // Goes before the size test, so a body too large to keep still removes the outdated one.
    if (auto found = by_key_.find(key); found != by_key_.end()) erase(found->second);
    // With max_bytes_ at 1000, a body of 250 bytes is kept and one of 251 is not.
    if (body.size() > max_bytes_ / 4) return;
    // Only bodies count towards the limit, not keys or file lists.
    bytes_ += body.size();
    entries_.push_front(Entry{key, std::move(sources), std::move(body), Clock::now()});
    by_key_[key] = entries_.begin();
    while (bytes_ > max_bytes_ && !entries_.empty()) erase(std::prev(entries_.end()));
}

void RenderCache::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    by_key_.clear();
    bytes_ = 0;
}

std::size_t RenderCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

KeptRender::Body KeptRender::find(const Stamp& stamp) const {
    std::lock_guard lock(mutex_);
    return kept_ && kept_stamp_ == stamp ? kept_ : nullptr;
}

// True tells the caller to make the body and then call done() with the same stamp, on failure too,
// or the waiters are never answered.
bool KeptRender::wait(const Stamp& stamp, Waiter waiter) {
    Body body;
    {
        std::lock_guard lock(mutex_);
        if (kept_ && kept_stamp_ == stamp) {
            body = kept_;
        } else {
            for (Making& making : making_) {
                if (making.stamp != stamp) continue;
                making.waiters.push_back(std::move(waiter));
                return false;
            }
            making_.push_back(Making{stamp, {}});
            making_.back().waiters.push_back(std::move(waiter));
            return true;
        }
    }
    waiter(body, nullptr);
    return false;
}

void KeptRender::done(const Stamp& stamp, Body body, const std::exception_ptr& failure) {
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(mutex_);
        // A failure comes without a body and leaves the kept one in place.
        if (body) {
            kept_stamp_ = stamp;
            kept_ = body;
        }
        for (auto making = making_.begin(); making != making_.end(); ++making) {
            if (making->stamp != stamp) continue;
            waiters = std::move(making->waiters);
            // Removed before the waiters run, so after a failure the next wait() starts a new
            // making.
            making_.erase(making);
            break;
        }
    }
    for (const Waiter& waiter : waiters) waiter(body, failure);
}

// Callers hold mutex_. The list node goes last, because its body and key are read first.
void RenderCache::erase(std::list<Entry>::iterator entry) {
    bytes_ -= entry->body.size();
    by_key_.erase(entry->key);
    entries_.erase(entry);
}

}  // namespace quenzo::www
