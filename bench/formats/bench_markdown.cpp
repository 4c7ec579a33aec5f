// Throughput of the Markdown format on a generated notebook: 10,000 page
// files of realistic Markdown (front matter, headings, styled paragraphs,
// wiki and Markdown links, tags, checkbox and numbered lists, tables,
// fenced code, objects, images, quotes), each read as a page file and
// written back as one. Prints pages/s and MB/s for both directions, the
// fastest of a few rounds.
//
// Usage: bench_markdown [pages] [rounds]

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/strings.h"
#include "formats/markdown.h"
#include "rounds.h"

using namespace quenzo;
using bench::megabytes;

namespace {

// Random Markdown pages drawn from one random engine that every helper advances, so a page depends
// on all the draws before it and adding or reordering a draw changes the rest of the corpus. One
// build with the same seed repeats its pages exactly; another standard library or compiler may
// not, since the distribution's algorithm and the order in which the operands of + are evaluated
// are left to them.
class MarkdownPages {
public:
    explicit MarkdownPages(unsigned seed) : random_(seed) {}

    // The number appears only in the title: a second call with the same number gives other text. A
    // page has 2 to 24 blocks, from 2 to 6 sections of 1 to 4 each.
    std::string page(int number) {
        std::string text = "---\nCreation-Date: \"2026-01-14T10:00:00+01:00\"\ntags: notes, " + term() + "\n---\n\n";
        text += "# Page " + std::to_string(number) + "\n\n";
        // Counting down draws the length once, in the initialiser; a draw in the condition would
        // be repeated on every pass.
        for (int section = between(2, 6); section > 0; --section) {
            text += "## " + phrase(2, 4) + "\n\n";
            for (int block = between(1, 4); block > 0; --block) text += block_text() + "\n";
        }
        return text;
    }

private:
    // Both ends are included, and low must not exceed high.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::string term() {
        static const char* const kTerms[] = {"agenda", "sketch", "harbour", "lecture", "invoice", "garden",
                                             "kernel", "poem",   "route",   "budget",  "Köln",    "naïve",
                                             "résumé", "tiles",  "window",  "orchard", "ledger",  "summit"};
        // The last index is the size less one because between() can return its upper bound: 18
        // terms give 0 to 17.
        return kTerms[between(0, static_cast<int>(std::size(kTerms)) - 1)];
    }

    std::string phrase(int low, int high) {
        std::string out = term();
        // One term is already in place, so phrase(1, 1) skips the loop and phrase(2, 4) adds one
        // to three more.
        for (int n = between(low, high) - 1; n > 0; --n) out += " " + term();
        return out;
    }

    std::string sentence() {
        std::string out;
        for (int n = between(4, 12); n > 0; --n) {
            // Ten of the 17 values give markup or a link; the other seven fall to plain words.
            switch (between(0, 16)) {
            case 0: out += "**" + phrase(1, 3) + "**"; break;
            case 1: out += "*" + phrase(1, 2) + "*"; break;
            case 2: out += "[[" + term() + ":" + term() + "]]"; break;
            case 3: out += "[[" + term() + "|" + phrase(1, 2) + "]]"; break;
            case 4: out += "[" + phrase(1, 2) + "](https://example.org/" + term() + ")"; break;
            case 5: out += "@" + term(); break;
            case 6: out += "https://example.org/" + term() + "?id=" + std::to_string(between(1, 999)); break;
            case 7: out += "`" + term() + "()`"; break;
            // The text gets a single backslash, which keeps the asterisk from being read as
            // emphasis.
            case 8: out += "~~" + term() + "~~"; break;
            case 9: out += "3\\*4 = 12"; break;
            default: out += phrase(1, 4);
            }
            // n is 1 at the last piece, which gets the full stop instead of a space.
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
            // The first item is never nested, as it would have no parent. Nested items leave the
            // number alone, so a list can run "1.", a nested bullet, "2.".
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
        // Values 7 to 10 all give a plain paragraph, so about four blocks in eleven are prose.
        switch (between(0, 10)) {
        case 0: return list();
        case 1: return table();
        case 2: return "```cpp\nint " + term() + " = " + std::to_string(between(0, 99)) + ";\nreturn 0;\n```\n";
        case 3: return "```{code: lang=\"python\"}\nprint(\"" + term() + "\")\n```\n";
        case 4: return "![" + term() + "](./" + term() + ".png){width=" + std::to_string(between(50, 400)) + "px}\n";
        case 5: return "> " + sentence() + "> " + sentence();
        // Every block follows a blank line, so the dashes are a rule and do not turn the text
        // above into a heading.
        case 6: return "---\n\n" + sentence();
        default: return sentence() + sentence();
        }
    }

    std::mt19937 random_;
};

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
    // Done before the rounds so that this cost stays out of the parse time.
    parser.parse(files.front(), true);  // compiles the grammar

    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    std::vector<ParseTree> trees;
    // The trees kept here are the input of the dump below. The callback only appends, so it relies
    // on starting each round with an empty vector.
    double parse_seconds = bench::fastest_round(rounds, files.size(), trees, [&](std::vector<ParseTree>& out) {
        for (const auto& file : files) out.push_back(parser.parse(file, true));
    });

    std::vector<std::string> saved;
    double dump_seconds = bench::fastest_round(rounds, trees.size(), saved, [&](std::vector<std::string>& out) {
        for (const auto& tree : trees) {
            formats::markdown::Dumper dumper;  // one per store, as the page store does
            out.push_back(join(dumper.dump_page_file(tree), ""));
        }
    });
    // Counted apart from the bytes read, because a dumped page can differ in length from its
    // source.
    std::size_t written_bytes = 0;
    for (const auto& text : saved) written_bytes += text.size();

    // Tables are laid out anew by the first save; the next one must not
    // change the file.
    int stable = 0;
    // Compares the second save with the first, not with the generated text.
    for (const auto& file : saved)
        if (join(formats::markdown::Dumper().dump_page_file(parser.parse(file, true)), "") == file) ++stable;

    bench::print_rate("parse:", parse_seconds, count, read_bytes);
    bench::print_rate("dump: ", dump_seconds, count, written_bytes);
    std::printf("pages stable on the next save: %d of %d\n", stable, count);
    return 0;
}
