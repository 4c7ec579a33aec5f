// Built and run by tools/tsan-run before anything else, once for each case:
// memory of our own written on one thread and handed to GLib on another,
// with no hand-over between them, through the GLib function that names the
// case. ThreadSanitizer must report each one with tools/tsan.supp in force:
// an entry that hides its case would hide our own races through that
// function. tools/tsan-run runs a case for every entry of the file.
//
//   tsan-glib-probe --list     the cases, one a line
//   tsan-glib-probe CASE
#include <glib.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

// Runs `write` on one thread, then `hand` on another. They are ordered by a
// relaxed flag only, which ThreadSanitizer does not take for a hand-over,
// as it would not take a pointer passed without one.
void race(const std::function<void()>& write, const std::function<void()>& hand) {
    std::atomic<bool> written{false};
    std::thread writer([&] {
        write();
        written.store(true, std::memory_order_relaxed);
    });
    std::thread taker([&] {
        while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
        hand();
    });
    writer.join();
    taker.join();
}

char text[64];

const std::map<std::string, std::function<void()>>& cases() {
    static const std::map<std::string, std::function<void()>> all = {
        // A buffer that GLib copies (memcpy in g_strdup): a suppression of
        // the whole library would hide it.
        {"g_strdup",
         [] {
             race([] { std::memset(text, 'x', sizeof text - 1); }, [] { g_free(g_strdup(text)); });
         }},
        // A name looked up in GLib's table of quarks (strcmp in
        // g_str_equal), which holds the same name already.
        {"g_str_equal",
         [] {
             g_quark_from_static_string("quenzo-probe-name");
             race([] { std::snprintf(text, sizeof text, "quenzo-probe-%s", "name"); },
                  [] { g_quark_try_string(text); });
         }},
        // A string that GLib grew with GString (realloc in g_realloc), as
        // g_utf8_casefold gives it, written on by another thread.
        {"g_realloc",
         [] {
             std::atomic<char*> folded{nullptr};
             race([&] { folded.store(g_utf8_casefold("Words Of Ours, Folded", -1), std::memory_order_relaxed); },
                  [&] { folded.load(std::memory_order_relaxed)[0] = 'W'; });
             g_free(folded.load());
         }},
        // A reader-writer lock of our own behind a GRWLock, which GLib's
        // POSIX locks take as made (pthread_rwlock_rdlock in
        // g_rw_lock_reader_lock).
        {"g_rw_lock_reader_lock",
         [] {
             static pthread_rwlock_t ours;
             static GRWLock lock;
             lock.p = &ours;
             race([] { pthread_rwlock_init(&ours, nullptr); }, [] {
                 g_rw_lock_reader_lock(&lock);
                 g_rw_lock_reader_unlock(&lock);
             });
             pthread_rwlock_destroy(&ours);
         }},
    };
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "--list") {
        for (const auto& [name, run] : cases()) std::printf("%s\n", name.c_str());
        return 0;
    }
    auto found = cases().find(what);
    if (found == cases().end()) {
        std::fprintf(stderr, "usage: %s --list | CASE\n", argv[0]);
        return 2;
    }
    found->second();
    return 0;
}
