#pragma once
// A generated notebook for benchmarks: wiki pages in nested namespaces with
// headings, paragraphs, links of every kind (some to pages that do not
// exist), tags and checkbox lists. The same seed gives the same notebook,
// so figures of different runs and benchmarks compare.

#include <cstddef>
#include <string>
#include <vector>

namespace quenzo::bench {

struct GeneratedNotebook {
    std::string folder;
    std::vector<std::string> page_names;  // in creation order, parents first
    std::size_t n_links = 0;
    std::size_t n_tags = 0;        // tag occurrences
    std::size_t n_checkboxes = 0;
    std::size_t n_bytes = 0;       // of all page files
    std::size_t n_task_lines = 0;  // lines added by GeneratorOptions::tasks
    std::size_t n_vocabulary_words = 0;  // words added by GeneratorOptions::vocabulary
};

// Extra content, off by default so that the plain notebook stays the same
// for every seed.
struct GeneratorOptions {
    // Task lines as people write them: labelled lines ("TODO", "FIXME")
    // with priorities, start and due dates and tags, list headings, and
    // nested checkboxes.
    bool tasks = false;
    // This many of the pages are journal day pages ("Journal:2026:01:01"
    // on), one per day, with tasks when `tasks` is set.
    std::size_t journal_pages = 0;
    // A paragraph on every page drawn from a vocabulary of this many made-up
    // words with a skewed use, as in natural text: the word of rank k comes
    // about 1/(k+1) times as often as the first, so the first few are on
    // nearly every page and most words on a handful or none.
    std::size_t vocabulary = 0;
    // Pages about ten times as long, each paragraph with more links and
    // tags: the shape of a notebook of fewer, longer pages.
    bool long_pages = false;
};

// The vocabulary word of a rank (0 the most common): syllables, two or
// more, different for every rank.
std::string vocabulary_word(std::size_t rank);

// Writes "notebook.quenzo" and `n_pages` page files into `folder` (made
// when missing). Namespaces branch ten ways: "Area 3:Project 7:Topic 1".
GeneratedNotebook generate_notebook(const std::string& folder, std::size_t n_pages, unsigned seed = 1,
                                    const GeneratorOptions& options = {});

}  // namespace quenzo::bench
