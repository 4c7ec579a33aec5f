#include "notebook/index/page_content.h"

#include "notebook/page_format.h"
#include "parse/tokens.h"

namespace quenzo {

std::shared_ptr<const PageIndexContent> PageIndexContent::read(const File& file, const PageFormat& format) {
    auto content = std::make_shared<PageIndexContent>();
    try {
        // The time first: a write after it shows as a later time, and the
        // index then reads the file itself.
        content->mtime = file.mtime();
        content->tree = format.parse_file(file.read_replacing_invalid());
    } catch (...) {
        return nullptr;
    }
    content->links = iter_href(content->tree);
    content->tag_names = content->tree.iter_tag_names();
    content->plain_text = tree_to_text(content->tree);
    return content;
}

}  // namespace quenzo
