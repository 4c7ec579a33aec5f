#pragma once
// What the parts of bench_gui share: samples of one figure and how they
// print (median and worst, or median and 99th percentile), and the three
// large pages that the benchmark adds to the generated notebook.

#include <string>
#include <vector>

namespace quenzo::bench {

// Milliseconds of wall time and of processor time per sample.
struct Samples {
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(double wall_ms, double cpu_ms) {
        wall.push_back(wall_ms);
        cpu.push_back(cpu_ms);
    }
};

double percentile(std::vector<double> values, double fraction);
// "name: median 12.3 ms, worst 45.6 ms (processor: median 10.0 ms) [5 rounds]"
void print_median_worst(const std::string& name, const Samples& samples);
// Median, 99th percentile and worst, for the per-key figures.
void print_median_p99(const std::string& name, const Samples& samples);

struct LargePage {
    std::string name;    // page name, "Bench:Mixed"
    std::string label;   // for the figures, "1 MB mixed markup"
    std::size_t bytes = 0;
};

// Marker words in the middle of the mixed page: a paragraph, a list item
// and a table cell where the typing figures type.
inline constexpr const char* MARK_PARAGRAPH = "Typehereparagraph";
inline constexpr const char* MARK_LIST = "Typeherelistitem";
inline constexpr const char* MARK_CELL = "Typeherecell";

// Writes "Bench:Mixed" (1 MB of headings, lists with checkboxes, links,
// tables, verbatim), "Bench:Checkboxes" (5,000 checkbox items) and
// "Bench:Links" (2,000 links to pages of `page_names`) into the notebook.
std::vector<LargePage> write_large_pages(const std::string& folder, const std::vector<std::string>& page_names);

// Resident memory of a process in MB ("self" for this one).
double resident_mb(const std::string& pid = "self");

// Processor time of another process so far (user and system), in ms.
double process_cpu_ms(int pid);

}  // namespace quenzo::bench
