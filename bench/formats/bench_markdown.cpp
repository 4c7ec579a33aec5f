// Throughput of the Markdown format on a generated notebook: 10,000 page
// files of realistic Markdown (front matter, headings, styled paragraphs,
// wiki and Markdown links, tags, checkbox and numbered lists, tables,
// fenced code, objects, images, quotes), each read as a page file and
// written back as one. Prints pages/s and MB/s for both directions.
//
// Usage: bench_markdown [pages]

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/strings.h"
#include "formats/markdown.h"

using namespace quenzo;

namespace {

class MarkdownPages {
public:
    explicit MarkdownPages(unsigned seed) : random_(seed) {}

    std::string page(int number) {
        std::string text = "---\nCreation-Date: \"2026-01-14T10:00:00+01:00\"\ntags: notes, " + term() + "\n---\n\n";
        text += "# Page " + std::to_string(number) + "\n\n";
        for (int section = between(2, 6); section > 0; --section) {
            text += "## " + phrase(2, 4) + "\n\n";
            for (int block = between(1, 4); block > 0; --block) text += block_text() + "\n";
        }
        return text;
    }

private:
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string term() {
        static const char* const kTerms[] = {"agenda", "sketch", "harbour", "lecture", "invoice", "garden",
                                             "kernel", "poem",   "route",   "budget",  "Köln",    "naïve",
                                             "résumé", "tiles",  "window",  "orchard", "ledger",  "summit"};
        return kTerms[between(0, static_cast<int>(std::size(kTerms)) - 1)];
    }

    std::string phrase(int low, int high) {
        std::string out = term();
        for (int n = between(low, high) - 1; n > 0; --n) out += " " + term();
        return out;
    }

    std::string sentence() {
        std::string out;
        for (int n = between(4, 12); n > 0; --n) {
            switch (between(0, 16)) {
            case 0: out += "**" + phrase(1, 3) + "**"; break;
            case 1: out += "*" + phrase(1, 2) + "*"; break;
            case 2: out += "[[" + term() + ":" + term() + "]]"; break;
            case 3: out += "[[" + term() + "|" + phrase(1, 2) + "]]"; break;
            case 4: out += "[" + phrase(1, 2) + "](https://example.org/" + term() + ")"; break;
            case 5: out += "@" + term(); break;
            case 6: out += "https://example.org/" + term() + "?id=" + std::to_string(between(1, 999)); break;
            case 7: out += "`" + term() + "()`"; break;
            case 8: out += "~~" + term() + "~~"; break;
            case 9: out += "3\\*4 = 12"; break;
            default: out += phrase(1, 4);
            }
            out += n > 1 ? " " : ".";
        }
        return out + "\n";
    }

    std::string list() {
        static const char* const kBullets[] = {"- ", "- [ ] ", "- [x] ", "- [*] ", "* "};
        std::string out;
        bool numbered = between(0, 3) == 0;
        int number = 0;
        for (int item = between(2, 8); item > 0; --item) {
            bool nested = out.size() > 0 && between(0, 2) == 0;
            if (nested)
                out += std::string("  ") + kBullets[between(0, 4)];
            else
                out += numbered ? std::to_string(++number) + ". " : kBullets[between(0, 4)];
            out += sentence();
        }
        return out;
    }

    std::string table() {
        std::string out = "| " + term() + " | " + term() + "< | count |\n|:---|:---:|---:|\n";
        for (int row = between(2, 6); row > 0; --row)
            out += "| " + phrase(1, 2) + " | **" + term() + "** | " + std::to_string(between(1, 9999)) + " |\n";
        return out;
    }

    std::string block_text() {
        switch (between(0, 10)) {
        case 0: return list();
        case 1: return table();
        case 2: return "```cpp\nint " + term() + " = " + std::to_string(between(0, 99)) + ";\nreturn 0;\n```\n";
        case 3: return "```{code: lang=\"python\"}\nprint(\"" + term() + "\")\n```\n";
        case 4: return "![" + term() + "](./" + term() + ".png){width=" + std::to_string(between(50, 400)) + "px}\n";
        case 5: return "> " + sentence() + "> " + sentence();
        case 6: return "---\n\n" + sentence();
        default: return sentence() + sentence();
        }
    }

    std::mt19937 random_;
};

double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::stoi(argv[1]) : 10000;
    MarkdownPages generator(20260115);
    std::vector<std::string> files;
    std::size_t read_bytes = 0;
    for (int i = 0; i < count; ++i) {
        files.push_back(generator.page(i));
        read_bytes += files.back().size();
    }
    std::printf("corpus: %d Markdown pages, %.2f MB\n", count, megabytes(read_bytes));

    formats::markdown::Parser parser;
    parser.parse(files.front(), true);  // compiles the grammar

    auto start = std::chrono::steady_clock::now();
    std::vector<ParseTree> trees;
    trees.reserve(files.size());
    for (const auto& file : files) trees.push_back(parser.parse(file, true));
    double parse_seconds = seconds_since(start);

    start = std::chrono::steady_clock::now();
    std::vector<std::string> saved;
    saved.reserve(trees.size());
    std::size_t written_bytes = 0;
    for (const auto& tree : trees) {
        formats::markdown::Dumper dumper;  // one per store, as the page store does
        saved.push_back(join(dumper.dump_page_file(tree), ""));
        written_bytes += saved.back().size();
    }
    double dump_seconds = seconds_since(start);

    // Tables are laid out anew by the first save; the next one must not
    // change the file.
    int stable = 0;
    for (const auto& file : saved)
        if (join(formats::markdown::Dumper().dump_page_file(parser.parse(file, true)), "") == file) ++stable;

    std::printf("parse: %.3f s, %.0f pages/s, %.1f MB/s\n", parse_seconds, count / parse_seconds,
                megabytes(read_bytes) / parse_seconds);
    std::printf("dump:  %.3f s, %.0f pages/s, %.1f MB/s (%.2f MB written)\n", dump_seconds, count / dump_seconds,
                megabytes(written_bytes) / dump_seconds, megabytes(written_bytes));
    std::printf("pages stable on the next save: %d of %d\n", stable, count);
    return 0;
}
