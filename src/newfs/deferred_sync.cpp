/*
 * Gathers one folder for each file system that unsynced writes touched and has a worker thread
 * call syncfs on them. owe() fills the map under the mutex; start() moves it into a list of the
 * worker's own, so writes can go on owing during a sync.
 */
#include "newfs/deferred_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace quenzo {

namespace {

thread_local DeferredSyncs* active_syncs = nullptr;

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

DeferredSyncs::Active::Active(DeferredSyncs& syncs) : outer_(active_syncs) { active_syncs = &syncs; }

DeferredSyncs::Active::~Active() { active_syncs = outer_; }

DeferredSyncs* DeferredSyncs::active() { return active_syncs; }

DeferredSyncs::~DeferredSyncs() {
    // start() does nothing while a sync runs, so that one must end before the remaining debts can
    // be synced.
    join();
    start();
    join();
}

void DeferredSyncs::owe(const std::string& path) {
    const std::string folder = folder_of(path);
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return;
    std::lock_guard lock(mutex_);
    // The first folder seen on a device stands for its whole file system; later ones are dropped.
    owed_.try_emplace(static_cast<unsigned long>(status.st_dev), folder);
}

void DeferredSyncs::start() {
    if (running_.load()) return;
    // A finished worker stays joinable, and assigning to a joinable std::thread ends the program.
    join();
    std::vector<std::string> folders;
    {
        std::lock_guard lock(mutex_);
        for (auto& [device, folder] : owed_) folders.push_back(std::move(folder));
        owed_.clear();
    }
    if (folders.empty()) return;
    // Set before the thread exists; set after, it could overwrite the worker's false and leave
    // syncing() true.
    running_ = true;
    worker_ = std::thread([this, folders = std::move(folders)] {
        // One sync of the whole file system puts every file written and
        // every rename on the disk together.
        for (const std::string& folder : folders) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) continue;
            ::syncfs(fd);
            ::close(fd);
        }
        running_ = false;
    });
}

void DeferredSyncs::join() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace quenzo
