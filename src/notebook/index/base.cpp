#include "notebook/index/base.h"

namespace quenzo {

const SignalTable& IndexerBase::class_signal_table() {
    static const SignalTable table("IndexerBase", {}, {&SignalEmitter::class_signal_table()});
    return table;
}

}  // namespace quenzo
