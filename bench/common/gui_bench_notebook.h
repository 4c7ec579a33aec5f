#pragma once
// The setting of the GUI benchmarks: the generator's 10,000-page notebook,
// made once in a folder and reused (its page names kept beside it), the
// program's own data folders and settings under that folder, the toolkit
// set up and the notebook opened.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_notebook.h"
#include "bench/common/loop_figures.h"
#include "bench/common/notebook_generator.h"
#include "gui/icons.h"
#include "gui/mainwindow/mainwindow.h"

namespace quenzo::bench {

// The program as a bench runs it: its folders under `folder`, the
// toolkit, and index files opened for notebooks.
inline void start_gui_bench(const std::filesystem::path& folder, const std::filesystem::path& source_dir) {
    start_bench(folder, source_dir);
    gui::init_gui_toolkit();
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
