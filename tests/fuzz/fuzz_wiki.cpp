// The native wiki format: any text reads into a tree without failing, in
// every format version; and a page of the current version, parsed, written
// and parsed again, gives the same tree and header fields.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/strings.h"
#include "formats/headers.h"
#include "formats/wiki.h"
#include "fuzz_support.h"
#include "parse/parsetree.h"

namespace quenzo::fuzz {
namespace {

const char* const kVersions[] = {"quenzo 0.6", "quenzo 0.5", "quenzo 0.4", "quenzo 0.3"};

// The grammar version a text is read with: its own "Wiki-Format" field, or
// the parser's.
std::string effective_version(std::string_view text, bool file_input, std::string_view version) {
    if (file_input) {
        auto headers = parse_header_lines(text).second;
        if (const std::string* field = headers.get("Wiki-Format"); field && !field->empty()) return *field;
    }
    return std::string(version);
}

// Fields with an empty value are not written (the header block has no form
// for them), so they are left out of the comparison.
std::string meta_text(const ParseTree& tree) {
    std::string text;
    for (const auto& [name, value] : tree.meta)
        if (!value.empty()) text += name + ": " + value + "\n";
    return text;
}

// The writer puts objects at the start of their line without the indent of
// the block they stood in, as the format prescribes; that loss is left out
// of the comparison.
std::string comparable_xml(ParseTree tree) {
    if (auto* root = tree.root()) root->iter("object", [](Element& object) { object.attrib.erase("indent"); });
    return tree.tostring();
}

void check_round_trip(const ParseTree& tree, bool file_input) {
    formats::wiki::Dumper dumper;
    std::string written = join(file_input ? dumper.dump_page_file(tree) : dumper.dump(tree), "");
    ParseTree again = formats::wiki::Parser().parse(written, file_input);
    std::string expected = comparable_xml(tree.copy());
    std::string actual = comparable_xml(again.copy());
    if (expected != actual)
        property_failed("wiki tree after writing and reading back", expected,
                        actual + "\n---- written text:\n" + written);
    check_equal("header fields after writing and reading back", meta_text(tree), meta_text(again));
}

}  // namespace
}  // namespace quenzo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    FuzzInput input(data, size);
    const std::uint8_t mode = input.byte();
    const bool file_input = mode & 1;
    const char* version = kVersions[(mode >> 1) % std::size(kVersions)];
    std::string_view text = input.rest();
    LogCapture quiet;

    ParseTree tree = formats::wiki::Parser(version).parse(text, file_input);
    // The XML form is the clipboard's; it must read back as the same tree.
    std::string xml = tree.tostring();
    check_equal("parse tree XML read back", xml, ParseTree().fromstring(xml).tostring());

    // Pages are valid UTF-8 by the time they are parsed; older versions
    // may change on the way, since the writer always writes the current one.
    if (is_valid_utf8(text) && effective_version(text, file_input, version) == kVersions[0])
        check_round_trip(tree, file_input);
    return 0;
}
