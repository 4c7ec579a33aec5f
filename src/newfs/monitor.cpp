/*
 * Ties a GIO file monitor to the "changed" signal: setting the signal up starts the monitor,
 * tearing it down stops it. A report enters at on_gio_changed, which filters the event and emits
 * at once if its thread owns the default main context, or else queues emit_queued there. Neither
 * the GIO closure nor a queued report refers to the FSObjectMonitor directly; both carry a weak
 * reference to its token, and a report whose token has expired does nothing.
 */
#include "newfs/monitor.h"

#include <gio/gio.h>

#include "base/errors_report.h"
#include "base/idle_hand_over.h"
#include "base/log.h"
#include "base/tsan.h"

namespace quenzo {

namespace {
const Logger monitor_log("quenzo.newfs");
}  // namespace

struct FSObjectMonitor::Token {
    FSObjectMonitor* monitor;
};

namespace {

using WeakToken = std::weak_ptr<FSObjectMonitor::Token>;

}  // namespace

const SignalTable& FSObjectMonitor::class_signal_table() {
    static const SignalTable table("FSObjectMonitor",
                                   {SignalSpec::of<std::nullptr_t, std::nullptr_t>("changed")},
                                   {&SignalEmitter::class_signal_table()});
    return table;
}

FSObjectMonitor::FSObjectMonitor(const FilePath& path)
    : path_(path), token_(std::make_shared<Token>(Token{this})) {}

FSObjectMonitor::~FSObjectMonitor() { stop(); }

void FSObjectMonitor::_setup_signal(const std::string& signal) {
    // A failed start() leaves monitor_ null, so the next setup of the signal tries again.
    if (signal == "changed" && !monitor_) start();
}

void FSObjectMonitor::_teardown_signal(const std::string& signal) {
    if (signal == "changed") stop();
}

namespace {

void emit_changed(const WeakToken& weak) {
    if (auto token = weak.lock())
        guard_callback("Exception in a file monitor", [&] { token->monitor->emit("changed", nullptr, nullptr); });
}

gboolean emit_queued(gpointer data) {
    tsan::taking_over(data);
    emit_changed(*static_cast<WeakToken*>(data));
    return G_SOURCE_REMOVE;
}

// The unused second parameter makes this fit GClosureNotify, while free_queued calls it with the
// data alone.
void free_weak_token(gpointer data, GClosure* = nullptr) {
    std::unique_ptr<WeakToken> owner(static_cast<WeakToken*>(data));
}

void free_queued(gpointer data) {
    tsan::taking_over(data);
    free_weak_token(data);
}

void on_gio_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    switch (event) {
        case G_FILE_MONITOR_EVENT_CREATED:
        case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
        case G_FILE_MONITOR_EVENT_DELETED:
        case G_FILE_MONITOR_EVENT_MOVED:
            break;
        default:
            // Dropped events include the plain "changed" ones sent while a file is still being
            // written; CHANGES_DONE_HINT follows them.
            return;
    }
    const auto& weak = *static_cast<WeakToken*>(data);
    if (g_main_context_is_owner(g_main_context_default())) {
        emit_changed(weak);
        return;
    }
    // GIO delivered this on another thread; signals belong to the main one.
    idle_hand_over(nullptr, G_PRIORITY_DEFAULT, emit_queued, new WeakToken(weak), free_queued);
}

}  // namespace

void FSObjectMonitor::start() {
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_uri(path_.uri().c_str()));
    GError* raw = nullptr;
    auto monitor = GObjectPtr<GFileMonitor>::adopt(
        g_file_monitor(file.get(), G_FILE_MONITOR_NONE, nullptr, &raw));
    GErrorPtr error(raw);
    if (error || !monitor) {
        monitor_log.error("Error while setting up file monitor: %s", error ? error->message : "no monitor");
        return;
    }
    // The closure owns its own weak reference, so that a report running
    // while we stop never sees freed data.
    auto weak = std::make_unique<WeakToken>(token_);
    // From here the closure owns the weak reference, and free_weak_token deletes it when the
    // handler is disconnected.
    handler_id_ = g_signal_connect_data(monitor.get(), "changed", G_CALLBACK(on_gio_changed),
                                        weak.release(), free_weak_token, GConnectFlags(0));
    monitor_ = std::move(monitor);
}

// Disconnects before cancelling, while handler_id_ still belongs to a live monitor. A repeated
// call returns at once, so the destructor may follow a teardown.
void FSObjectMonitor::stop() {
    if (!monitor_) return;
    g_signal_handler_disconnect(monitor_.get(), handler_id_);
    if (!g_file_monitor_cancel(monitor_.get())) monitor_log.error("Error while tearing down file monitor");
    monitor_ = GObjectPtr<GFileMonitor>();
    handler_id_ = 0;
}

}  // namespace quenzo
