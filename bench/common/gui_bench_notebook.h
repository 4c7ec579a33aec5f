#pragma once
// The setting of the GUI benchmarks: the generator's 10,000-page notebook,
// made once in a folder and reused (its page names kept beside it), the
// program's own data folders and settings under that folder, the toolkit
// set up and the notebook opened.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/loop_figures.h"
#include "bench/common/notebook_generator.h"
#include "bench/common/timing.h"
#include "config/basedirs.h"
#include "gui/icons.h"
#include "gui/mainwindow/mainwindow.h"
#include "notebook/index/index.h"
#include "notebook/notebook.h"

namespace quenzo::bench {

// The program's own data folders and settings under `folder`; the data
// folder links to the repository's "data" (made again for this checkout,
// also when it points at one that is gone).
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

// The program as a bench runs it: its folders under `folder`, the
// toolkit, and index files opened for notebooks.
inline void start_gui_bench(const std::filesystem::path& folder, const std::filesystem::path& source_dir) {
    use_bench_folders(folder, source_dir);
    set_basedirs();
    gui::init_gui_toolkit();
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

struct GuiBenchNotebook {
    NotebookPtr notebook;  // index not yet brought up to date
    std::vector<std::string> names;
};

// `source_dir`: the repository, whose "data" folder the program uses.
inline GuiBenchNotebook open_gui_bench_notebook(const std::filesystem::path& folder,
                                                const std::filesystem::path& source_dir) {
    namespace fs = std::filesystem;
    const fs::path notebook_dir = folder / "notebook";
    GuiBenchNotebook result;
    if (!fs::exists(folder / "names.txt")) {
        fs::remove_all(folder);
        result.names = generate_notebook(notebook_dir.string(), 10000).page_names;
        std::ofstream list(folder / "names.txt");
        for (const std::string& name : result.names) list << name << "\n";
    } else {
        std::ifstream list(folder / "names.txt");
        for (std::string line; std::getline(list, line);) result.names.push_back(line);
    }
    start_gui_bench(folder, source_dir);
    result.notebook = build_notebook(FilePath(notebook_dir.string())).first;
    return result;
}

// A main window of 1000x800 on `page`, shown and settled: the plugins
// measured are loaded into it afterwards.
inline std::unique_ptr<gui::MainWindow> show_bench_window(const NotebookPtr& notebook, const Path& page) {
    auto window = std::make_unique<gui::MainWindow>(notebook, page);
    window->set_default_size(1000, 800);
    window->show_all();
    run_until([&] { return window->get_realized(); });
    quiet(1000);
    return window;
}

}  // namespace quenzo::bench
