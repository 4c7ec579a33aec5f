#include "base/idle_hand_over.h"

#include "base/tsan.h"

namespace quenzo {

void idle_hand_over(GMainContext* context, int priority, GSourceFunc take, gpointer data, GDestroyNotify drop) {
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(source, take, data, drop);
    // Last before the other thread can see the source: the blocks GLib
    // made for it above are freed there.
    tsan::handing_over(data);
    g_source_attach(source, context);
    g_source_unref(source);
}

}  // namespace quenzo
