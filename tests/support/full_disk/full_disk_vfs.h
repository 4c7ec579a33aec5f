#pragma once
// A disk that fills up, for tests: an SQLite file system over the
// engine's own that fails every write to the files below one folder with
// SQLITE_FULL, as the engine fails on a disk without free space, while it
// is "full". Reading goes on. What the program does then (the index that
// cannot be written) is seen without a small file system of its own, which
// would need mounts.
//
//   FullDiskVfs disk(notebook_cache_folder);   // the default from now on
//   disk.set_full(true);  ...  disk.set_full(false);
//
// Connections opened before it was made keep the file system they had.
// One at a time; the process's default file system again when it dies.

#include <atomic>
#include <string>
#include <utility>

namespace quenzo::testing {

class FullDiskVfs {
public:
    // Full from the start when `full`.
    explicit FullDiskVfs(std::string folder, bool full = false);
    ~FullDiskVfs();
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    void set_full(bool full) { full_ = full; }
    // Full only while a file is at `path`: another process (a shell test
    // beside the program) gives the disk room again by removing it.
    void set_full_while(std::string path) { full_while_ = std::move(path); }
    bool full() const;
    // Writes refused so far.
    int refused() const { return refused_; }
    // Whether the file lies below the folder.
    bool refuses(const std::string& path) const;

private:
    friend struct FullDiskFile;

    std::string folder_;
    std::atomic<bool> full_;
    std::string full_while_;
    std::atomic<int> refused_{0};
};

}  // namespace quenzo::testing
