#pragma once
// Whether a thread of this process is blocked in a wait: for a test in
// which one thread must be inside a blocking call (a join, a lock, a
// condition) before another thread lets that call return. A fixed pause
// before letting it return would be too short on a busy machine. Reads
// /proc, so Linux only.

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace quenzo::testing {

// The kernel's id of the calling thread.
inline pid_t kernel_thread_id() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Whether the thread sleeps in a futex wait now, as a join, a lock or a
// condition variable waits. Where the kernel does not tell the call, any
// sleep counts.
inline bool blocked_in_wait(pid_t tid) {
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    std::ifstream stat(task + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses and may
    // hold anything.
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size() || line[name_end + 2] != 'S') return false;
    std::ifstream call(task + "/syscall");
    long number = -1;
    return !(call >> number) || number == SYS_futex;
}

// Waits on the calling thread until the thread `tid` is blocked in a wait;
// false when it is not within `bound`.
inline bool wait_until_blocked(pid_t tid, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (!blocked_in_wait(tid)) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace quenzo::testing
