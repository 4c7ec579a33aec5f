#include "newfs/tree_scan.h"

#include "newfs/status.h"

#include <dirent.h>
#include <glib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/processors.h"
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

struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
};

// Folders opened ahead, through their parent, wait in the queue at most
// this many at a time; the others are opened by path when their turn comes.
constexpr int MAX_OPENED_AHEAD = 128;

}  // namespace

// A folder to list: opened ahead through its parent, which spares the
// look-up of its whole path, or to be opened by path.
struct TreeScan::Task {
    std::string relpath;
    std::shared_ptr<const Chain> chain;  // this folder and those above it
    int fd = -1;
    std::atomic<int>* opened = nullptr;  // the count of folders opened ahead

    Task() = default;
    Task(std::string relpath, std::shared_ptr<const Chain> chain, int fd = -1, std::atomic<int>* opened = nullptr)
        : relpath(std::move(relpath)), chain(std::move(chain)), fd(fd), opened(opened) {}
    Task(Task&& other) noexcept
        : relpath(std::move(other.relpath)), chain(std::move(other.chain)), fd(std::exchange(other.fd, -1)),
          opened(other.opened) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            let_go();
            relpath = std::move(other.relpath);
            chain = std::move(other.chain);
            fd = std::exchange(other.fd, -1);
            opened = other.opened;
        }
        return *this;
    }
    ~Task() { let_go(); }

    // The open folder, now the caller's to close.
    int take_fd() {
        if (fd >= 0 && opened) opened->fetch_sub(1, std::memory_order_relaxed);
        return std::exchange(fd, -1);
    }

private:
    void let_go() {
        if (fd >= 0) ::close(take_fd());
    }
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
    const unsigned processors = usable_processors();
    // Beside the caller's own, 8 in all at most: the machine has other
    // work, and the folders of a notebook are few.
    return std::clamp(processors, 1u, 8u) - 1;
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

bool TreeScan::scan(Task& task, Listing& listing, std::vector<Task>& found) {
    try {
        int fd = task.take_fd();
        if (fd < 0) {
            const std::string path = task.relpath == "." ? root_path_ : root_path_ + "/" + task.relpath;
            fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd < 0) return false;
        const Fd folder{fd};
        std::vector<std::pair<Task, struct stat>> below;  // by name; made whole at the end
        // The listing read straight from the system, a large block at a
        // time, without the stream that readdir() keeps.
        alignas(struct dirent64) char block[32768];
        for (;;) {
            const ssize_t size = ::getdents64(fd, block, sizeof block);
            if (size < 0 && errno == EINTR) continue;
            if (size < 0) return false;  // not listed whole: not listed
            if (size == 0) break;
            for (ssize_t at = 0; at < size;) {
                const auto& item = *reinterpret_cast<const struct dirent64*>(block + at);
                at += item.d_reclen;
                const std::string_view name = item.d_name;
                if (name == "." || name == ".." || newfs::is_hidden_name(name)) continue;
                // Left out as list_names() leaves it out (which says so).
                if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) continue;
                add_entry(fd, item, task, listing, below);
            }
        }
        std::sort(listing.entries.begin(), listing.entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
        for (auto& [folder_below, st] : below) {
            if (task.relpath != ".") folder_below.relpath = task.relpath + "/" + folder_below.relpath;
            folder_below.chain = std::make_shared<const Chain>(Chain{st.st_dev, st.st_ino, task.chain});
            found.push_back(std::move(folder_below));
        }
    } catch (...) {
        // Out of memory: the folder stays unlisted and is asked the usual way.
        found.clear();
        return false;
    }
    return true;
}

void TreeScan::add_entry(int fd, const struct dirent64& item, const Task& task, Listing& listing,
                         std::vector<std::pair<Task, struct stat>>& below) {
    Entry& entry = listing.entries.emplace_back(Entry{item.d_name});
    struct stat st {};
    // A folder (or a link that may lead to one) is opened here, through
    // this one, and its status read through the new handle: its name is
    // looked up once for both, and its path never.
    Task opened;
    if (item.d_type == DT_DIR || item.d_type == DT_LNK || item.d_type == DT_UNKNOWN) {
        if (opened_ahead_.fetch_add(1, std::memory_order_relaxed) < MAX_OPENED_AHEAD) {
            const int child = ::openat(fd, item.d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (child >= 0) opened = Task({}, nullptr, child, &opened_ahead_);
        }
        if (opened.fd < 0) opened_ahead_.fetch_sub(1, std::memory_order_relaxed);
    }
    if (!(opened.fd >= 0 && ::fstat(opened.fd, &st) == 0) && ::fstatat(fd, item.d_name, &st, 0) != 0)
        return;  // Missing
    entry.mtime = mtime_of_status(st);
    if (S_ISDIR(st.st_mode)) {
        entry.kind = Kind::Folder;
        if (!task.chain->holds(st)) {
            opened.relpath = entry.name;
            below.emplace_back(std::move(opened), st);
        }
    } else if (S_ISREG(st.st_mode)) {
        entry.kind = Kind::File;
    } else {
        // A named pipe or a device: left out, as list_names() leaves it out.
        listing.entries.pop_back();
    }
}

}  // namespace quenzo
