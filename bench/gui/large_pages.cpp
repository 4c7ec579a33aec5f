/*
 * Generates three large wiki pages and writes them below a notebook folder, returning each page's
 * name, label and size in bytes. One pseudo-random generator supplies the filler words, link
 * targets and table numbers for all three, in sequence. An extra draw anywhere therefore changes
 * all the text after it, including the later pages. The mixed page also carries the marker words
 * by which the typing benchmark finds its places.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "bench/gui/figures.h"
#include "notebook/layout.h"

namespace quenzo::bench {

namespace {

namespace fs = std::filesystem;

const char* const PAGE_WORDS[] = {"the", "notes", "of", "a",     "meeting", "about", "garden",  "river", "plans",
                                  "and", "some", "ideas", "for", "later",   "with",  "friends", "small", "tools"};

const char* const HEADER =
    "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\nCreation-Date: 2026-01-01T10:00:00+01:00\n\n";

// The fixed seed makes repeated runs of one build produce the same text for the same page names.
class Text {
public:
    explicit Text(const std::vector<std::string>& names) : names_(names) {}

    std::string words(int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += std::string(i ? " " : "") + PAGE_WORDS[pick(std::size(PAGE_WORDS))];
        return out;
    }
    std::string link() { return "[[:" + names_[pick(names_.size())] + "]]"; }
    // Both bounds are inclusive, hence n - 1. n must be at least 1, since 0 would wrap to the
    // largest size_t; link() therefore needs a non-empty name list.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

private:
    // Held by reference: the caller's list must outlive this object.
    const std::vector<std::string>& names_;
    std::mt19937 rng_{42};
};

// One section of the mixed page; `marked` puts the typing markers in.
std::string mixed_section(Text& text, int n, bool marked) {
    std::string out = "===== Section " + std::to_string(n) + " =====\n\n";
    for (int p = 0; p < 3; ++p) {
        out += (marked && p == 1 ? std::string(MARK_PARAGRAPH) + " " : "") + text.words(12) + " **" + text.words(2) +
               "** " + text.words(8) + " //" + text.words(3) + "// " + text.link() + " " + text.words(10) + " __" +
               text.words(2) + "__ " + text.words(6) + ".\n\n";
    }
    for (int i = 0; i < 8; ++i) {
        out += (i % 2 ? "[*] " : "[ ] ") + (marked && i == 3 ? std::string(MARK_LIST) + " " : "") + text.words(7) +
               "\n";
        // Items 0, 3 and 6 get an indented child with a link, which with the three paragraphs
        // makes six links per section.
        if (i % 3 == 0) out += "\t* " + text.words(5) + " " + text.link() + "\n";
    }
    out += "* " + text.words(6) + "\n* " + text.words(4) + "\n\n";
    out += "| Name | Amount | Note |\n|:-----|-------:|------|\n";
    for (int r = 0; r < 5; ++r)
        out += "| " + (marked && r == 2 ? std::string(MARK_CELL) + " " : "") + text.words(2) + " | " +
               std::to_string(text.pick(1000)) + " | " + text.words(3) + " |\n";
    out += "\n'''\n" + text.words(10) + "\n  " + text.words(6) + "\n'''\n\n";
    return out;
}

std::size_t write_page(const std::string& folder, const std::string& name, const std::string& body) {
    const fs::path file = fs::path(folder) / (encode_filename(name) + ".txt");
    // The encoded name can contain folders, so the parent is created first.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    const std::string text = HEADER + body;
    out << text;
    if (!out) throw std::runtime_error("Could not write " + file.string());
    // The size includes the header, not just the body.
    return text.size();
}

}  // namespace

std::vector<LargePage> write_large_pages(const std::string& folder, const std::vector<std::string>& page_names) {
    Text text(page_names);
    std::vector<LargePage> pages;

    std::string mixed = "====== Mixed ======\n\n";
    const std::size_t target = 1024 * 1024;
    bool marked = false;
    for (int n = 1; mixed.size() < target; ++n) {
        // Only the first section begun at or past 524,288 bytes is marked. Each marker thus goes
        // in once, near the middle of the page, and a search for its first occurrence lands there.
        const bool mark = !marked && mixed.size() >= target / 2;
        mixed += mixed_section(text, n, mark);
        marked = marked || mark;
    }
    // The window benchmark opens these pages by the same names from its own table, so a rename
    // must be made in both places.
    pages.push_back({"Bench:Mixed", "1 MB mixed markup", write_page(folder, "Bench:Mixed", mixed)});

    std::string boxes = "====== Checkboxes ======\n\n";
    // Every third item is ticked, starting with item 0: 1,667 of the 5,000.
    for (int i = 0; i < 5000; ++i)
        boxes += std::string(i % 3 == 0 ? "[*] " : "[ ] ") + "Item " + std::to_string(i) + " " + text.words(5) + "\n";
    pages.push_back({"Bench:Checkboxes", "5,000-item checkbox list", write_page(folder, "Bench:Checkboxes", boxes)});

    std::string links = "====== Links ======\n\n";
    for (int i = 0; i < 2000; ++i) links += "* " + text.link() + " " + text.words(3) + "\n";
    pages.push_back({"Bench:Links", "2,000 links", write_page(folder, "Bench:Links", links)});
    return pages;
}

}  // namespace quenzo::bench
