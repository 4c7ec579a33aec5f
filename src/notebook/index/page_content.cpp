#include "notebook/index/page_content.h"

#include "newfs/local.h"
#include "notebook/index/pages.h"
#include "notebook/page_format.h"
#include "parse/tokens.h"

namespace quenzo {

std::string link_anchorkey(const HRef& href) {
    const auto parts = href.parts();
    return index_pages::sort_key(parts.empty() ? std::string() : parts.front());
}

std::shared_ptr<const PageIndexContent> PageIndexContent::read(const File& file, const PageFormat& format) {
    auto content = std::make_shared<PageIndexContent>();
    try {
        // The time of what is read: a write after it shows as a later time,
        // and the index then reads the file itself. A local file's read
        // keeps the status it opened the file with, so that one open answers
        // both; elsewhere the time is asked first.
        std::string text;
        if (fs_cast<LocalFSObjectBase>(file)) {
            const LocalReadMemo reads;
            text = file.read_replacing_invalid();
            content->mtime = file.mtime();
        } else {
            content->mtime = file.mtime();
            text = file.read_replacing_invalid();
        }
        content->tree = format.parse_file(text);
    } catch (...) {
        return nullptr;
    }
    content->links = iter_href(content->tree);
    content->link_anchorkeys.reserve(content->links.size());
    for (const HRef& href : content->links) content->link_anchorkeys.push_back(link_anchorkey(href));
    content->tag_names = content->tree.iter_tag_names();
    content->tag_sortkeys.reserve(content->tag_names.size());
    for (const std::string& name : content->tag_names) content->tag_sortkeys.push_back(index_pages::sort_key(name));
    content->plain_text = tree_to_text(content->tree);
    return content;
}

}  // namespace quenzo
