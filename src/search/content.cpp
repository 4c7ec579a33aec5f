#include "search/content.h"

#include <exception>

#include "base/errors_report.h"
#include "newfs/errors.h"
#include "notebook/page_format.h"
#include "parse/tokens.h"

namespace quenzo::search {

int count_matches(const ParseTree& tree, const Regex& pattern) {
    return count_matches(tokens_to_text(tree.iter_tokens()), pattern);
}

int count_matches(std::string_view plain_text, const Regex& pattern) {
    return static_cast<int>(pattern.find_all(plain_text).size());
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

std::vector<ScannedPage> scan_pages(const FilesLayout& layout, const std::vector<PageIndexRecord>& rows,
                                    const Regex& pattern, bool negate) {
    std::vector<ScannedPage> passed;
    for (std::size_t place = 0; place < rows.size(); ++place) {
        const PageIndexRecord& row = rows[place];
        // A row without file (a placeholder, a folder of pages) has no text.
        const ContentScan scan = row.hascontent() ? scan_page_file(layout, row, pattern) : ContentScan{};
        if (scan.outcome == ContentScan::Outcome::Failed)
            passed.push_back({place, std::make_shared<PageSearchResult>(row), scan.failure});
        else if (passes(scan, negate))
            passed.push_back({place, std::make_shared<PageSearchResult>(row, 1 + scan.count), std::nullopt});
    }
    return passed;
}

}  // namespace quenzo::search
