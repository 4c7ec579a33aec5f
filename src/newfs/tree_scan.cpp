#include "newfs/tree_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "newfs/local.h"

namespace quenzo {

namespace {

// The device and inode of a folder and of those above it, as the scan
// walked down: a folder that is one of them is not entered again.
struct Chain {
    dev_t dev;
    ino_t ino;
    std::shared_ptr<const Chain> above;

    bool holds(const struct stat& st) const {
        for (const Chain* link = this; link; link = link->above.get())
            if (link->dev == st.st_dev && link->ino == st.st_ino) return true;
        return false;
    }
};

double mtime_seconds(const struct stat& st) {
    // The same sum as the file layer's, so that stored times compare equal.
    return static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
}

// The folders above the root by path, as links_to_ancestor() asks them.
std::shared_ptr<const Chain> chain_above(const FilePath& root) {
    std::shared_ptr<const Chain> chain;
    std::vector<std::string> paths{"/"};
    for (auto above = root.parent(); above; above = above->parent()) paths.push_back(above->path());
    for (auto path = paths.begin(); path != paths.end(); ++path) {
        struct stat st {};
        if (::stat(path->c_str(), &st) == 0) chain = std::make_shared<const Chain>(Chain{st.st_dev, st.st_ino, chain});
    }
    return chain;
}

struct Dir {
    DIR* dir;
    ~Dir() { ::closedir(dir); }
};

}  // namespace

struct TreeScan::Task {
    std::string relpath;
    std::shared_ptr<const Chain> chain;  // this folder and those above it
};

const TreeScan::Entry* TreeScan::Listing::find(std::string_view name) const {
    auto found = std::lower_bound(entries.begin(), entries.end(), name,
                                  [](const Entry& entry, std::string_view key) { return entry.name < key; });
    return found != entries.end() && found->name == name ? &*found : nullptr;
}

std::optional<double> TreeScan::mtime_if_kind(const Entry& entry, bool is_folder) {
    if (entry.kind != (is_folder ? Kind::Folder : Kind::File)) return std::nullopt;
    return entry.mtime;
}

TreeScan::TreeScan(const Folder& root, unsigned threads) : root_path_(root.path()) {
    struct stat st {};
    if (!fs_isinstance<LocalFSObjectBase>(root) || ::stat(root_path_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        done_ = true;
        return;
    }
    queue_.push_back(Task{".", std::make_shared<const Chain>(Chain{st.st_dev, st.st_ino, chain_above(FilePath(root_path_))})});
    threads_.reserve(threads);
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
        // Fewer threads do the same work: the caller's own included.
    }
}

unsigned TreeScan::default_threads() {
    // Beside the caller's own; more than 8 in all gained nothing on a
    // notebook of 10,000 pages.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u) - 1;
}

TreeScan::~TreeScan() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& thread : threads_) thread.join();
}

bool TreeScan::work_for(std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (done_) return true;
        if (!queue_.empty()) {
            work_one(lock);
            if (!done_ && std::chrono::steady_clock::now() >= deadline) return false;
            continue;
        }
        // The folders left are with the threads.
        if (!changed_.wait_until(lock, deadline, [this] { return done_ || !queue_.empty(); })) return false;
    }
}

const TreeScan::Listing* TreeScan::listing(std::string_view relpath) const {
    auto found = listings_.find(std::string(relpath));
    return found == listings_.end() ? nullptr : &found->second;
}

void TreeScan::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || done_ || !queue_.empty(); });
        if (stopping_ || done_) return;
        work_one(lock);
    }
}

void TreeScan::work_one(std::unique_lock<std::mutex>& lock) {
    Task task = std::move(queue_.front());
    queue_.pop_front();
    ++busy_;
    lock.unlock();
    std::vector<Task> found;
    Listing listing;
    const bool listed = scan(task, listing, found);
    lock.lock();
    if (listed) listings_.emplace(std::move(task.relpath), std::move(listing));
    for (auto& folder : found) queue_.push_back(std::move(folder));
    --busy_;
    done_ = queue_.empty() && busy_ == 0;
    if (done_ || found.size() > 1)
        changed_.notify_all();
    else if (found.size() == 1)
        changed_.notify_one();
}

bool TreeScan::scan(const Task& task, Listing& listing, std::vector<Task>& found) {
    try {
        const std::string path = task.relpath == "." ? root_path_ : root_path_ + "/" + task.relpath;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        Dir dir{::fdopendir(fd)};
        if (!dir.dir) {
            ::close(fd);
            return false;
        }
        std::vector<std::pair<std::string, struct stat>> folders;
        for (;;) {
            errno = 0;
            const struct dirent* item = ::readdir(dir.dir);
            if (!item) {
                if (errno != 0) return false;  // not listed whole: not listed
                break;
            }
            const std::string_view name = item->d_name;
            if (name == "." || name == ".." || newfs::is_hidden_name(name)) continue;
            Entry& entry = listing.entries.emplace_back(Entry{std::string(name)});
            struct stat st {};
            if (::fstatat(fd, item->d_name, &st, 0) != 0) continue;  // Missing
            if (S_ISDIR(st.st_mode)) {
                entry.kind = Kind::Folder;
                if (!task.chain->holds(st)) folders.emplace_back(entry.name, st);
            } else {
                entry.kind = S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
            }
            entry.mtime = mtime_seconds(st);
        }
        std::sort(listing.entries.begin(), listing.entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (const auto& [name, st] : folders)
            found.push_back(Task{task.relpath == "." ? name : task.relpath + "/" + name,
                                 std::make_shared<const Chain>(Chain{st.st_dev, st.st_ino, task.chain})});
    } catch (...) {
        // Out of memory: the folder stays unlisted and is asked the usual way.
        found.clear();
        return false;
    }
    return true;
}

}  // namespace quenzo
