#pragma once
// Hand-overs that ThreadSanitizer cannot see: an object passed from one
// thread to another through GLib's queues, whose locks are futexes of its
// own that TSan is not told of. The side that hands the object over calls
// handing_over() last, the side that takes it calls taking_over() first:
// what the one thread wrote before is then known to come before what the
// other reads. Both do nothing outside a ThreadSanitizer build.

#if defined(__SANITIZE_THREAD__)
#define QUENZO_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUENZO_TSAN 1
#endif
#endif
#ifdef QUENZO_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace quenzo::tsan {

inline void handing_over([[maybe_unused]] const void* object) {
#ifdef QUENZO_TSAN
    __tsan_release(const_cast<void*>(object));
#endif
}

inline void taking_over([[maybe_unused]] const void* object) {
#ifdef QUENZO_TSAN
    __tsan_acquire(const_cast<void*>(object));
#endif
}

}  // namespace quenzo::tsan
