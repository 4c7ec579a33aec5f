#pragma once
// FSObjectMonitor: reports changes to a file or folder on disk, whoever
// makes them. It watches (with a GIO file monitor) only while at least one
// handler is connected to "changed".
//
//   "changed" (std::nullptr_t, std::nullptr_t): something was created,
//       deleted or moved there, or a change was completed; both arguments
//       are always null, handlers usually take none.
//
// "changed" is emitted on the main thread: a report that GIO delivers on
// another thread is handed to the default main context first.

#include <memory>
#include <string>

#include "base/glib_ptr.h"
#include "newfs/filepath.h"
#include "signals/signals.h"

typedef struct _GFileMonitor GFileMonitor;

namespace quenzo {

class FSObjectMonitor : public SignalEmitter {
    QUENZO_SIGNALS(FSObjectMonitor)
public:
    explicit FSObjectMonitor(const FilePath& path);
    ~FSObjectMonitor() override;

    const FilePath& path() const noexcept { return path_; }
    // Whether a GIO monitor runs now.
    bool is_watching() const noexcept { return static_cast<bool>(monitor_); }

    // Internal: how queued reports find the monitor, if it still exists.
    struct Token;

protected:
    void _setup_signal(const std::string& signal) override;
    void _teardown_signal(const std::string& signal) override;

private:
    void start();
    void stop();
    FilePath path_;
    GObjectPtr<GFileMonitor> monitor_;
    unsigned long handler_id_ = 0;
    // Lets reports queued for the main loop know whether we still exist.
    std::shared_ptr<Token> token_;
};

}  // namespace quenzo
