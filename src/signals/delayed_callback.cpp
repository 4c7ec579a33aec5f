/*
 * Runs a one-shot GLib timeout that restart() replaces and cancel() removes; source_id_ is zero
 * while none is pending.
 */
#include "signals/delayed_callback.h"

#include <glib.h>

#include "base/errors_report.h"

namespace quenzo::detail {

DelayedTimer::~DelayedTimer() { cancel(); }

void DelayedTimer::cancel() {
    if (source_id_ != 0) g_source_remove(source_id_);
    source_id_ = 0;
}

void DelayedTimer::restart() {
    cancel();
    source_id_ = g_timeout_add(timeout_ms_, &DelayedTimer::on_timeout, this);
}

int DelayedTimer::on_timeout(void* data) {
    auto* self = static_cast<DelayedTimer*>(data);
    // Cleared first: the source ends with this return, and fire() may restart the timer or destroy
    // this object.
    self->source_id_ = 0;
    guard_callback("Exception in a delayed callback", [self] { self->fire(); });
    return G_SOURCE_REMOVE;
}

}  // namespace quenzo::detail
