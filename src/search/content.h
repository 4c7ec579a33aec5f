#pragma once
// The content check of a page for one pattern, in the part that can run on
// a worker thread: read the page file, search its raw text, and only when
// that matches count the matches in its plain text, which the format tells
// without a parse for most pages and the parse gives for the others.

#include <string>

#include "base/regex.h"
#include "notebook/layout.h"
#include "notebook/path.h"
#include "parse/parsetree.h"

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

// Touches no notebook, page or index object, so it may run on any thread;
// the layout must not change meanwhile.
ContentScan scan_page_file(const FilesLayout& layout, const Path& path, const Regex& pattern);

}  // namespace quenzo::search
