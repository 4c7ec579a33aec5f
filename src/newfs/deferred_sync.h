#pragma once
// Syncs left to the end of a long run of writes. An atomic write syncs the
// file and its folder, two waits for the disk: a rename that rewrites the
// links of tens of thousands of pages spent most of its time in them.
// While a DeferredSyncs is active on a thread, the atomic writes of that
// thread put the new file in place without those syncs and leave them to
// the DeferredSyncs, which syncs each file system written to at once, on a
// worker thread, when asked and when it ends. Until then a crash may leave
// a file written in its old state (or, where the file system does not
// order a replacing rename after the data, empty), as an unsynced atomic
// write may; never a mix of old and new.
//
//   DeferredSyncs syncs;
//   for (page : pages) { DeferredSyncs::Active active(syncs); store(page); }
//   syncs.start();                      // every second or so
//   while (syncs.syncing()) yield;      // at the end, without blocking

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace quenzo {

class DeferredSyncs {
public:
    DeferredSyncs() = default;
    // Syncs what is owed and waits for it.
    ~DeferredSyncs();
    DeferredSyncs(const DeferredSyncs&) = delete;
    DeferredSyncs& operator=(const DeferredSyncs&) = delete;

    // The writes of this thread owe their syncs to `syncs` while it lives.
    class Active {
    public:
        explicit Active(DeferredSyncs& syncs);
        ~Active();
        Active(const Active&) = delete;
        Active& operator=(const Active&) = delete;

    private:
        DeferredSyncs* outer_;
    };

    // The DeferredSyncs active on this thread, or null.
    static DeferredSyncs* active();
    // An atomic write put `path` in place unsynced.
    void owe(const std::string& path);

    // Starts syncing the file systems written to so far on a worker thread,
    // unless a sync runs already or nothing is owed.
    void start();
    // True while a sync started runs.
    bool syncing() const { return running_.load(); }

private:
    void join();

    std::mutex mutex_;
    // A folder per file system written to, by device.
    std::unordered_map<unsigned long, std::string> owed_;
    std::atomic<bool> running_{false};
    std::thread worker_;
};

}  // namespace quenzo
