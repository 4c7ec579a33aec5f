#pragma once
// The setting of a benchmark without windows: the program's own data
// folders and settings under the bench's folder, index files opened for
// notebooks, and a notebook opened with its index up to date.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/timing.h"
#include "config/basedirs.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"

namespace quenzo::bench {

// The program's own data folders and settings under `folder`; the data
// folder links to the repository's "data" (made again for this checkout,
// also when it points at one that is gone). Programs the bench starts
// inherit them.
inline void use_bench_folders(const std::filesystem::path& folder, const std::filesystem::path& source_dir) {
    namespace fs = std::filesystem;
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    fs::create_directories(folder / "data");
    const fs::path data_link = folder / "data" / "quenzo";
    if (fs::is_symlink(data_link)) fs::remove(data_link);
    if (!fs::exists(data_link)) fs::create_directory_symlink(source_dir / "data", data_link);
}

// The program as a bench without windows runs it: its folders under
// `folder`, and index files opened for notebooks.
inline void start_bench(const std::filesystem::path& folder, const std::filesystem::path& source_dir) {
    use_bench_folders(folder, source_dir);
    set_basedirs();
    install_index_opener();
}

// The notebook in `dir` with its index brought up to date; prints how long
// that took after `what`.
inline NotebookPtr indexed_bench_notebook(const std::filesystem::path& dir, const std::string& what) {
    NotebookPtr notebook = Notebook::new_from_dir(FilePath(dir.string()));
    const Timing indexing = timed([&] { notebook->index()->check_and_update(); });
    std::printf("%s; index up to date in %s\n", what.c_str(), indexing.text().c_str());
    return notebook;
}

}  // namespace quenzo::bench
