#include "bench/gui/window_figures.h"

#include <gtkmm.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/process.h"
#include "bench/gui/figures.h"
#include "config/basedirs.h"
#include "gui/icons.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/pageview/savepagehandler.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"
#include "notebook/operations.h"

namespace quenzo::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;
using gui::MainWindow;

double now_ms() { return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count(); }

double process_cpu_now_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs the main loop until `done` or `limit_ms` has passed.
void run_until(const std::function<bool()>& done, double limit_ms = 20000) {
    const double end = now_ms() + limit_ms;
    bool expired = false;
    sigc::connection guard = Glib::signal_timeout().connect(
        [&] {
            expired = now_ms() >= end;
            return !expired;
        },
        50);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    guard.disconnect();
}

// Lets the main loop run `ms` without requests: frames already asked for,
// idle work and background results come in.
void quiet(int ms) {
    bool fired = false;
    Glib::signal_timeout().connect_once([&] { fired = true; }, ms);
    run_until([&] { return fired; });
}

// The window's frame clock: the time of the first frame painted after a
// request.
class FrameWatch {
public:
    explicit FrameWatch(Gtk::Window& window) {
        clock_ = GDK_FRAME_CLOCK(g_object_ref(gdk_window_get_frame_clock(window.get_window()->gobj())));
        handler_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(&FrameWatch::on_after_paint), this);
    }
    ~FrameWatch() {
        // The clock drops its handlers when the window is destroyed first.
        if (g_signal_handler_is_connected(clock_, handler_)) g_signal_handler_disconnect(clock_, handler_);
        g_object_unref(clock_);
    }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    // Times `request` (run at once) to the next painted frame: wall and
    // processor milliseconds. `ready` must also hold for the frame to count
    // (an asynchronous request such as a paste).
    std::pair<double, double> time(const std::function<void()>& request,
                                   const std::function<bool()>& ready = [] { return true; }, double since = -1) {
        const double cpu = process_cpu_now_ms();
        const double start = since >= 0 ? since : now_ms();
        painted_at_ = -1;
        request();
        run_until([&] {
            if (painted_at_ >= 0 && !ready()) painted_at_ = -1;
            return painted_at_ >= 0;
        });
        if (painted_at_ < 0) return {-1, -1};
        return {painted_at_ - start, painted_cpu_ - cpu};
    }

private:
    static void on_after_paint(GdkFrameClock*, FrameWatch* self) {
        if (self->painted_at_ >= 0) return;
        self->painted_at_ = now_ms();
        self->painted_cpu_ = process_cpu_now_ms();
    }

    GdkFrameClock* clock_ = nullptr;
    gulong handler_ = 0;
    double painted_at_ = -1;
    double painted_cpu_ = 0;
};

// A key press and release as the display delivers them, queued for the
// main loop.
void put_key(Gtk::Window& window, guint keyval) {
    GdkDisplay* display = gdk_display_get_default();
    GdkKeymapKey* keys = nullptr;
    int n = 0;
    guint16 keycode = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) && n > 0)
        keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    const gunichar c = gdk_keyval_to_unicode(keyval);
    const std::string text = c ? Glib::ustring(1, c).raw() : std::string();
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
        event->key.keyval = keyval;
        event->key.time = GDK_CURRENT_TIME;
        event->key.hardware_keycode = keycode;
        event->key.string = g_strdup(text.c_str());
        event->key.length = static_cast<gint>(text.size());
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        gdk_event_put(event);
        gdk_event_free(event);
    }
}

// Top-level pages of the generated notebook, for visiting between rounds.
std::vector<std::string> small_pages(const std::string& folder, std::size_t n) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string stem = entry.path().stem().string();
        if (entry.path().extension() != ".txt" || stem.rfind("Area_", 0) != 0) continue;
        names.push_back("Area " + stem.substr(5));
        if (names.size() == n) break;
    }
    return names;
}

struct LargePageName {
    const char* name;
    const char* label;
};
const LargePageName LARGE_PAGES[] = {
    {"Bench:Mixed", "1 MB mixed markup"}, {"Bench:Checkboxes", "5,000-item checkbox list"}, {"Bench:Links", "2,000 links"}};

// Character offset just after the marker word in a text view, or -1.
int offset_after(Gtk::TextView& view, const char* marker) {
    const Glib::ustring text = view.get_buffer()->get_text(true);
    const auto at = text.find(marker);
    if (at == Glib::ustring::npos) return -1;
    return static_cast<int>(at + Glib::ustring(marker).size() + 1);
}

void collect_text_views(GtkWidget* widget, gpointer data) {
    if (GTK_IS_TEXT_VIEW(widget)) static_cast<std::vector<GtkWidget*>*>(data)->push_back(widget);
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_text_views, data);
}

// The text view below `root` that holds the marker: the page's own or an
// embedded one (a table without a table editor shows as its wiki text).
Gtk::TextView* text_view_with(Gtk::Widget& root, const char* marker) {
    std::vector<GtkWidget*> views;
    collect_text_views(root.gobj(), &views);
    for (GtkWidget* widget : views) {
        Gtk::TextView* view = Glib::wrap(GTK_TEXT_VIEW(widget));
        if (offset_after(*view, marker) >= 0) return view;
    }
    return nullptr;
}

}  // namespace

int run_window_figures(const WindowFigureOptions& options) {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
    set_basedirs();
    gui::init_gui_toolkit();
    install_index_opener();
    NotebookPtr notebook = build_notebook(FilePath(options.notebook)).first;
    if (notebook->index() && !notebook->index()->is_uptodate()) notebook->index()->check_and_update();

    const double rss_before = resident_mb();
    Samples window_open;
    auto window = std::make_unique<MainWindow>(notebook);
    window->set_default_size(1000, 800);
    window->show_all();
    run_until([&] { return window->get_realized(); });
    FrameWatch frames(*window);
    quiet(1000);
    std::printf("resident memory, notebook open (home page shown): %.0f MB (%.0f MB before the window)\n",
                resident_mb(), rss_before);

    // Page open: the three pages, each round after visiting enough small
    // pages that the window keeps none of them loaded.
    const std::vector<std::string> smalls = small_pages(options.notebook, MAX_RECENT + 1);
    std::vector<Samples> opens(std::size(LARGE_PAGES)), open_calls(std::size(LARGE_PAGES));
    for (int round = 0; round < options.rounds; ++round) {
        for (const std::string& name : smalls) window->open_page(Path(name));
        quiet(300);
        for (std::size_t i = 0; i < std::size(LARGE_PAGES); ++i) {
            double call_wall = 0, call_cpu = 0;
            auto [wall, cpu] = frames.time([&] {
                const double cpu_start = process_cpu_now_ms(), start = now_ms();
                window->open_page(Path(LARGE_PAGES[i].name));
                call_wall = now_ms() - start;
                call_cpu = process_cpu_now_ms() - cpu_start;
            });
            opens[i].add(wall, cpu);
            open_calls[i].add(call_wall, call_cpu);
            quiet(300);
        }
    }
    for (std::size_t i = 0; i < std::size(LARGE_PAGES); ++i) {
        print_median_worst(std::string("open ") + LARGE_PAGES[i].label + " (open_page to first frame)", opens[i]);
        print_median_worst("  of which the open_page call", open_calls[i]);
    }
    quiet(1000);
    std::printf("resident memory, the three pages visited: %.0f MB\n", resident_mb());
    if (options.open_only) {
        window.reset();
        return 0;
    }

    // Typing in the middle of the 1 MB page.
    window->open_page(Path(LARGE_PAGES[0].name));
    gui::PageView& view = *window->pageview();
    quiet(500);
    const std::pair<const char*, const char*> places[] = {
        {"paragraph", MARK_PARAGRAPH}, {"list item", MARK_LIST}, {"table cell", MARK_CELL}};
    const char* const typed = "quenzo types fast ";
    for (const auto& [place, marker] : places) {
        Gtk::TextView* target = text_view_with(view, marker);
        if (!target) {
            std::printf("key to frame, %s: not measured (the marker is in no text view)\n", place);
            continue;
        }
        const bool embedded = target != &view.textview();
        if (embedded) {
            auto buffer = target->get_buffer();
            buffer->place_cursor(buffer->get_iter_at_offset(offset_after(*target, marker)));
            // Scroll the page to the object holding it.
            auto page_buffer = view.textview().get_buffer();
            for (auto it = page_buffer->begin(); it != page_buffer->end(); ++it) {
                auto anchor = it.get_child_anchor();
                if (!anchor) continue;
                bool holds = false;
                for (Gtk::Widget* widget : anchor->get_widgets())
                    holds = holds || target == widget || target->is_ancestor(*widget);
                if (!holds) continue;
                page_buffer->place_cursor(it);
                view.textview().scroll_to(it, 0.1);
                break;
            }
        } else {
            view.set_cursor_pos(offset_after(*target, marker));
            view.scroll_cursor_on_screen();
        }
        quiet(300);
        target->grab_focus();
        quiet(500);
        if (!embedded && !options.screenshot.empty()) {
            const int width = window->get_width(), height = window->get_height();
            if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(window->get_window()->gobj(), 0, 0, width, height)) {
                gdk_pixbuf_save(shot, options.screenshot.c_str(), "png", nullptr, nullptr);
                g_object_unref(shot);
            }
        }
        // The key is pressed when the gap ends; a main loop busy then (an
        // autosave tick) delays it, and that wait counts in `waited`.
        Samples keys, waited;
        double due = now_ms();
        for (int k = 0; k < options.keys; ++k) {
            const guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(typed[k % 18]));
            const double put_at = now_ms();
            auto [wall, cpu] = frames.time([&] { put_key(*window, keyval); });
            keys.add(wall, cpu);
            waited.add(wall + (put_at - due), cpu);
            due = now_ms() + options.key_gap_ms;
            quiet(options.key_gap_ms);
        }
        print_median_p99(std::string("key to frame, 1 MB page, ") + place + (embedded ? " (embedded table text)" : ""),
                         keys);
        print_median_p99(std::string("  the same from the moment each key was due (main-loop waits counted), ") + place,
                         waited);
    }

    // Autosave of the 1 MB page: the longest gap of a 10 ms timer while
    // the save handler's tick runs, the store that it starts runs, and for
    // 100 ms after the store ended.
    Samples stalls, tick_times;
    gui::SavePageHandler* saver = view.save_handler();
    view.set_cursor_pos(offset_after(view.textview(), MARK_PARAGRAPH));
    view.grab_focus();
    quiet(200);
    for (int round = 0; saver && round < options.rounds; ++round) {
        frames.time([&] { put_key(*window, GDK_KEY_x); });
        quiet(200);
        if (!view.page()->modified()) {
            std::printf("autosave: the page is not modified after a key, nothing to save\n");
            break;
        }
        double last = now_ms(), longest = 0;
        bool triggered = false;
        double triggered_at = 0;
        sigc::connection ticker = Glib::signal_timeout().connect(
            [&] {
                const double t = now_ms();
                longest = std::max(longest, t - last);
                last = t;
                return true;
            },
            10);
        Glib::signal_timeout().connect_once(
            [&] {
                const double cpu = process_cpu_now_ms(), start = now_ms();
                saver->do_try_save_page();
                tick_times.add(now_ms() - start, process_cpu_now_ms() - cpu);
                triggered = true;
                triggered_at = now_ms();
            },
            100);
        // The store starts once the buffer is copied, and its hand-back
        // (the index) runs on the main loop when the worker ends: the timer
        // keeps running 100 ms past the end of the store's operation.
        bool stored = false;
        double ended_at = -1;
        run_until([&] {
            if (!triggered) return false;
            if (ongoing_operation(*notebook)) {
                stored = true;
                ended_at = -1;
            } else if (ended_at < 0 && (stored || now_ms() - triggered_at > 5000)) {
                ended_at = now_ms();
            }
            return ended_at >= 0 && now_ms() - ended_at > 100;
        });
        ticker.disconnect();
        stalls.add(longest, 0);
    }
    print_median_worst("autosave 1 MB page: longest gap of a 10 ms timer", stalls);
    print_median_worst("autosave 1 MB page: the save tick on the main thread", tick_times);

    // Undo of a 1 MB paste at the end of the page.
    std::string paste_text;
    while (paste_text.size() < 1024 * 1024)
        paste_text += "Pasted line " + std::to_string(paste_text.size()) + " with some words to fill the text.\n";
    Samples pastes, undos;
    auto buffer = view.textbuffer();
    for (int round = 0; round < options.rounds; ++round) {
        Gtk::Clipboard::get()->set_text(paste_text);
        view.set_cursor_pos(-1);
        quiet(300);
        const int before = buffer->get_char_count();
        auto [paste_wall, paste_cpu] =
            frames.time([&] { view.paste(); }, [&] { return buffer->get_char_count() > before; });
        pastes.add(paste_wall, paste_cpu);
        quiet(500);
        auto [wall, cpu] = frames.time([&] { view.undo(); }, [&] { return buffer->get_char_count() == before; });
        undos.add(wall, cpu);
        quiet(500);
    }
    print_median_worst("paste 1 MB of text to first frame", pastes);
    print_median_worst("undo of the 1 MB paste to first frame", undos);

    // The driver writes the large pages again before the next run.
    window->hide();
    quiet(200);
    window.reset();
    return 0;
}

}  // namespace quenzo::bench
