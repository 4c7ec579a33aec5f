/*
 * Builds a notebook on disk from seeded random draws and counts what it puts in. The whole page
 * tree is laid out in memory first, because links are picked by page index and need a page's
 * children and siblings to be known; then the area pages are written, and the journal pages last.
 * Writer makes the text of a page and VocabularyDraw an optional extra paragraph, both adding to
 * the same counters. A draw advances its generator, so the order of calls is part of the output:
 * adding or moving one changes what follows for a given seed.
 */
#include "bench/common/notebook_generator.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "datetimetz/datetime.h"
#include "notebook/layout.h"

namespace quenzo::bench {

namespace {

const char* const LEVEL_WORDS[] = {"Area", "Project", "Topic", "Note", "Detail", "Item"};
// Sentences and task texts draw evenly from this table, so its length sets how common a word is:
// 24 entries, about one word in 24 each. Adding or moving an entry changes the text a seed gives.
const char* const WORDS[] = {"index",  "page",   "notebook", "link",  "text",  "plan",   "idea",  "review",
                             "garden", "river",  "stone",    "paper", "light", "signal", "quiet", "number",
                             "table",  "window", "market",   "cloud", "green", "simple", "early", "house"};

// All two letters long and all different, so a word splits into syllables in one way only;
// vocabulary_word relies on this to keep ranks apart.
const char* const SYLLABLES[] = {"ka", "lo", "mi", "ne", "ru", "ta", "so", "vi", "de", "pa",
                                 "go", "ze", "bi", "fu", "ha", "jo", "ly", "qu", "wa", "xe"};

// Ranks drawn with weight 1/(rank+1), from a generator of its own so that
// the rest of the notebook is the same with and without the vocabulary.
class VocabularyDraw {
public:
    VocabularyDraw(std::size_t size, unsigned seed) : rng_(seed) {
        cumulative_.reserve(size);
        double total = 0;
        // Running sums of the weights: for a size of 3 they are 1, 1.5 and about 1.83.
        for (std::size_t k = 0; k < size; ++k) cumulative_.push_back(total += 1.0 / static_cast<double>(k + 1));
    }

    std::string paragraph(GeneratedNotebook& stats) {
        if (cumulative_.empty()) return {};
        std::string text;
        const int words = std::uniform_int_distribution<int>(40, 120)(rng_);
        for (int w = 0; w < words; ++w) {
            const double at = std::uniform_real_distribution<double>(0, cumulative_.back())(rng_);
            // The first sum above the drawn value gives the rank: with sums 1, 1.5 and 1.83, a
            // draw of 1.2 gives rank 1. Rounding can make a draw equal the last sum, where
            // upper_bound returns the end; the min below brings that back to the last rank.
            const auto rank = static_cast<std::size_t>(
                std::upper_bound(cumulative_.begin(), cumulative_.end(), at) - cumulative_.begin());
            text += (w ? " " : "") + vocabulary_word(std::min(rank, cumulative_.size() - 1));
        }
        stats.n_vocabulary_words += static_cast<std::size_t>(words);
        return text + ".\n\n";
    }

private:
    std::mt19937 rng_;
    std::vector<double> cumulative_;
};

// Holds a reference to the name list, so the list must outlive the writer. Helpers named task_
// draw from task_rng_ and the others from rng_; mixing them up would change the plain text once
// tasks are turned on.
class Writer {
public:
    // Tasks draw from a generator of their own, so that the rest of a page
    // is the same with and without them.
    Writer(const std::vector<std::string>& names, unsigned seed, bool long_pages)
        : names_(names), rng_(seed), task_rng_(seed + 7919), long_pages_(long_pages) {}

    // Task lines: a labelled paragraph line, sometimes a list heading with
    // its list, and checkboxes with sub-items, dates, priorities and tags.
    std::string tasks(GeneratedNotebook& stats) {
        // The three parts below add on average 1/3, 1/10 * 3 = 0.3 and 1/4 * 2 * (1 + 2/3) = 0.83
        // lines, about 1.47 together.
        std::string text;
        // About one and a half task lines a page, on top of the checkboxes
        // of every generated page.
        const int lines = task_pick(0, 2) == 0 ? 1 : 0;
        for (int l = 0; l < lines; ++l) {
            text += std::string(task_pick(0, 3) ? "TODO " : "FIXME ") + task_sentence() + task_marks() + "\n";
            ++stats.n_task_lines;
        }
        if (task_pick(0, 9) == 0) {
            text += "\nTODO @tag" + std::to_string(task_pick(0, 49)) + task_marks() + "\n";
            const int items = task_pick(1, 3);
            for (int i = 0; i < items; ++i) text += "[ ] " + task_sentence() + "\n";
            stats.n_task_lines += 1 + items;
        }
        text += "\n";
        const int boxes = task_pick(0, 3) == 0 ? task_pick(1, 3) : 0;
        for (int b = 0; b < boxes; ++b) {
            text += std::string(task_pick(0, 2) ? "[ ] " : "[*] ") + task_sentence() + task_marks() + "\n";
            const int subs = task_pick(0, 2) ? 0 : task_pick(1, 3);
            for (int i = 0; i < subs; ++i)
                text += std::string("\t") + (task_pick(0, 1) ? "[ ] " : "[*] ") + task_sentence() + task_marks() + "\n";
            stats.n_task_lines += 1 + subs;
        }
        return text + "\n";
    }

    std::string journal_page(const std::string& date, bool with_tasks, GeneratedNotebook& stats) {
        std::string text =
            "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\nCreation-Date: 2026-01-01T10:00:00+01:00\n\n";
        text += "====== " + date + " ======\n\n" + sentence(pick(8, 30)) + ".\n\n";
        if (with_tasks) text += tasks(stats);
        return text;
    }

    // Both lists hold indices into names_. The siblings include the page itself, so a page can
    // link to its own name.
    std::string page(std::size_t i, const std::vector<std::size_t>& children, const std::vector<std::size_t>& siblings,
                     GeneratedNotebook& stats) {
        const std::string basename = basename_of(names_[i]);
        std::string text =
            "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\nCreation-Date: 2026-01-01T10:00:00+01:00\n\n";
        text += "====== " + basename + " ======\n\n";
        const int paragraphs = long_pages_ ? pick(15, 35) : pick(1, 4);
        for (int p = 0; p < paragraphs; ++p) {
            text += sentence(pick(8, 30));
            // Links as people write them: to a sibling or a page beside
            // an ancestor (floating), to any page (absolute), to a
            // sub-page (relative), to a namesake elsewhere, and one in
            // twenty to a page that does not exist yet.
            const int links = long_pages_ ? pick(2, 8) : pick(0, 3);
            for (int l = 0; l < links; ++l) {
                // Drawn for every link, even when the kind has no use for it; drawing it only
                // where needed would shift the later draws and change the pages of a seed.
                const std::string& other = names_[pick_index(names_.size())];
                // Twenty even outcomes: 0 is a missing page, 1 to 6 a sibling, 7 to 9 a sub-page,
                // 10 and 11 a namesake, 12 to 15 absolute, 16 to 19 labelled. A failed emptiness
                // test falls through to a later branch: on a page without children, 7 to 9 also
                // become namesakes, 5 in 20 instead of 2.
                const int kind = pick(0, 19);
                if (kind == 0) {
                    text += " [[Missing " + std::to_string(pick(0, 500)) + "]]";
                } else if (kind < 7 && !siblings.empty()) {
                    text += " [[" + basename_of(names_[siblings[pick_index(siblings.size())]]) + "]]";
                } else if (kind < 10 && !children.empty()) {
                    text += " [[+" + basename_of(names_[children[pick_index(children.size())]]) + "|a sub-page]]";
                } else if (kind < 12) {
                    text += " [[" + basename_of(other) + "]]";
                } else if (kind < 16) {
                    text += " [[:" + other + "]]";
                } else {
                    text += " see [[" + other + "|this page]]";
                }
                ++stats.n_links;
            }
            const int tags = long_pages_ ? pick(1, 4) : pick(0, 2);
            for (int t = 0; t < tags; ++t) {
                text += " @tag" + std::to_string(pick(0, 199));
                ++stats.n_tags;
            }
            text += ".\n\n";
        }
        // Not scaled by long_pages_. Checkboxes added by tasks() count in n_task_lines instead.
        const int boxes = pick(0, 4);
        for (int b = 0; b < boxes; ++b) {
            text += std::string(pick(0, 1) ? "[*] " : "[ ] ") + sentence(pick(3, 8)) + "\n";
            ++stats.n_checkboxes;
        }
        return text;
    }

private:
    static std::string basename_of(const std::string& name) {
        auto sep = name.rfind(':');
        return sep == std::string::npos ? name : name.substr(sep + 1);
    }
    // Both bounds are included, so pick(0, 3) has four outcomes; pick_index takes a count instead.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
    int task_pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(task_rng_); }
    std::string task_sentence() {
        std::string text;
        const int words = task_pick(2, 6);
        for (int w = 0; w < words; ++w) text += std::string(w ? " " : "") + WORDS[task_pick(0, std::size(WORDS) - 1)];
        return text;
    }
    // Priority, dates and tags, each on some of the tasks.
    std::string task_marks() {
        std::string text;
        if (task_pick(0, 3) == 0) text += " " + std::string(task_pick(1, 3), '!');
        // Days stop at 28 so that the date exists in whichever month is drawn.
        if (task_pick(0, 4) == 0) text += format_date(" <2026-%02d-%02d", task_pick(1, 12), task_pick(1, 28));
        if (task_pick(0, 6) == 0) text += format_date(" >2026-%02d-%02d", task_pick(1, 12), task_pick(1, 28));
        if (task_pick(0, 3) == 0) text += " @tag" + std::to_string(task_pick(0, 49));
        if (task_pick(0, 19) == 0) text += " @waiting";
        return text;
    }
    static std::string format_date(const char* pattern, int month, int day) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, pattern, month, day);
        return buffer;
    }
    // n must not be 0, or n - 1 wraps round to the largest size_t. page() tests siblings and
    // children for this, and names_ holds at least the page being written.
    std::size_t pick_index(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    std::string sentence(int words) {
        std::string text;
        for (int w = 0; w < words; ++w) {
            if (w) text += ' ';
            text += WORDS[pick_index(std::size(WORDS))];
        }
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return text;
    }

    const std::vector<std::string>& names_;
    std::mt19937 rng_;
    std::mt19937 task_rng_;
    bool long_pages_;
};

}  // namespace

std::string vocabulary_word(std::size_t rank) {
    const std::size_t n = std::size(SYLLABLES);
    // Two syllables for the first n*n ranks, three for the next n*n*n...
    std::size_t length = 2;
    std::size_t span = n * n;
    // Takes off the ranks used up by shorter words: with 20 syllables, rank 400 becomes 0 among
    // the three-syllable words and gives "kakaka".
    while (rank >= span) {
        rank -= span;
        span *= n;
        ++length;
    }
    std::string word;
    // Base-20 digits, lowest first: rank 23 is 3 then 1, "nelo". Zero digits are written too, so
    // rank 0 is "kaka".
    for (std::size_t i = 0; i < length; ++i, rank /= n) word += SYLLABLES[rank % n];
    return word;
}

GeneratedNotebook generate_notebook(const std::string& folder, std::size_t n_pages, unsigned seed,
                                    const GeneratorOptions& options) {
    namespace fs = std::filesystem;
    GeneratedNotebook result;
    result.folder = folder;
    // Journal pages come out of n_pages, not on top of it. The min keeps the subtraction below
    // from wrapping when more days than pages are asked for.
    const std::size_t n_journal = std::min(options.journal_pages, n_pages);
    const std::size_t n_area = n_pages - n_journal;

    // Breadth first: ten top-level pages, then ten children for each page
    // in turn, until there are enough.
    std::vector<std::size_t> depth;
    std::vector<std::vector<std::size_t>> children;
    std::vector<std::size_t> top_level;
    for (std::size_t i = 0; i < 10 && i < n_area; ++i) {
        result.page_names.push_back(std::string(LEVEL_WORDS[0]) + " " + std::to_string(i));
        depth.push_back(0);
        top_level.push_back(i);
    }
    // A parent adds up to ten pages, so the list grows faster than parent advances and
    // depth[parent] exists. Children get consecutive indices: parent 12, "Area 0:Project 2", gets
    // 130 to 139 when there are enough pages.
    for (std::size_t parent = 0; result.page_names.size() < n_area; ++parent) {
        children.resize(result.page_names.size());
        // Deeper levels than there are words for go on using the last one, "Item".
        const std::size_t level = std::min<std::size_t>(depth[parent] + 1, std::size(LEVEL_WORDS) - 1);
        for (int c = 0; c < 10 && result.page_names.size() < n_area; ++c) {
            children[parent].push_back(result.page_names.size());
            result.page_names.push_back(result.page_names[parent] + ":" + LEVEL_WORDS[level] + " " + std::to_string(c));
            depth.push_back(depth[parent] + 1);
        }
    }
    children.resize(result.page_names.size());
    // These pointers lead into children and top_level, so neither may be resized from here on.
    // Top-level pages keep the default.
    std::vector<const std::vector<std::size_t>*> siblings(result.page_names.size(), &top_level);
    for (const auto& group : children)
        for (std::size_t child : group) siblings[child] = &group;

    fs::create_directories(folder);
    std::ofstream(fs::path(folder) / "notebook.quenzo")
        << "[Notebook]\nversion=0.4\nname=Generated\nhome=Area 0\nshared=True\nendofline=unix\n"
           "default_file_format=quenzo-wiki\ndefault_file_extension=.txt\nnotebook_layout=files\n";
    Writer writer(result.page_names, seed, options.long_pages);
    VocabularyDraw vocabulary(options.vocabulary, seed + 104729);
    for (std::size_t i = 0; i < result.page_names.size(); ++i) {
        const fs::path file = fs::path(folder) / (encode_filename(result.page_names[i]) + ".txt");
        fs::create_directories(file.parent_path());
        std::string text = writer.page(i, children[i], *siblings[i], result);
        if (options.tasks) text += writer.tasks(result);
        text += vocabulary.paragraph(result);
        std::ofstream out(file, std::ios::binary);
        out << text;
        if (!out) throw std::runtime_error("Could not write " + file.string());
        // Matches the length of the file because binary mode leaves newlines untranslated.
        result.n_bytes += text.size();
    }
    const Date first_day(2026, 1, 1);
    for (std::size_t i = 0; i < n_journal; ++i) {
        const Date day = first_day.add_days(static_cast<std::int64_t>(i));
        const std::string iso = day.isoformat();
        // Cuts year, month and day out of the ISO date: i = 31 is 2026-02-01 and gives
        // "Journal:2026:02:01".
        const std::string name = "Journal:" + iso.substr(0, 4) + ":" + iso.substr(5, 2) + ":" + iso.substr(8, 2);
        // Appended after the area pages are written, so no link drawn from the name list leads to
        // a journal page. The writer sees the list grow through its reference, but journal_page
        // does not read it.
        result.page_names.push_back(name);
        const fs::path file = fs::path(folder) / (encode_filename(name) + ".txt");
        fs::create_directories(file.parent_path());
        const std::string text = writer.journal_page(iso, options.tasks, result);
        std::ofstream out(file, std::ios::binary);
        out << text;
        if (!out) throw std::runtime_error("Could not write " + file.string());
        result.n_bytes += text.size();
    }
    return result;
}

}  // namespace quenzo::bench
