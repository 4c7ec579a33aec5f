#pragma once
// FileTreeWatcher: the signal hub through which a folder tree reports what
// the program itself does to it. Set it as the watcher of a folder object;
// every object made from that folder carries it and reports there:
//
//   "created" (FSObjectPtr): a folder made by touch (parents first), a write
//       of a file that did not exist, a file touch, the target of a copy
//   "changed" (FSObjectPtr): a write of a file that existed
//   "moved" (FSObjectPtr from, FSObjectPtr to): a move
//   "removed" (FSObjectPtr): a removal
//
// Reports are emitted on the thread that did the work: a write done on a
// worker thread reports there, so such writers must not share a watcher
// with main-thread listeners unless the listeners can take it.

#include "newfs/base.h"
#include "signals/signals.h"

namespace quenzo {

class FileTreeWatcher : public SignalEmitter {
    QUENZO_SIGNALS(FileTreeWatcher)
public:
    FileTreeWatcher() = default;
};

}  // namespace quenzo
