/*
 * Builds the test pages in memory, then puts them one at a time into a scratch notebook and has a
 * ColdStartWatch start the program on it. Each page goes through the same cycle: write its file,
 * name it as home in the notebook's settings, run the rounds, print the result, delete the file.
 * The cache folder is deleted before each round, so no round finds what the previous one left
 * there.
 */
#include "bench/gui/huge_pages.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench/gui/cold_start.h"
#include "bench/gui/figures.h"

namespace quenzo::bench {

namespace {

namespace fs = std::filesystem;

struct HugePage {
    std::string name;
    std::string label;
    std::string body;
};

std::string tagged_lines(int n) {
    std::string body;
    // A line has 50 fixed characters plus its digits, so 56 bytes fit numbers of up to six digits.
    body.reserve(static_cast<std::size_t>(n) * 56);
    for (int i = 1; i <= n; ++i)
        body += "line " + std::to_string(i) + " with some **bold** text and a [[Home]] link\n";
    return body;
}

std::string one_line(std::size_t bytes) {
    const std::string words = "one long line of words without an end ";
    std::string body;
    // Whole 38-byte phrases are added, so the text may pass the request by up to 37 bytes:
    // 20,000,000 gives 526,316 phrases, 20,000,008 bytes, plus the newline.
    body.reserve(bytes + words.size() + 1);
    while (body.size() < bytes) body += words;
    return body + "\n";
}

std::vector<HugePage> huge_pages() {
    std::vector<HugePage> pages;
    for (int n : {5000, 10000, 20000, 40000, 200000})
        pages.push_back({"Lines" + std::to_string(n), std::to_string(n) + " tagged lines", tagged_lines(n)});
    pages.push_back({"OneLine", "one 20 MB line", one_line(20'000'000)});
    return pages;
}

}  // namespace

void huge_page_figures(const std::string& program, const std::string& folder,
                       const std::map<std::string, std::string>& environment, int rounds) {
    const fs::path notebook = fs::path(folder) / "huge";
    fs::remove_all(notebook);
    fs::create_directories(notebook);
    std::ofstream(notebook / "Home.txt") << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nHome\n";
    ColdStartWatch watch;
    for (const HugePage& page : huge_pages()) {
        const std::string text =
            "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\nCreation-Date: 2026-01-01T10:00:00+01:00\n\n" +
            page.body;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the program starts.
        std::ofstream(notebook / (page.name + ".txt"), std::ios::binary) << text;
        // The page is the home page: the window opens on it.
        std::ofstream(notebook / "notebook.quenzo")
            << "[Notebook]\nversion=0.4\nname=Huge\nhome=" << page.name << "\nshared=True\nendofline=unix\n";
        Samples frame, map;
        std::string failure;
        for (int round = 0; round < rounds && failure.empty(); ++round) {
            fs::remove_all(fs::path(folder) / "cache");
            try {
                const ColdStart start = watch.run(program, notebook.string(), environment);
                frame.add(start.wall_ms, start.cpu_ms);
                map.add(start.map_ms, 0);
            } catch (const std::exception& e) {
                // One failed start ends this page's rounds and discards its earlier samples; the
                // next page still runs.
                failure = e.what();
            }
        }
        char size[32];
        std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(text.size()) / 1e6);
        const std::string name = "huge page, " + page.label + " (" + size + "): spawn to first drawn frame";
        if (!failure.empty()) {
            std::printf("%s: not measured (%s)\n", name.c_str(), failure.c_str());
        } else {
            print_median_worst(name, frame);
            std::printf("  (window mapped after median %.1f ms)\n", percentile(map.wall, 0.5));
        }
        std::fflush(stdout);
        // Otherwise the notebook of each later page would also hold this one.
        fs::remove(notebook / (page.name + ".txt"));
    }
}

}  // namespace quenzo::bench
