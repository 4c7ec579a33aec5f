// The Markdown format: any text reads into a tree without failing or
// hanging, the tree writes as Markdown and that text reads again; the front
// matter reads back the fields it was written from.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/strings.h"
#include "formats/markdown.h"
#include "fuzz_support.h"
#include "fuzz_tree.h"
#include "parse/parsetree.h"

namespace quenzo::fuzz {
namespace {

std::string fields_text(const HeaderFields& fields) {
    std::string text;
    for (const auto& [name, value] : fields) text += name + ": " + value + "\n";
    return text;
}

}  // namespace
}  // namespace quenzo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    FuzzInput input(data, size);
    const bool file_input = input.byte() & 1;
    std::string_view text = input.rest();
    LogCapture quiet;

    ParseTree tree = formats::markdown::Parser().parse(text, file_input);
    // The XML form is the clipboard's; it must read back as the same tree.
    check_xml_round_trip(tree);

    formats::markdown::Dumper dumper;
    std::string written = join(file_input ? dumper.dump_page_file(tree) : dumper.dump(tree), "");
    (void)formats::markdown::Parser().parse(written, file_input);

    if (file_input && is_valid_utf8(text)) {
        std::string block = formats::markdown::dump_yaml_front_matter(tree.meta);
        auto [rest, fields] = formats::markdown::parse_yaml_front_matter(block + "\n");
        check_equal("front matter read back", fields_text(tree.meta), fields_text(fields));
    }
    return 0;
}
