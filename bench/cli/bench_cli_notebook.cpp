// Writes the notebooks that bench/cli/run times the command line on:
//
//   bench_cli_notebook FOLDER [PAGES]        the generated notebook, with a
//                                            rare word added to one page in
//                                            a thousand
//   bench_cli_notebook --long-line FOLDER N  a notebook of one page whose
//                                            first line is N "**" pairs,
//                                            followed by 1 MB of text
//
// Prints the common and the rare word of the first form, one a line, for
// the script to search for.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/common/notebook_generator.h"
#include "notebook/layout.h"

using namespace quenzo;

namespace {

constexpr const char* COMMON_WORD = "garden";  // one word in 24 of the generated text
constexpr const char* RARE_WORD = "zeppelin";

int usage() {
    std::fprintf(stderr, "usage: bench_cli_notebook FOLDER [PAGES] | --long-line FOLDER PAIRS\n");
    return 2;
}

void write_long_line_notebook(const std::filesystem::path& folder, std::size_t pairs) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "notebook.quenzo") << "[Notebook]\nversion=0.4\nname=Long line\nhome=Long\n"
                                                 "shared=True\nendofline=unix\ndefault_file_format=quenzo-wiki\n"
                                                 "default_file_extension=.txt\nnotebook_layout=files\n";
    std::ofstream page(folder / "Long.txt", std::ios::binary);
    page << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";
    for (std::size_t i = 0; i < pairs; ++i) page << "**";
    page << "\n";
    const std::string line = "Plain words after a line of markup, each line about seventy bytes long.\n";
    for (std::size_t size = 0; size < 1024 * 1024; size += line.size()) page << line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    if (std::string(argv[1]) == "--long-line") {
        if (argc != 4) return usage();
        write_long_line_notebook(argv[2], std::strtoul(argv[3], nullptr, 10));
        return 0;
    }
    const std::filesystem::path folder = argv[1];
    const std::size_t count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 10000;
    const auto generated = bench::generate_notebook(folder.string(), count);
    for (std::size_t i = 7; i < generated.page_names.size(); i += 1000) {
        std::ofstream page(folder / (encode_filename(generated.page_names[i]) + ".txt"), std::ios::app);
        page << "A " << RARE_WORD << " went over.\n";
    }
    std::printf("%s\n%s\n", COMMON_WORD, RARE_WORD);
    return 0;
}
