/*
 * Passes each record to the attached handlers, then to either the innermost capture or one output
 * stream. g_sink_mutex guards the capture pointer, the log file and the handler list, while each
 * capture guards its records with its own mutex. Attachments and captures register in their
 * constructors and unregister in their destructors.
 */
#include "base/log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/error.h"

namespace quenzo {

namespace {

std::string hex_byte(unsigned c) {
    constexpr const char* digits = "0123456789abcdef";
    return {digits[(c >> 4) & 0xf], digits[c & 0xf]};
}

std::atomic<int> g_level{static_cast<int>(LogLevel::Warning)};
std::mutex g_sink_mutex;
LogCapture* g_capture = nullptr;

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
std::unique_ptr<std::FILE, FileCloser> g_log_file;
using Handler = std::shared_ptr<std::function<void(const LogRecord&)>>;
std::vector<Handler> g_handlers;
}  // namespace

const char* log_level_name(LogLevel level) {
    switch (level) {
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warning: return "WARNING";
    case LogLevel::Error: return "ERROR";
    }
    return "LOG";
}

std::string escape_log_value(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        const auto next = i + 1 < value.size() ? static_cast<unsigned char>(value[i + 1]) : 0u;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            // Escape, 0x1b, becomes the four characters \x1b.
            out += "\\x" + hex_byte(c);
        } else if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
            // C1 controls; NEL (U+0085) ends a line for some readers.
            out += "\\u00" + hex_byte(next);
            // Skips the second byte of the pair; the loop's own step passes the first.
            ++i;
        } else if (c == 0xe2 && next == 0x80 && i + 2 < value.size() &&
                   (value[i + 2] == '\xa8' || value[i + 2] == '\xa9')) {
            out += value[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void set_log_level(LogLevel level) { g_level = static_cast<int>(level); }
LogLevel log_level() { return static_cast<LogLevel>(g_level.load()); }

bool log_enabled(LogLevel level) {
    std::lock_guard lock(g_sink_mutex);
    // A capture takes every level, so while one is active no message is filtered out here.
    return g_capture != nullptr || static_cast<int>(level) >= g_level.load();
}

void log_record(LogLevel level, std::string_view logger, std::string message) {
    std::unique_lock lock(g_sink_mutex);
    if (!g_handlers.empty() && static_cast<int>(level) >= g_level.load()) {
        // Outside the lock: a handler may take its time, and writing a file
        // must not hold up other threads' records.
        std::vector<Handler> handlers = g_handlers;
        // The copied shared pointers keep each function alive even if its attachment is destroyed
        // during the calls.
        lock.unlock();
        const LogRecord record{level, std::string(logger), message};
        for (const Handler& handler : handlers) (*handler)(record);
        // The capture and the file may have changed while the handlers ran, so both are read only
        // after locking again.
        lock.lock();
    }
    if (g_capture) {
        // Lock order is g_sink_mutex first, then the capture's mutex. Holding the first also makes
        // the capture's destructor wait until the record is stored.
        std::lock_guard inner(g_capture->mutex_);
        g_capture->records_.push_back({level, std::string(logger), std::move(message)});
        return;
    }
    // Needed besides log_enabled, which also lets low levels through for a capture that may have
    // ended since.
    if (static_cast<int>(level) < g_level.load()) return;
    std::string line = log_level_name(level);
    line += ": ";
    line += message;
    line += '\n';
    std::FILE* sink = g_log_file ? g_log_file.get() : stderr;
    std::fwrite(line.data(), 1, line.size(), sink);
    std::fflush(sink);
}

void set_log_file(const std::string& path) {
    if (path.empty()) {
        std::lock_guard lock(g_sink_mutex);
        g_log_file.reset();
        return;
    }
    // Opened before the lock is taken, so a slow open holds up no logging and a failed one leaves
    // the current sink in place.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
    if (!file) throw Error(format("Could not open log file: %s", path), std::strerror(errno));
    std::lock_guard lock(g_sink_mutex);
    // Closes the previous file, under the lock so that no record is being written to it.
    g_log_file = std::move(file);
}

LogHandlerAttachment::LogHandlerAttachment(std::function<void(const LogRecord&)> handler)
    : handler_(std::make_shared<std::function<void(const LogRecord&)>>(std::move(handler))) {
    std::lock_guard lock(g_sink_mutex);
    g_handlers.push_back(handler_);
}

LogHandlerAttachment::~LogHandlerAttachment() {
    std::lock_guard lock(g_sink_mutex);
    // Compares pointers, not functions, so only this attachment's own entry goes.
    std::erase(g_handlers, handler_);
}

LogCapture::LogCapture() {
    std::lock_guard lock(g_sink_mutex);
    // Remembering the enclosing capture lets the destructor restore it, which requires captures to
    // end in reverse order of creation.
    outer_ = g_capture;
    g_capture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(g_sink_mutex);
    g_capture = outer_;
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can read it while other threads go on
    // logging.
    return records_;
}

std::vector<std::string> LogCapture::messages(LogLevel min_level) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_)
        if (r.level >= min_level) out.push_back(r.message);
    return out;
}

// An empty text matches any record of sufficient level.
bool LogCapture::contains(std::string_view text, LogLevel min_level) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : records_)
        if (r.level >= min_level && r.message.find(text) != std::string::npos) return true;
    return false;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace quenzo
