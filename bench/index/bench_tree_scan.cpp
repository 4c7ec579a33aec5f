// The scan of a notebook's folder tree that the whole-notebook check
// starts, on the caller's thread alone and with more threads beside it,
// against a walk through the file layer on one thread (the listing of each
// folder and the status of each name asked through the open folder, as the
// check did before the scan).
//
//   bench_tree_scan [pages] [folder] [rounds]
//
// An existing folder is scanned as it is; otherwise a notebook of that many
// pages (10,000 by default) is generated there or in a temporary folder.
// Prints the mean wall and processor time per scan; on a busy machine the
// processor time tells what the scan costs, the wall time what more
// threads gain. Figures are printed, never asserted.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/notebook_generator.h"
#include "bench/common/timing.h"
#include "newfs/local.h"
#include "newfs/status.h"
#include "newfs/tree_scan.h"

using namespace quenzo;
using quenzo::bench::Timing;
using quenzo::bench::timed;

namespace {

// The walk through the file layer: every folder listed, every name asked.
std::size_t layer_walk(const FolderPtr& folder) {
    std::size_t n = 0;
    const ChildrenStatus children(folder);
    for (const auto& name : folder->list_names()) {
        ++n;
        children.mtime_if_exists(name, false);
        if (children.mtime_if_exists(name, true)) {
            auto below = folder->folder(name);
            if (!below->links_to_ancestor()) n += layer_walk(below);
        }
    }
    return n;
}

std::size_t scan(const Folder& root, unsigned threads) {
    TreeScan scan(root, threads);
    while (!scan.work_for(std::chrono::milliseconds(1000))) {
    }
    return scan.size();
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n_pages = argc > 1 ? std::stoul(argv[1]) : 10000;
    std::string folder = argc > 2 ? argv[2] : "";
    const int rounds = argc > 3 ? std::stoi(argv[3]) : 20;
    bool remove = false;
    if (folder.empty()) {
        folder = (std::filesystem::temp_directory_path() / ("quenzo-bench-scan-" + std::to_string(getpid()))).string();
        remove = true;
    }
    folder = std::filesystem::absolute(folder).string();
    if (!std::filesystem::exists(folder)) bench::generate_notebook(folder, n_pages, 20260214);
    auto root = std::make_shared<LocalFolder>(folder);

    const std::size_t n_entries = layer_walk(root);
    std::printf("%s: %zu names, %zu folders listed; %u processors; mean of %d rounds\n", folder.c_str(), n_entries,
                scan(*root, 0), std::thread::hardware_concurrency(), rounds);
    const Timing layer = timed([&] { layer_walk(root); }, rounds);
    std::printf("%-28s %8.2f ms wall %8.2f ms cpu\n", "file layer, one thread", layer.wall * 1e3, layer.cpu * 1e3);
    std::vector<unsigned> counts{0, 1, 3, 7};
    if (TreeScan::default_threads() != 7) counts.push_back(TreeScan::default_threads());
    for (unsigned threads : counts) {
        scan(*root, threads);
        const Timing timing = timed([&] { scan(*root, threads); }, rounds);
        const std::string label = "scan, caller + " + std::to_string(threads) + " threads";
        std::printf("%-28s %8.2f ms wall %8.2f ms cpu\n", label.c_str(), timing.wall * 1e3, timing.cpu * 1e3);
    }
    if (remove) std::filesystem::remove_all(folder);
    return 0;
}
