/*
 * Starts a program as a child process and times how long its window takes to appear and to be
 * drawn, by watching the X server from outside. The constructor opens one display connection and
 * listens on the root window, and each run reuses that connection. A run drains old events, spawns
 * the child, then loops over X events: the first map picks the window, and damage reports lead to
 * pixel checks until it holds a picture. The child's processor time, memory and title are read
 * while it still lives, and only then is it ended.
 */
#include "bench/gui/cold_start.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/gui/figures.h"

namespace quenzo::bench {

namespace {

using SteadyClock = std::chrono::steady_clock;

double ms_between(SteadyClock::time_point a, SteadyClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// A cleared or half-drawn window shows a colour or two; a drawn editor
// window shows text, icons and frames.
bool holds_picture(Display* display, Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return false;
    std::set<unsigned long> colours;
    // Every 7th pixel in both directions is enough: a 1000 x 700 window gives 143 x 100 = 14,300
    // samples instead of 700,000.
    for (int y = 0; y < attributes.height; y += 7)
        for (int x = 0; x < attributes.width; x += 7) colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return colours.size() >= 4;
}

std::string window_title(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

// Polls for the exit every 10 ms, up to 1000 times, and reaps the child itself, so no zombie is
// left for the next round.
void end_process(GPid pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

struct ColdStartWatch::Impl {
    Display* display = nullptr;
    int damage_event = 0;
};

ColdStartWatch::ColdStartWatch() : impl_(new Impl) {
    impl_->display = XOpenDisplay(nullptr);
    int damage_error = 0;
    if (!impl_->display || !XDamageQueryExtension(impl_->display, &impl_->damage_event, &damage_error)) {
        if (impl_->display) XCloseDisplay(impl_->display);
        delete impl_;
        throw std::runtime_error("No X display with the Damage extension (run under xvfb-run)");
    }
    // Map events of the root's direct children arrive through this mask. The sync makes the server
    // take it in before any child is spawned.
    XSelectInput(impl_->display, DefaultRootWindow(impl_->display), SubstructureNotifyMask);
    XSync(impl_->display, False);
}

ColdStartWatch::~ColdStartWatch() {
    XCloseDisplay(impl_->display);
    delete impl_;
}

ColdStart ColdStartWatch::run(const std::string& program, const std::string& notebook,
                              const std::map<std::string, std::string>& environment) {
    Display* display = impl_->display;
    // Events of an earlier run.
    while (XPending(display)) {
        XEvent stale;
        XNextEvent(display, &stale);
    }

    // g_environ_setenv may move the array, so its result is stored each time and the owner is set
    // only after the last call.
    gchar** envp = g_get_environ();
    for (const auto& [key, value] : environment) envp = g_environ_setenv(envp, key.c_str(), value.c_str(), TRUE);
    const std::unique_ptr<gchar*, void (*)(gchar**)> envp_owner(envp, g_strfreev);
    std::vector<std::string> arg_strings{program, "--non-unique", notebook};
    std::vector<char*> argv;
    for (std::string& text : arg_strings) argv.push_back(text.data());
    argv.push_back(nullptr);

    GPid pid = 0;
    GError* error = nullptr;
    const auto start = SteadyClock::now();
    if (!g_spawn_async(nullptr, argv.data(), envp,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid, &error)) {
        std::string message = error ? error->message : "spawn failed";
        if (error) g_error_free(error);
        throw std::runtime_error(message);
    }

    ColdStart result;
    Window window = 0;
    Damage damage = 0;
    bool done = false;
    while (!done) {
        // Events already queued by Xlib would not wake poll, so it waits only when none are
        // pending, 100 ms at most, to notice a timeout or an exited child.
        if (!XPending(display)) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            if (ms_between(start, SteadyClock::now()) > 60000) break;
            poll(&fd, 1, 100);
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                // The child is already reaped here; zero keeps end_process from signalling a pid
                // that may be reused.
                pid = 0;
                break;
            }
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        // Taken before the pixel check, so fetching the image does not count towards the figure.
        const auto now = SteadyClock::now();
        if (event.type == MapNotify && !window && !event.xmap.override_redirect) {
            window = event.xmap.window;
            result.map_ms = ms_between(start, now);
            damage = XDamageCreate(display, window, XDamageReportNonEmpty);
            // Drawing may have begun before the report was asked for.
            XSync(display, False);
            if (holds_picture(display, window)) {
                result.wall_ms = result.map_ms;
                done = true;
            }
        } else if (event.type == impl_->damage_event + XDamageNotify && damage) {
            result.wall_ms = ms_between(start, now);
            // With XDamageReportNonEmpty the next report comes only after the damage was emptied.
            // Emptying it before the check means that later drawing is reported again.
            XDamageSubtract(display, damage, None, None);
            done = holds_picture(display, window);
        }
    }
    if (!done) {
        if (pid) end_process(pid);
        throw std::runtime_error("The program showed no drawn window within 60 s");
    }
    result.cpu_ms = process_cpu_ms(pid);
    result.rss_mb = resident_mb(std::to_string(pid));
    result.title = window_title(display, window);
    XDamageDestroy(display, damage);
    XSync(display, False);
    end_process(pid);
    return result;
}

}  // namespace quenzo::bench
