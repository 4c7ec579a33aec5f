#pragma once
// The figures taken inside a main window of this process (bench_gui runs
// itself for them, so that its resident memory is the window's): page
// open, typing, autosave, undo of a paste, memory. "First drawn frame" is
// the "after-paint" of the window's frame clock after the request.

#include <string>

namespace quenzo::bench {

struct WindowFigureOptions {
    std::string notebook;  // folder, indexed
    int rounds = 5;
    int keys = 500;        // per place
    int key_gap_ms = 30;   // quiet time between keys, as a fast typist leaves
    std::string screenshot;  // PNG of the window on the 1 MB page, when set
    bool open_only = false;  // page open and memory only (for profiling the open)
};

int run_window_figures(const WindowFigureOptions& options);

}  // namespace quenzo::bench
