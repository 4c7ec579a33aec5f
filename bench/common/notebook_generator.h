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
};

// Writes "notebook.quenzo" and `n_pages` page files into `folder` (made
// when missing). Namespaces branch ten ways: "Area 3:Project 7:Topic 1".
GeneratedNotebook generate_notebook(const std::string& folder, std::size_t n_pages, unsigned seed = 1);

}  // namespace quenzo::bench
