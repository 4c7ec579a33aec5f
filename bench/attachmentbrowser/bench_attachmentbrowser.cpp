// The attachment browser's icon view on a large folder, as users feel it:
// how long showing the folder and refreshing it hold the window (all on
// the main loop), how long the thumbnails of a cold and of a warm cache take
// to come in, and the longest single main-loop step meanwhile (the worst
// stall of the window while the worker runs). Run it under a virtual X
// server:
//
//   xvfb-run -a build/bench/attachmentbrowser/bench_attachmentbrowser [--files N] [--images M] [--folder DIR]
//
// The folder (default /tmp/quenzo-bench-attachments) is made once and
// reused; the thumbnail cache lives beside it and is emptied for the cold
// run.

#include <gtk/gtk.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "config/basedirs.h"
#include "gui/navigation.h"
#include "plugins/attachmentbrowser/gui/iconview.h"

namespace fs = std::filesystem;

namespace quenzo::bench {
namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class NoWindow : public gui::NavigationWindow {
public:
    gui::PageView* open_page(const Path&, const std::optional<std::string>&, bool) override { return nullptr; }
    void open_new_window(const Path&, const std::optional<std::string>&, bool) override {}
    gui::PageView* pageview() override { return nullptr; }
    void open_notebook(const std::string&, const std::optional<std::string>&) override {}
    void open_manual(const std::optional<std::string>&) override {}
};

// Runs the main loop until `done`; gives the longest single step in ms.
double run_until(const std::function<bool()>& done, double limit_ms = 600000) {
    const double end = now_ms() + limit_ms;
    double longest = 0;
    while (!done() && now_ms() < end) {
        const double start = now_ms();
        const bool dispatched = g_main_context_iteration(nullptr, FALSE);
        longest = std::max(longest, now_ms() - start);
        if (!dispatched) g_usleep(200);
    }
    return longest;
}

void make_folder(const fs::path& folder, int files, int images) {
    const fs::path stamp = folder / ".made";
    if (fs::exists(stamp)) {
        std::ifstream in(stamp);
        int made_files = 0, made_images = 0;
        in >> made_files >> made_images;
        if (made_files == files && made_images == images) return;
    }
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 800, 600);
    for (int i = 0; i < files; ++i) {
        char name[64];
        if (i < images) {
            pixbuf->fill(0x10203000u + static_cast<guint32>(i) * 0x01010100u);
            std::snprintf(name, sizeof name, "photo-%05d.png", i);
            pixbuf->save((folder / name).string(), "png");
        } else {
            static const char* extensions[] = {"txt", "pdf", "odt", "zip", "csv"};
            std::snprintf(name, sizeof name, "file-%05d.%s", i, extensions[i % 5]);
            std::ofstream(folder / name) << "content " << i << "\n";
        }
    }
    std::ofstream(stamp) << files << " " << images << "\n";
}

}  // namespace
}  // namespace quenzo::bench

int main(int argc, char** argv) {
    using namespace quenzo;
    using namespace quenzo::bench;
    int files = 10000, images = 300;
    fs::path base = "/tmp/quenzo-bench-attachments";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--files") files = std::atoi(argv[i + 1]);
        else if (option == "--images") images = std::atoi(argv[i + 1]);
        else if (option == "--folder") base = argv[i + 1];
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "No display: run under xvfb-run\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    const fs::path folder = base / "attachments", cache = base / "cache";
    std::printf("Making %d files (%d images of 800x600) in %s ...\n", files, images, folder.c_str());
    std::fflush(stdout);
    make_folder(folder, files, images);
    fs::remove_all(cache);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    set_basedirs();

    NoWindow stub;
    gui::NavigationModel navigation(stub);
    Gtk::Window window;
    window.set_default_size(800, 600);
    Gtk::Box box;
    Gtk::ScrolledWindow scrolled;
    auto* view = Gtk::make_managed<gui::FileBrowserIconView>(navigation, 64);
    scrolled.add(*view);
    box.pack_start(scrolled, true, true);
    window.add(box);
    window.show_all();
    run_until([] { return !g_main_context_pending(nullptr); });

    // The folder is listed on a worker: the rows and thumbnail requests
    // come when the listing is back.
    auto thumbnails_done = [&] {
        return !view->listing() && !view->polling() && view->thumbnail_queue().queue_empty();
    };
    auto folder_ptr = std::make_shared<LocalFolder>(folder.string());

    double start = now_ms();
    view->set_folder(folder_ptr);
    const double show_ms = now_ms() - start;
    start = now_ms();
    double stall = run_until(thumbnails_done);
    const double cold_ms = now_ms() - start;
    std::printf("files %d, images %d, icon size 64\n", files, images);
    std::printf("  show the folder (listing asked for):   %8.1f ms on the main loop\n", show_ms);
    std::printf("  thumbnails in, cold cache:             %8.1f ms (%.1f ms per image), longest main-loop step %.1f ms\n",
                cold_ms, cold_ms / std::max(images, 1), stall);

    start = now_ms();
    view->refresh();
    const double refresh_ms = now_ms() - start;
    start = now_ms();
    stall = run_until(thumbnails_done);
    const double unchanged_ms = now_ms() - start;
    std::printf("  refresh, rows cached:                  %8.1f ms on the main loop\n", refresh_ms);
    std::printf("  requests of unchanged images dropped:  %8.1f ms, longest main-loop step %.1f ms\n", unchanged_ms,
                stall);

    view->teardown_folder();
    start = now_ms();
    view->set_folder(folder_ptr);
    const double again_ms = now_ms() - start;
    start = now_ms();
    stall = run_until(thumbnails_done);
    const double warm_ms = now_ms() - start;
    std::printf("  show again, no rows cached:            %8.1f ms on the main loop\n", again_ms);
    std::printf("  thumbnails in, warm cache:             %8.1f ms, longest main-loop step %.1f ms\n", warm_ms, stall);
    view->teardown_folder();
    return 0;
}
