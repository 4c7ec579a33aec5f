// Writes the notebooks that bench/cli/run times the command line on:
//
//   bench_cli_notebook FOLDER [PAGES]        the generated notebook, with a
//                                            rare word added to one page in
//                                            a thousand
//   bench_cli_notebook --long-pages FOLDER [PAGES]
//                                            its second shape: pages about
//                                            ten times as long, with more
//                                            links and tags, the rare word
//                                            on one page in a hundred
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
    std::fprintf(stderr,
                 "usage: bench_cli_notebook [--long-pages] FOLDER [PAGES] | --long-line FOLDER PAIRS\n");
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
    bench::GeneratorOptions options;
    options.long_pages = std::string(argv[1]) == "--long-pages";
    const int first = options.long_pages ? 2 : 1;
    if (argc <= first) return usage();
    const std::filesystem::path folder = argv[first];
    const std::size_t count = argc > first + 1 ? std::strtoul(argv[first + 1], nullptr, 10) : 10000;
    const auto generated = bench::generate_notebook(folder.string(), count, 1, options);
    // About as many pages hold the rare word in either shape of one size.
    const std::size_t stride = options.long_pages ? 100 : 1000;
    for (std::size_t i = 7; i < generated.page_names.size(); i += stride) {
        std::ofstream page(folder / (encode_filename(generated.page_names[i]) + ".txt"), std::ios::app);
        page << "A " << RARE_WORD << " went over.\n";
    }
    std::printf("%s\n%s\n", COMMON_WORD, RARE_WORD);
    return 0;
}
