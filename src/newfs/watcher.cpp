/*
 * Builds the table of tree signals once, on first use, and links it to the base emitter's table.
 */
#include "newfs/watcher.h"

namespace quenzo {

const SignalTable& FileTreeWatcher::class_signal_table() {
    static const SignalTable table(
        "FileTreeWatcher",
        {SignalSpec::of<FSObjectPtr>("created"), SignalSpec::of<FSObjectPtr>("changed"),
         SignalSpec::of<FSObjectPtr, FSObjectPtr>("moved"), SignalSpec::of<FSObjectPtr>("removed")},
        {&SignalEmitter::class_signal_table()});
    return table;
}

}  // namespace quenzo
