#include "support/full_disk/full_disk_files.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace quenzo::testing {

namespace {

// What a full disk refuses. Each stays for the life of the process, so
// that a write on another thread may still look at it after its disk is
// gone.
struct Refusing {
    std::vector<std::string> prefixes;
    std::atomic<int> refused{0};
};

std::atomic<Refusing*> g_refusing{nullptr};

Refusing* keep(std::vector<std::string> prefixes) {
    static std::mutex mutex;
    static std::vector<std::unique_ptr<Refusing>> kept;
    const std::lock_guard lock(mutex);
    kept.push_back(std::make_unique<Refusing>());
    kept.back()->prefixes = std::move(prefixes);
    return kept.back().get();
}

bool refuses(const Refusing& refusing, int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t length = ::readlink(link, path, sizeof path);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return false;
    for (const std::string& prefix : refusing.prefixes)
        if (static_cast<std::size_t>(length) >= prefix.size() && std::memcmp(path, prefix.data(), prefix.size()) == 0)
            return true;
    return false;
}

}  // namespace

FullDiskFiles::FullDiskFiles(std::vector<std::string> prefixes) {
    Refusing* expected = nullptr;
    if (!g_refusing.compare_exchange_strong(expected, keep(std::move(prefixes))))
        throw std::logic_error("One full disk of files at a time");
}

FullDiskFiles::~FullDiskFiles() { g_refusing.store(nullptr); }

int FullDiskFiles::refused() const {
    const Refusing* refusing = g_refusing.load();
    return refusing ? refusing->refused.load() : 0;
}

}  // namespace quenzo::testing

// The C library's write(), as the program sees it while it is linked in.
extern "C" ssize_t write(int fd, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    quenzo::testing::Refusing* refusing = quenzo::testing::g_refusing.load();
    if (refusing && size > 0 && quenzo::testing::refuses(*refusing, fd)) {
        ++refusing->refused;
        errno = ENOSPC;
        return -1;
    }
    return real(fd, data, size);
}
