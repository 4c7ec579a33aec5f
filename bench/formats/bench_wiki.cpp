// Throughput of the wiki format on a generated notebook: 10,000 pages of
// realistic markup (headings, styled paragraphs, links, tags, nested lists
// with checkboxes, tables, verbatim blocks, objects, images), each read as a
// page file and written back as one. Prints pages/s and MB/s for both, the
// fastest of a few rounds. Then the time to parse a page whose first line
// is long and full of markup openers, at two and four times the length.
//
// Usage: bench_wiki [pages] [rounds]

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/strings.h"
#include "formats/wiki.h"
#include "parse/parsetree.h"
#include "rounds.h"

using namespace quenzo;
using bench::megabytes;

namespace {

class PageGenerator {
public:
    explicit PageGenerator(unsigned seed) : rng_(seed) {}

    std::string page(int number) {
        std::string text = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n"
                           "Creation-Date: 2026-01-14T10:00:00+01:00\n\n";
        text += "====== Page " + std::to_string(number) + " ======\n";
        text += "Created Wednesday 14 January 2026\n\n";
        int sections = pick(2, 6);
        for (int s = 0; s < sections; ++s) {
            text += "===== " + words(2, 4) + " =====\n";
            int blocks = pick(1, 4);
            for (int b = 0; b < blocks; ++b) text += block() + "\n";
        }
        return text;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    std::string word() {
        static const char* const kWords[] = {"notebook", "page",  "idea",   "project", "meeting", "draft",
                                             "review",   "task",  "garden", "budget",  "travel",  "recipe",
                                             "book",     "music", "plan",   "Zürich",  "café",    "résumé"};
        return kWords[pick(0, static_cast<int>(std::size(kWords)) - 1)];
    }

    std::string words(int low, int high) {
        std::string out = word();
        for (int n = pick(low, high) - 1; n > 0; --n) out += " " + word();
        return out;
    }

    std::string inline_text() {
        std::string out;
        for (int n = pick(4, 12); n > 0; --n) {
            switch (pick(0, 14)) {
            case 0: out += "**" + words(1, 3) + "**"; break;
            case 1: out += "//" + words(1, 3) + "//"; break;
            case 2: out += "[[" + word() + ":" + word() + "]]"; break;
            case 3: out += "[[+" + word() + "|" + words(1, 2) + "]]"; break;
            case 4: out += "@" + word(); break;
            case 5: out += "https://example.org/" + word() + "?id=" + std::to_string(pick(1, 999)); break;
            case 6: out += "''" + word() + "()''"; break;
            case 7: out += "__" + word() + "__"; break;
            default: out += words(1, 4);
            }
            out += n > 1 ? " " : ".";
        }
        return out + "\n";
    }

    std::string list() {
        std::string out;
        bool numbered = pick(0, 3) == 0;
        int items = pick(2, 8);
        int number = 0;
        for (int i = 0; i < items; ++i) {
            int depth = i == 0 ? 0 : pick(0, 2) == 0 ? 1 : 0;
            out += std::string(static_cast<std::size_t>(depth), '\t');
            if (numbered && depth == 0)
                out += std::to_string(++number) + ". ";
            else
                out += pick(0, 1) ? "* " : (pick(0, 1) ? "[ ] " : "[*] ");
            out += inline_text();
        }
        return out;
    }

    std::string table() {
        std::string out = "| " + word() + " | " + word() + "< | count |\n|:---|:---:|---:|\n";
        for (int r = pick(2, 6); r > 0; --r)
            out += "| " + words(1, 2) + " | **" + word() + "** | " + std::to_string(pick(1, 9999)) + " |\n";
        return out;
    }

    std::string block() {
        switch (pick(0, 9)) {
        case 0: return list();
        case 1: return table();
        case 2: return "'''\nint " + word() + " = " + std::to_string(pick(0, 99)) + ";\nreturn 0;\n'''\n";
        case 3: return "{{{code: lang=\"python\"\nprint(\"" + word() + "\")\n}}}\n";
        case 4: return "{{./" + word() + ".png?width=" + std::to_string(pick(50, 400)) + "}}\n" + inline_text();
        case 5: return "\t" + inline_text() + "\t" + inline_text();
        case 6: return "--------------------\n" + inline_text();
        default: return inline_text() + inline_text();
        }
    }

    std::mt19937 rng_;
};

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::stoi(argv[1]) : 10000;
    PageGenerator generator(20260114);
    std::vector<std::string> pages;
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        pages.push_back(generator.page(i));
        bytes += pages.back().size();
    }
    std::printf("corpus: %d pages, %.2f MB\n", count, megabytes(bytes));

    formats::wiki::Parser parser;
    parser.parse(pages.front(), true);  // compiles the grammar

    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    std::vector<ParseTree> trees;
    double parse_time = bench::fastest_round(rounds, pages.size(), trees, [&](std::vector<ParseTree>& out) {
        for (const auto& page : pages) out.push_back(parser.parse(page, true));
    });

    std::vector<std::string> saved;
    double dump_time = bench::fastest_round(rounds, trees.size(), saved, [&](std::vector<std::string>& out) {
        for (const auto& tree : trees) {
            formats::wiki::Dumper dumper;  // one per store, as the page store does
            out.push_back(join(dumper.dump_page_file(tree), ""));
        }
    });
    std::size_t written = 0;
    for (const auto& text : saved) written += text.size();

    // Tables are laid out anew on the first save; after that a save must
    // give the same text.
    std::size_t unchanged = 0;
    std::size_t stable = 0;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        if (saved[i] == pages[i]) ++unchanged;
        if (join(formats::wiki::Dumper().dump_page_file(parser.parse(saved[i], true)), "") == saved[i]) ++stable;
    }

    bench::print_rate("parse:", parse_time, count, bytes);
    bench::print_rate("dump: ", dump_time, count, written);
    std::printf("pages written back unchanged: %zu of %d; stable on the next save: %zu\n", unchanged, count, stable);

    // One long line of openers that find no closer, then 1 MB of text: a
    // parse linear in the length of a line takes twice as long for twice
    // the line, not four times.
    std::printf("%-34s %10s %8s\n", "long line, then 1 MB of text", "parse ms", "ratio");
    for (const char* opener : {"**", "//", "[[a ", "a-"}) {
        double previous = 0;
        for (std::size_t repeats : {20000, 40000, 80000}) {
            std::string page = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";
            for (std::size_t i = 0; i < repeats; ++i) page += opener;
            page += "\n";
            while (page.size() < 1024 * 1024) page += "Plain words after a long line of openers.\n";
            std::vector<ParseTree> tree;
            const double seconds = bench::fastest_round(rounds, 1, tree, [&](std::vector<ParseTree>& out) {
                out.push_back(parser.parse(page, true));
            });
            const std::string label = "\"" + std::string(opener) + "\" x " + std::to_string(repeats);
            if (previous > 0)
                std::printf("%-34s %10.1f %8.2f\n", label.c_str(), seconds * 1e3, seconds / previous);
            else
                std::printf("%-34s %10.1f\n", label.c_str(), seconds * 1e3);
            previous = seconds;
        }
    }
    return 0;
}
