#pragma once
// Logging: named loggers ("quenzo.notebook"), one process-wide level, lines
// "LEVEL: message" on standard error. Tests capture records with LogCapture.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"

namespace quenzo {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40 };

const char* log_level_name(LogLevel level);
void set_log_level(LogLevel level);
LogLevel log_level();
bool log_enabled(LogLevel level);

struct LogRecord {
    LogLevel level;
    std::string logger;
    std::string message;
};

// Writes one record to the current sinks (standard error or the log file,
// or a capture).
void log_record(LogLevel level, std::string_view logger, std::string message);

// From now on log lines go to this file, created empty, instead of standard
// error (used when no terminal is attached); an empty path sends them back
// to standard error. Throws Error when the file cannot be created.
void set_log_file(const std::string& path);

// A value as it goes into a log line: control characters (C0, DEL, C1 and
// the Unicode line and paragraph separators) written as escapes ("\n",
// "\t", "\x1b", "\u2028"). Names and paths may come from a received
// notebook: no value may break a line and so forge the next record. The
// format text is the program's own and keeps its line breaks.
std::string escape_log_value(std::string_view value);

// The message of a record: the format with every value escaped as above.
template <typename... A>
std::string log_message(std::string_view fmt, const A&... a) {
    if constexpr (sizeof...(A) == 0)
        return std::string(fmt);
    else
        return detail::format_impl(fmt, {escape_log_value(detail::format_arg(a))...});
}

class Logger {
public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    template <typename... A>
    void debug(std::string_view fmt, const A&... a) const { emit(LogLevel::Debug, fmt, a...); }
    template <typename... A>
    void info(std::string_view fmt, const A&... a) const { emit(LogLevel::Info, fmt, a...); }
    template <typename... A>
    void warning(std::string_view fmt, const A&... a) const { emit(LogLevel::Warning, fmt, a...); }
    template <typename... A>
    void error(std::string_view fmt, const A&... a) const { emit(LogLevel::Error, fmt, a...); }

private:
    template <typename... A>
    void emit(LogLevel level, std::string_view fmt, const A&... a) const {
        if (!log_enabled(level)) return;
        log_record(level, name_, log_message(fmt, a...));
    }
    std::string name_;
};

// While alive, every record that passes the program's level reaches
// `handler` as well as the usual sink (the export dialog gathers the export's
// warnings in a file this way). Handlers run on the thread that logs, in the
// order they were attached, and must not log themselves.
class LogHandlerAttachment {
public:
    explicit LogHandlerAttachment(std::function<void(const LogRecord&)> handler);
    ~LogHandlerAttachment();
    LogHandlerAttachment(const LogHandlerAttachment&) = delete;
    LogHandlerAttachment& operator=(const LogHandlerAttachment&) = delete;

private:
    std::shared_ptr<std::function<void(const LogRecord&)>> handler_;
};

// While alive, records of every level are kept here (and not printed), so a
// test can check what was logged. Captures nest; the innermost one wins.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Records at the given level or above.
    std::vector<std::string> messages(LogLevel min_level = LogLevel::Debug) const;
    bool contains(std::string_view text, LogLevel min_level = LogLevel::Debug) const;
    void clear();

private:
    friend void log_record(LogLevel, std::string_view, std::string);
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    LogCapture* outer_;
};

}  // namespace quenzo
