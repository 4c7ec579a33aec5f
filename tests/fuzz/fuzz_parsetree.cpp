// The parse tree's XML form, which is also the clipboard payload that other
// programs hand over: malformed XML fails with ParseTreeXmlError, anything
// else reads into a tree that writes back to the same XML and survives the
// tree operations that pasting and exporting use. A tree from outside may
// break the shape rules of parsed trees (a sub-list with no item before it,
// a list outside a paragraph); the token form refuses those with an
// AssertionError, which the paste has to catch.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "parse/assertion.h"
#include "parse/parsetree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    std::string_view xml(reinterpret_cast<const char*>(data), size);
    LogCapture quiet;

    ParseTree tree;
    try {
        tree.fromstring(xml);
    } catch (const ParseTreeXmlError&) {
        return 0;
    }
    std::string written = tree.tostring();
    check_equal("XML read back", written, ParseTree().fromstring(written).tostring());

    (void)tree.hascontent();
    (void)tree.get_heading_text();
    (void)tree.get_ends_with_newline();
    (void)tree.iter_tag_names();
    (void)tree.iter_page_link_texts();
    try {
        (void)split_heading_from_parsetree(tree, data[0] & 1);
    } catch (const AssertionError&) {
    }
    ParseTree copy = tree.copy();
    copy.cleanup_headings(1, 3);
    copy.set_heading_text("Title");
    copy.encode_urls();
    copy.decode_urls();
    return 0;
}
