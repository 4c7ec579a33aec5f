#include "search/content.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "base/errors_report.h"
#include "newfs/errors.h"
#include "notebook/page_format.h"
#include "parse/tokens.h"

namespace quenzo::search {

int count_matches(const ParseTree& tree, const Regex& pattern) {
    return count_matches(tree_to_text(tree), pattern);
}

// As find_all() finds them, without keeping them: one match object serves
// every step, and the text is checked as UTF-8 once.
int count_matches(std::string_view plain_text, const Regex& pattern) {
    int count = 0;
    RegexMatch match;
    Regex::Utf8 utf8 = Regex::Utf8::Check;
    for (std::size_t pos = 0; pos <= plain_text.size() && pattern.search(plain_text, pos, utf8, match); ++count) {
        utf8 = Regex::Utf8::Valid;
        pos = match.end();
        // An empty match steps over one whole character.
        if (pos == match.start()) {
            ++pos;
            while (pos < plain_text.size() && (static_cast<unsigned char>(plain_text[pos]) & 0xC0) == 0x80) ++pos;
        }
    }
    return count;
}

ContentScan scan_page_file(const FilesLayout& layout, const Path& path, const Regex& pattern) {
    ContentScan scan;
    try {
        // Most pages have their file under the default extension: reading it
        // straight away spares the look for it that mapping the page makes.
        FilePtr file = layout.root()->file(encode_filename(path.name()) + layout.default_extension());
        // Bytes that are no UTF-8 read as U+FFFD, as the index and the
        // page parsers read them: such a page is still searched.
        std::string text;
        try {
            text = file->read_replacing_invalid();
        } catch (const FileNotFoundError&) {
            file = layout.map_page(path).first;
            try {
                text = file->read_replacing_invalid();
            } catch (const FileNotFoundError&) {
                return scan;
            }
        }
        if (!pattern.contains(text)) {
            scan.outcome = ContentScan::Outcome::NoMatch;
            return scan;
        }
        const PageFormatPtr format = get_page_format(layout.get_format(*file));
        scan.outcome = ContentScan::Outcome::Counted;
        // Most pages hold little markup: their text is had without building
        // a tree, and the count is the same.
        if (auto plain = format->text_without_parse(text))
            scan.count = count_matches(*plain, pattern);
        else
            scan.count = count_matches(format->parse_file(text), pattern);
    } catch (...) {
        scan.outcome = ContentScan::Outcome::Failed;
        scan.failure = describe_failure(std::current_exception());
    }
    return scan;
}

bool passes(const ContentScan& scan, bool negate) {
    switch (scan.outcome) {
    case ContentScan::Outcome::NoText:
    case ContentScan::Outcome::NoMatch:
        return negate;
    case ContentScan::Outcome::Failed:
        return false;
    case ContentScan::Outcome::Counted:
        break;
    }
    return (scan.count > 0) != negate;
}

std::vector<ScannedPage> scan_pages(const FilesLayout& layout, const std::vector<PagesViewInternal::WalkedName>& pages,
                                    const Regex& pattern, bool negate) {
    std::vector<ScannedPage> passed;
    for (std::size_t place = 0; place < pages.size(); ++place) {
        const Path path(pages[place].name);
        // A row without file (a placeholder, a folder of pages) has no text.
        const ContentScan scan = pages[place].hascontent ? scan_page_file(layout, path, pattern) : ContentScan{};
        if (scan.outcome == ContentScan::Outcome::Failed)
            passed.push_back({place, std::make_shared<PageSearchResult>(path), scan.failure});
        else if (passes(scan, negate))
            passed.push_back({place, std::make_shared<PageSearchResult>(path, 1 + scan.count), std::nullopt});
    }
    return passed;
}

// A run of pages per job: big enough that handing over costs little beside
// reading the files, small enough to keep every worker busy from the
// start. Jobs under way per worker.
constexpr std::size_t SCAN_RUN = 64;
constexpr std::size_t SCAN_JOBS_PER_WORKER = 4;

NotebookScan::NotebookScan(std::vector<PagesViewInternal::WalkedName> walk, std::shared_ptr<const FilesLayout> layout,
                           std::shared_ptr<const Regex> pattern, bool negate)
    : walk_(std::move(walk)), layout_(std::move(layout)), pattern_(std::move(pattern)), negate_(negate) {
    hand_out();
}

void NotebookScan::hand_out() {
    while (next_page_ < walk_.size() && !(jobs_ && jobs_->full())) {
        const std::size_t end = std::min(walk_.size(), next_page_ + SCAN_RUN);
        std::vector<PagesViewInternal::WalkedName> pages(std::make_move_iterator(walk_.begin() + next_page_),
                                                         std::make_move_iterator(walk_.begin() + end));
        next_page_ = end;
        // Started only now: the walk read the index while the process had
        // no other thread, and so each of its calls into the database
        // locked cheaply.
        if (!jobs_) jobs_.emplace(WorkerPool::shared(), SCAN_JOBS_PER_WORKER * WorkerPool::shared().size());
        // The job owns what it reads: it may outlive the scan.
        jobs_->submit([layout = layout_, pattern = pattern_, negate = negate_, pages = std::move(pages)] {
            return Run{pages.size(), scan_pages(*layout, pages, *pattern, negate)};
        });
    }
}

std::optional<NotebookScan::Run> NotebookScan::next() {
    hand_out();
    if (!jobs_ || jobs_->empty()) return std::nullopt;
    return jobs_->take();
}

}  // namespace quenzo::search
