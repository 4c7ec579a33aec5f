#pragma once
// Hands `data` to the thread of `context` (null: the global default
// context) through an idle source: `take` runs there once, `drop` frees
// `data` when the source goes, dispatched or not. `take` and `drop` call
// tsan::taking_over(data) first, so that ThreadSanitizer knows what the
// handing thread wrote, GLib's own blocks for the source included, to
// come before.

#include <glib.h>

namespace quenzo {

void idle_hand_over(GMainContext* context, int priority, GSourceFunc take, gpointer data, GDestroyNotify drop);

}  // namespace quenzo
