#include "notebook/index/page_content.h"

#include "newfs/local.h"
#include "notebook/page_format.h"
#include "parse/tokens.h"

namespace quenzo {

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
    content->tag_names = content->tree.iter_tag_names();
    content->plain_text = tree_to_text(content->tree);
    return content;
}

}  // namespace quenzo
