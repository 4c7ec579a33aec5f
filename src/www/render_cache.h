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
#include <list>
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

}  // namespace quenzo::www
