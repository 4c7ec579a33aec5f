#pragma once
// A linker for writer tests: page names become "./" plus the name with "/"
// for ":" and ".html"; anchors and other kinds of links stay as written;
// links starting "nourl:" have no target; images go below "files/".

#include <memory>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "formats/dumper.h"
#include "parse/links.h"
#include "parse/parsetree.h"

namespace quenzo::testing {

class StubLinker : public BaseLinker {
public:
    std::string link(std::string_view link) override {
        if (link.starts_with("nourl:")) return {};
        if (link.starts_with('#') || link_type(link) != "page") return std::string(link);
        return "./" + replace_all(lstrip(link, ":"), ":", "/") + ".html";
    }
    std::string img(std::string_view src) override {
        if (src.find("://") != std::string_view::npos) return std::string(src);
        return "files/" + lstrip(src, "./");
    }
};

inline ParseTree tree_of(std::string_view xml) {
    ParseTree tree;
    tree.fromstring(xml);
    return tree;
}

// A writer's output, with a StubLinker, for the content of a page's root.
template <class DumperType>
std::string dump_with_stub_linker(std::string_view root_content, ValueMap options = {}) {
    DumperType dumper(std::make_shared<StubLinker>(), std::move(options));
    return join(dumper.dump(tree_of("<quenzo-tree>" + std::string(root_content) + "</quenzo-tree>")), "");
}

}  // namespace quenzo::testing
