#pragma once
// What a local folder tree holds, taken folder by folder on several threads
// at once: every visible name of every folder, with the kind and the
// modification time of what the name leads to (symbolic links followed).
// A check of a whole notebook asks this of every file and folder; the
// answers come from the system one folder at a time, and the folders can
// be asked in parallel while the caller does other work.
//
// The scan starts in the constructor and runs on threads of its own, which
// touch nothing but the disk, and on the caller's thread while it waits.
// Each folder is opened once, through its parent where it can be, and each
// name costs one status call. Folders that lead back to a folder above
// them (by device and inode, as symbolic-link loops do) are not entered,
// nor are hidden ones; a folder that cannot be listed has no listing. The
// caller asks such folders the usual way: the scan is a snapshot to save
// system calls, not a second definition of what a folder holds.

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "newfs/base.h"

namespace quenzo {

class TreeScan {
public:
    enum class Kind : std::uint8_t { Folder, File, Missing };
    struct Entry {
        std::string name;
        Kind kind = Kind::Missing;  // Missing: gone, or a dangling link
        double mtime = 0;           // as mtime() gives it; 0 when Missing
    };
    // The visible names of one folder, as list_names() gives them (hidden
    // names, names that are not UTF-8 and special files left out), in the
    // same order.
    struct Listing {
        std::vector<Entry> entries;
        // The entry of that name, or null.
        const Entry* find(std::string_view name) const;
    };

    // A scan of `root` and every folder below it, on `threads` threads of
    // its own and on the caller's thread in work_for(). Only local folders
    // are scanned: of others nothing is listed.
    explicit TreeScan(const Folder& root, unsigned threads = default_threads());
    // Stops the threads, without waiting for the scan to end.
    ~TreeScan();
    TreeScan(const TreeScan&) = delete;
    TreeScan& operator=(const TreeScan&) = delete;

    // Lists folders on the calling thread too, or waits for the threads,
    // until the scan ends (true) or the time is spent (false). On a busy
    // machine the caller so never waits for threads that wait for a
    // processor, and without threads it does the whole scan itself.
    bool work_for(std::chrono::milliseconds budget);
    // After the scan ended: the listing of a folder by its path relative
    // to the root ("." for the root itself, parts joined by "/"), or null
    // when the scan did not list it.
    const Listing* listing(std::string_view relpath) const;
    // The number of folders listed.
    std::size_t size() const { return listings_.size(); }

    // The mtime_if_exists answer for an entry: its time when it is there
    // as the kind asked for.
    static std::optional<double> mtime_if_kind(const Entry& entry, bool is_folder);
    // One per processor the process may use, besides the caller's thread;
    // at most 7.
    static unsigned default_threads();

private:
    struct Task;
    void run();
    // Takes the first queued folder and lists it, with the lock let go
    // meanwhile.
    void work_one(std::unique_lock<std::mutex>& lock);
    // Lists one folder; the folders to enter below it go to `found`.
    // False when it cannot be listed.
    bool scan(Task& task, Listing& listing, std::vector<Task>& found);
    // One name of the open folder `fd`; a folder to enter goes to `below`.
    void add_entry(int fd, const struct dirent64& item, const Task& task, Listing& listing,
                   std::vector<std::pair<Task, struct stat>>& below);

    std::string root_path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<int> opened_ahead_{0};  // folders open in the queue; outlives it
    std::deque<Task> queue_;
    std::size_t busy_ = 0;  // tasks taken and not finished
    bool stopping_ = false;
    bool done_ = false;
    std::unordered_map<std::string, Listing> listings_;
    std::vector<std::thread> threads_;
};

}  // namespace quenzo
