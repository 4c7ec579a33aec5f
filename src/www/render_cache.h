#pragma once
// Rendered pages of the web server, kept for a moment so that a page asked
// for again and again is not rendered again and again. An entry is used
// only while everything it was made from is as it was: the index (no row
// changed since), the notebook's settings, the page file and the page's
// attachments folder. What cannot be checked cheaply (a template that
// shows the current time, an attachment rewritten in place) is covered by
// the short lifetime of every entry.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "newfs/filepath.h"

namespace quenzo::www {

// A file or folder as stat(2) sees it; equal stamps mean unchanged.
struct FileStamp {
    bool exists = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stamp_file(const FilePath& path);

// What one rendered page was made from; take it before rendering, so
// that a change made while rendering makes the entry stale.
struct RenderSources {
    std::int64_t index_changes = 0;
    std::uint64_t settings_generation = 0;
    std::vector<std::pair<FilePath, FileStamp>> files;

    // Adds the file with its stamp of this moment.
    void add_file(const FilePath& path);
};

// May be used from several threads at once.
class RenderCache {
public:
    explicit RenderCache(std::size_t max_bytes = 8 * 1024 * 1024,
                         std::chrono::milliseconds max_age = std::chrono::seconds(1));

    // The body stored under the key when it is young enough and its
    // sources are unchanged.
    std::optional<std::string> find(const std::string& key, std::int64_t index_changes,
                                    std::uint64_t settings_generation);
    // Keeps the body, dropping the least recently used entries beyond the
    // size limit. Bodies larger than a quarter of the limit are not kept.
    void store(const std::string& key, RenderSources sources, std::string body);
    void clear();

    std::size_t size() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        std::string key;
        RenderSources sources;
        std::string body;
        Clock::time_point made;
    };
    // With the lock held.
    void erase(std::list<Entry>::iterator entry);

    mutable std::mutex mutex_;
    std::size_t max_bytes_;
    std::chrono::milliseconds max_age_;
    std::size_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> by_key_;
};

// A page too large for the cache and slow to make, the index of a whole
// notebook (8 MB, and seconds to make, at 100,000 pages): made once for
// each state of the index and the settings, then shared by every answer
// without a copy until either changes. Requests that come while it is
// being made wait for that making instead of starting one of their own.
// May be used from several threads at once.
class KeptRender {
public:
    using Body = std::shared_ptr<const std::string>;
    // Told the body once it is made, or the failure of its making; called
    // and freed on the thread that ends the making (a worker), so it
    // should hold no more than where to send them (ContextCalls).
    using Waiter = std::function<void(const Body&, const std::exception_ptr&)>;

    struct Stamp {
        std::int64_t index_changes = 0;
        std::uint64_t settings_generation = 0;
        // The index's file: another program's commits move no counter of
        // this process.
        FileStamp index_file;
        bool operator==(const Stamp&) const = default;
    };

    // The body made for `stamp`; null when there is none yet.
    Body find(const Stamp& stamp) const;
    // Tells `waiter` of the body for `stamp`: at once when it is there,
    // else when done() comes for it. True when no making for `stamp` goes
    // on: the caller makes it now and calls done().
    bool wait(const Stamp& stamp, Waiter waiter);
    // Ends the making for `stamp`: keeps the body in place of any other
    // (nothing on failure) and tells the waiters, on this thread.
    void done(const Stamp& stamp, Body body, const std::exception_ptr& failure = nullptr);

private:
    struct Making {
        Stamp stamp;
        std::vector<Waiter> waiters;
    };

    mutable std::mutex mutex_;
    Stamp kept_stamp_;
    Body kept_;
    std::list<Making> making_;
};

}  // namespace quenzo::www
