#pragma once
// A disk that fills up under the files the program writes through the
// system rather than through the index's engine (the state file, the
// preferences, the key bindings, pages): while one lives, every write() to
// a file whose path begins with one of its prefixes fails with ENOSPC, as
// on a disk without free space; opening, reading, renaming and writing
// elsewhere go on. A prefix names a folder ("/nb/.quenzo/") or a file
// ("/cfg/quenzo/accelmap", which also covers its side file
// "accelmap.quenzo-new~").
//
//   FullDiskFiles disk({notebook + "/.quenzo/"});
//
// It stands in for the C library's write() in the program that links it:
// the test program, or the library that the program loads first
// (LD_PRELOAD). Pair it with FullDiskVfs for the index. One at a time.

#include <string>
#include <vector>

namespace quenzo::testing {

class FullDiskFiles {
public:
    explicit FullDiskFiles(std::vector<std::string> prefixes);
    ~FullDiskFiles();
    FullDiskFiles(const FullDiskFiles&) = delete;
    FullDiskFiles& operator=(const FullDiskFiles&) = delete;

    // Writes refused so far.
    int refused() const;
};

}  // namespace quenzo::testing
