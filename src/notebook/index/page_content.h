#pragma once
// What the index takes from the text of one page file, made apart from the
// database so that it can be made on any thread. A background store reads
// back and parses the file it has just written on its worker thread and
// hands the result to the index on the main loop (Index::update_file),
// which then only writes the rows. The indexers use the parts made here
// (links, tags, plain text) and fall back to the tree for the rest.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "newfs/base.h"
#include "notebook/path.h"
#include "parse/parsetree.h"

namespace quenzo {

class PageFormat;

// The key by which the links table finds a link's anchor: the sort key of
// its first part.
std::string link_anchorkey(const HRef& href);

struct PageIndexContent {
    // The file's time once written: the content serves an update of the
    // file's row only while the file still has that time.
    double mtime = 0;
    // The tree the index would read from the file.
    ParseTree tree;
    // iter_href(tree) and tree.iter_tag_names(), each with the sort keys
    // the index stores for them (of a link's first part; of a tag's name),
    // made here rather than on the thread that writes the rows.
    std::vector<HRef> links;
    std::vector<std::string> link_anchorkeys;
    std::vector<std::string> tag_names;
    std::vector<std::string> tag_sortkeys;

    // For tokens_to_text(tree.iter_tokens()): the full-text index's text.
    std::string plain_text;

    // Reads and parses the file as the index does; null when the file is
    // not there or cannot be read (the index then meets it as it is).
    static std::shared_ptr<const PageIndexContent> read(const File& file, const PageFormat& format);
};

}  // namespace quenzo
