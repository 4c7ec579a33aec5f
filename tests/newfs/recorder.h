/*
 * Connects to four signals of a watcher of its own and appends one line of text per report, in
 * order of arrival. Tests hand the watcher to the folders they work on, then compare or clear the
 * events.
 */
#pragma once
// Records what a FileTreeWatcher reports, as "created /path" lines.

#include <memory>
#include <string>
#include <vector>

#include "newfs/watcher.h"

namespace quenzo::testing {

class WatcherRecorder {
public:
    WatcherRecorder() : watcher(std::make_shared<FileTreeWatcher>()) {
        for (const char* signal : {"created", "changed", "removed"})
            connections_.emplace_back(
                watcher->connect(signal, [this, signal](const FSObjectPtr& object) {
                    events.push_back(std::string(signal) + " " + object->path());
                }));
        connections_.emplace_back(
            watcher->connect("moved", [this](const FSObjectPtr& from, const FSObjectPtr& to) {
                events.push_back("moved " + from->path() + " " + to->path());
            }));
    }

    std::shared_ptr<FileTreeWatcher> watcher;
    std::vector<std::string> events;

private:
    // Declared last and so destroyed first, while the events its callbacks write to through this
    // still exist.
    std::vector<ScopedConnection> connections_;
};

}  // namespace quenzo::testing
