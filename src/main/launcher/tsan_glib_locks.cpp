// In a ThreadSanitizer build only (src/main/CMakeLists.txt): GLib's own
// mutexes made known to TSan.
//
// GLib is not built with ThreadSanitizer, and on Linux its GMutex and GCond
// are futexes of its own, not pthread locks that TSan intercepts (GRecMutex
// and GRWLock are pthread locks, which TSan sees). What GLib's libraries do
// under a GMutex on two threads then looks to TSan like two threads writing
// the same memory with nothing between them: GObject keeps one table of
// every signal handler connected in the process, grown and shrunk under its
// signal lock whenever libsoup connects or drops a handler, which each of
// the web server's serving threads does for every connection.
//
// libgobject, libgio and libsoup call these functions through their
// procedure linkage tables, so the program's definitions below take the
// place of GLib's for them: each calls GLib's own and tells TSan what the
// lock orders, on the lock's address, as TSan's interceptors do for a
// pthread mutex. That hides nothing: a lock taken here orders memory for
// real, and memory of ours that two threads reach under different locks,
// or under none, is still a race (tools/tsan-glib-probe.cpp checks both).
// libglib's calls inside itself (its main contexts, its quarks) are not
// reached this way and stay unseen.
//
// What TSan keeps for a lock goes with the memory that held it when that is
// freed; GLib keeps its mutexes in its objects and in static memory.

#include <dlfcn.h>
#include <glib.h>
#include <sanitizer/tsan_interface.h>

#include <cstdio>
#include <cstdlib>

namespace {

// GLib's own definition of `name`, the one after the program's.
template <class F>
F glib_function(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "tsan_glib_locks: GLib has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(found);
}

}  // namespace

extern "C" {

void g_mutex_lock(GMutex* mutex) {
    static const auto glib = glib_function<void (*)(GMutex*)>("g_mutex_lock");
    glib(mutex);
    __tsan_acquire(mutex);
}

gboolean g_mutex_trylock(GMutex* mutex) {
    static const auto glib = glib_function<gboolean (*)(GMutex*)>("g_mutex_trylock");
    const gboolean taken = glib(mutex);
    if (taken) __tsan_acquire(mutex);
    return taken;
}

void g_mutex_unlock(GMutex* mutex) {
    static const auto glib = glib_function<void (*)(GMutex*)>("g_mutex_unlock");
    __tsan_release(mutex);
    glib(mutex);
}

// A wait lets go of the mutex and takes it again before it returns.
void g_cond_wait(GCond* cond, GMutex* mutex) {
    static const auto glib = glib_function<void (*)(GCond*, GMutex*)>("g_cond_wait");
    __tsan_release(mutex);
    glib(cond, mutex);
    __tsan_acquire(mutex);
}

gboolean g_cond_wait_until(GCond* cond, GMutex* mutex, gint64 end_time) {
    static const auto glib = glib_function<gboolean (*)(GCond*, GMutex*, gint64)>("g_cond_wait_until");
    __tsan_release(mutex);
    const gboolean signalled = glib(cond, mutex, end_time);
    __tsan_acquire(mutex);
    return signalled;
}

}  // extern "C"
