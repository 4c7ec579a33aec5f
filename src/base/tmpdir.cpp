#include "base/tmpdir.h"

#include <fcntl.h>
#include <glib.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/glib_ptr.h"

namespace quenzo {

namespace {

// The path for removal, kept in plain memory that a signal handler may read:
// set once before `g_created` turns true.
char g_path[PATH_MAX];
std::atomic<bool> g_created{false};

constexpr int kMaxDepth = 64;

// The entry layout of the getdents64 system call.
struct DirEntry64 {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Empties the open folder `fd`. Only system calls that are safe in a signal
// handler: no allocation, no stdio, no locks.
bool remove_children(int fd, int depth) {
    if (depth > kMaxDepth) return false;
    bool ok = true;
    alignas(8) char buffer[2048];
    for (;;) {
        long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) return ok && n == 0;
        for (long pos = 0; pos < n;) {
            auto* entry = reinterpret_cast<DirEntry64*>(buffer + pos);
            pos += entry->reclen;
            const char* name = entry->name;
            if (is_dot_or_dotdot(name)) continue;
            if (::unlinkat(fd, name, 0) == 0 || errno == ENOENT) continue;
            if (errno != EISDIR && errno != EPERM) {
                ok = false;
                continue;
            }
            int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ok = false;
                continue;
            }
            ok = remove_children(child, depth + 1) && ok;
            ::close(child);
            if (::unlinkat(fd, name, AT_REMOVEDIR) != 0) ok = false;
        }
    }
}

void remove_at_exit() { remove_process_tmpdir(); }

std::string make_process_tmpdir() {
    GError* raw = nullptr;
    // g_dir_make_tmp creates the folder with mode 0700 in g_get_tmp_dir().
    std::string path = take_gchar(g_dir_make_tmp("quenzo-XXXXXX", &raw));
    GErrorPtr error(raw);
    if (error) throw Error("Could not create temporary folder", error->message);
    if (path.size() < sizeof g_path) {
        std::memcpy(g_path, path.c_str(), path.size() + 1);
        g_created = true;
        std::atexit(remove_at_exit);
    }
    return path;
}

}  // namespace

const std::string& process_tmpdir() {
    // A failed creation throws out of the initialiser, so the next call tries again.
    static const std::string path = make_process_tmpdir();
    return path;
}

bool remove_tree_signal_safe(const char* path) noexcept {
    int saved_errno = errno;
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0;
    if (ok) {
        ok = remove_children(fd, 0);
        ::close(fd);
        ok = ::rmdir(path) == 0 && ok;
    }
    errno = saved_errno;
    return ok;
}

void remove_process_tmpdir() noexcept {
    if (!g_created.exchange(false)) return;
    remove_tree_signal_safe(g_path);
}

}  // namespace quenzo
