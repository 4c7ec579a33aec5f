#include "search/content.h"

#include <exception>

#include "base/errors_report.h"
#include "newfs/errors.h"
#include "notebook/page_format.h"
#include "parse/tokens.h"

namespace quenzo::search {

int count_matches(const ParseTree& tree, const Regex& pattern) {
    const std::string text = tokens_to_text(tree.iter_tokens());
    return static_cast<int>(pattern.find_all(text).size());
}

ContentScan scan_page_file(const FilesLayout& layout, const Path& path, const Regex& pattern) {
    ContentScan scan;
    try {
        // Most pages have their file under the default extension: reading it
        // straight away spares the look for it that mapping the page makes.
        FilePtr file = layout.root()->file(encode_filename(path.name()) + layout.default_extension());
        std::string text;
        try {
            text = file->read();
        } catch (const FileNotFoundError&) {
            file = layout.map_page(path).first;
            try {
                text = file->read();
            } catch (const FileNotFoundError&) {
                return scan;
            }
        }
        if (!pattern.contains(text)) {
            scan.outcome = ContentScan::Outcome::NoMatch;
            return scan;
        }
        const ParseTree tree = get_page_format(layout.get_format(*file))->parse_file(text);
        scan.outcome = ContentScan::Outcome::Parsed;
        scan.count = count_matches(tree, pattern);
    } catch (...) {
        scan.outcome = ContentScan::Outcome::Failed;
        scan.failure = describe_failure(std::current_exception());
    }
    return scan;
}

}  // namespace quenzo::search
