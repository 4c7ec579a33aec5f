// Built and run by tools/tsan-run before anything else: a buffer written
// on one thread and copied by GLib on another, with no hand-over between
// them. ThreadSanitizer must report it with tools/tsan.supp in force: a
// suppression that hides this hides our own races in every string, array
// or block we pass to GLib.
#include <glib.h>

#include <atomic>
#include <thread>

int main() {
    static char buffer[64];
    std::atomic<bool> written{false};  // relaxed: no order that TSan would see
    std::thread writer([&] {
        for (int i = 0; i < 63; ++i) buffer[i] = 'x';
        written.store(true, std::memory_order_relaxed);
    });
    std::thread reader([&] {
        while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
        g_free(g_strdup(buffer));
    });
    writer.join();
    reader.join();
}
