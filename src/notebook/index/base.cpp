#include "notebook/index/base.h"

#include <atomic>

namespace quenzo {

namespace {
std::atomic<bool> g_verbose{false};
}  // namespace

void IndexLogger::set_verbose(bool verbose) { g_verbose = verbose; }

bool IndexLogger::verbose() { return g_verbose.load(); }

void IndexLogger::write(LogLevel level, std::string message) {
    if (!verbose()) {
        log_record(level, NAME, std::move(message));
        return;
    }
    if (level == LogLevel::Debug) level = LogLevel::Info;
    // The process-wide level would hold the record back; it is lowered
    // for this one record only. Records are written from the main thread.
    const LogLevel saved = log_level();
    if (saved > level) set_log_level(level);
    log_record(level, NAME, std::move(message));
    if (saved > level) set_log_level(saved);
}

const SignalTable& IndexerBase::class_signal_table() {
    static const SignalTable table("IndexerBase", {}, {&SignalEmitter::class_signal_table()});
    return table;
}

}  // namespace quenzo
