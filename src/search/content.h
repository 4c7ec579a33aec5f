#pragma once
// The content check of a page for one pattern, in the part that can run on
// a worker thread: read the page file, search its raw text, and only when
// that matches count the matches in its plain text, which the format tells
// without a parse for most pages and the parse gives for the others. A
// search of the whole notebook spreads that check over the worker threads,
// which hand back only the pages that pass.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/regex.h"
#include "notebook/index/files.h"
#include "notebook/index/pages.h"
#include "notebook/layout.h"
#include "notebook/path.h"
#include "parse/parsetree.h"
#include "search/results.h"
#include "base/workers.h"

namespace quenzo::search {

struct ContentScan {
    enum class Outcome {
        NoText,   // no source file
        NoMatch,  // the raw text does not hold the pattern: never parsed
        Counted,  // `count` matches in the plain text
        Failed,   // reading or parsing failed: `failure` tells why
    };
    Outcome outcome = Outcome::NoText;
    int count = 0;
    std::string failure;
};

// Non-overlapping matches of the pattern in the text of the tree, markup
// left out.
int count_matches(const ParseTree& tree, const Regex& pattern);
int count_matches(std::string_view plain_text, const Regex& pattern);
// With a match object that the caller keeps for later calls.
int count_matches(std::string_view plain_text, const Regex& pattern, RegexMatch& match);

// Touches no notebook, page or index object, so it may run on any thread;
// the layout must not change meanwhile.
ContentScan scan_page_file(const FilesLayout& layout, const Path& path, const Regex& pattern);

// Whether a page passes the content check of a term, plain or negated,
// after its scan; a page that passes has its score raised by scan.count.
bool passes(const ContentScan& scan, bool negate);

// A page of a scanned run of index rows that passed the check, as the
// result to hand on, or whose reading failed (the page then does not pass).
struct ScannedPage {
    std::size_t place = 0;  // in the run
    PageSearchResultPtr result;
    std::optional<std::string> failure;
};

// The content check of every page of a run of the walk, in run order:
// only pages that pass (or fail) are reported, so most pages of a search
// for a rare word cost no result at all. Like scan_page_file, for any
// thread. The time of each page file read is reported to `files` when
// given.
std::vector<ScannedPage> scan_pages(const FilesLayout& layout, const std::vector<PagesViewInternal::WalkedName>& pages,
                                    const Regex& pattern, bool negate, SplitFilesCheck* files = nullptr);

// The content check of every page of the walk of the index (its names, see
// PagesViewInternal::walk_names), on the worker threads a run of pages per
// job, handed back run by run in walk order. Jobs are handed out as far as
// keeps every worker busy, from the start: the workers read while the
// caller does other work. While the caller waits for a run, `meanwhile` is
// called every few milliseconds (a search's callback, which throws once it
// is cancelled); a scan that goes drops the jobs not started yet. Main
// thread only.
class NotebookScan {
public:
    struct Run {
        std::size_t size = 0;  // pages in the run, passed or not
        std::vector<ScannedPage> passed;
    };

    // `files`: the index check under way, which the scan carries on.
    NotebookScan(std::vector<PagesViewInternal::WalkedName> walk, std::shared_ptr<const FilesLayout> layout,
                 std::shared_ptr<const Regex> pattern, bool negate, std::shared_ptr<SplitFilesCheck> files = nullptr,
                 std::function<void()> meanwhile = {});
    // The next run, once it is checked; nullopt after the last.
    std::optional<Run> next();

private:
    void hand_out();

    std::vector<PagesViewInternal::WalkedName> walk_;
    std::size_t next_page_ = 0;
    std::shared_ptr<const FilesLayout> layout_;
    std::shared_ptr<const Regex> pattern_;
    bool negate_;
    std::shared_ptr<SplitFilesCheck> files_;
    std::function<void()> meanwhile_;
    std::optional<OrderedJobs<Run>> jobs_;
};

}  // namespace quenzo::search
