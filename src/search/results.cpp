#include "search/results.h"

#include <algorithm>

#include "notebook/index/index.h"
#include "notebook/layout.h"
#include "notebook/notebook.h"
#include "notebook/page_format.h"

namespace quenzo {

namespace {

std::uint64_t next_serial() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

}  // namespace

PageSearchResult::PageSearchResult(Path path, int score)
    : search_score(score), path_(std::move(path)), serial_(next_serial()) {}

PageSearchResult::PageSearchResult(const PageIndexRecord& record, int score)
    : search_score(score), path_(record.name()), record_(record), serial_(next_serial()) {}

const PagePtr& PageSearchResult::get_page(const Notebook& notebook) {
    if (!page_) page_ = search::load_page(notebook, path_);
    return page_;
}

void PageSearchResult::add_search_snippet(std::string snippet, int score) {
    if (!search_snippets) search_snippets.emplace();
    search_snippets->push_back(std::move(snippet));
    search_score += score;
}

namespace search {

// The notebook does not hand out its cached pages yet; until it does, a
// search reads every page from its file.
PagePtr load_page(const Notebook& notebook, const Path& path) {
    const FilesLayout& layout = *notebook.layout();
    auto [file, folder] = layout.map_page(path);
    if (file->exists() && !layout.is_source_file(*file)) throw PageNotAvailableError(path, file);
    bool haschildren = false;
    if (notebook.index()) {
        try {
            haschildren = new_from_index<PagesView>(*notebook.index()).lookup_by_pagename(path).haschildren();
        } catch (const IndexNotFoundError&) {
        }
    }
    auto page = std::make_shared<Page>(path, haschildren, file, layout.get_attachments_folder(path),
                                       get_page_format(layout.get_format(*file)));
    if (notebook.readonly()) page->set_readonly(true);
    return page;
}

void keep_higher_score(PageSearchResult& kept, const PageSearchResult& other) {
    kept.search_score = std::max(kept.search_score, other.search_score);
}

}  // namespace search

}  // namespace quenzo
