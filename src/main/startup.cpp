#include "main/startup.h"

#include <glib.h>

#include "base/log.h"
#include "base/process.h"
#include "config/basedirs.h"
#include "insertedobjects/insertedobjects.h"
#include "plugins/builtin/builtin.h"
#include "pluginframework/manager.h"

namespace quenzo {

namespace {
const Logger startup_log("quenzo");
}  // namespace

void run_startup_tasks() {
    startup_log.info("This is quenzo %s", QUENZO_VERSION);
    if (log_level() == LogLevel::Debug) {
        startup_log.debug("GLib version %i.%i.%i, C++ %i", glib_major_version, glib_minor_version, glib_micro_version,
                  static_cast<long>(__cplusplus));
        startup_log.debug("Platform is %s", "linux");
        log_basedirs();
    }
    // Object types that plugins provide attach to the one type map; a
    // process that runs several commands registers it once.
    if (!inserted_object_types().registered()) PluginManager().register_new_extendable(inserted_object_types());
    register_builtin_plugins();
    PluginManager().load_plugins_from_preferences();
}

}  // namespace quenzo
