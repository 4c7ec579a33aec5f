// The native wiki format: any text reads into a tree without failing, in
// every format version; and a page of the current version, parsed, written
// and parsed again, gives the same tree and header fields; and the text of
// a page file read without a parse is that of its tree.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/lines.h"
#include "base/strings.h"
#include "formats/headers.h"
#include "formats/wiki.h"
#include "fuzz_support.h"
#include "fuzz_tree.h"
#include "parse/tokens.h"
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

// Losses the format prescribes are left out of the comparison: the writer
// puts objects at the start of their line without the indent of the block
// they stood in, writes one alignment per column, where the reader keeps
// alignments beyond the last column, and drops the trailing whitespace of
// a heading (a carriage return included).
std::string comparable_xml(ParseTree tree) {
    if (auto* root = tree.root()) {
        root->iter("h", [](Element& heading) {
            std::string& last = heading.children.empty() ? heading.text : heading.children.back().tail;
            last = rstrip(last);
        });
        root->iter("object", [](Element& object) { object.attrib.erase("indent"); });
        root->iter("table", [](Element& table) {
            std::size_t columns = 0;
            table.iter("thead", [&](Element& head) { columns = head.children.size(); });
            std::vector<std::string> aligns = split(table.get("aligns"), ",");
            if (aligns.size() > columns) aligns.resize(columns);
            table.attrib.set("aligns", join(aligns, ","));
        });
    }
    return tree.tostring();
}

// A table without rows (a table object whose body is a header and the
// alignment row) is written as a header and an alignment row, which the
// table grammar reads back as a header and one row: the format has no text
// form for it, so such trees are left out.
bool has_table_without_rows(const ParseTree& tree) {
    bool found = false;
    if (const auto* root = tree.root())
        root->iter("table", [&](const Element& table) {
            found |= std::none_of(table.children.begin(), table.children.end(),
                                  [](const Element& child) { return child.tag == "trow"; });
        });
    return found;
}

// A table is written without an empty line after it, so a line beginning
// with "|" right after it (possible after a table object) reads back as one
// more row; such trees are left out.
bool has_table_followed_by_bar(const ParseTree& tree) {
    bool found = false;
    auto starts_with_bar = [](std::string_view text) {
        auto start = text.find_first_not_of(" \t");
        return start != std::string_view::npos && text[start] == '|';
    };
    if (const auto* root = tree.root())
        root->iter("", [&](const Element& parent) {
            for (std::size_t i = 0; i < parent.children.size(); ++i) {
                if (parent.children[i].tag != "table") continue;
                found |= starts_with_bar(parent.children[i].tail);
                found |= i + 1 < parent.children.size() && starts_with_bar(parent.children[i + 1].text);
            }
        });
    return found;
}

// Text is written as it stands, so a line of text that opens or closes a
// verbatim block or an object ("{{{", "'''", "}}}") that had no partner
// when it was read may find one in what is written after it and read back
// as a block; such trees are left out.
bool has_block_marker_in_text(const ParseTree& tree) {
    bool found = false;
    auto check = [&](std::string_view text) {
        for (std::string_view line : split_lines_keepends(text)) {
            auto start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos) continue;
            line.remove_prefix(start);
            found |= line.starts_with("{{{") || line.starts_with("'''") || line.starts_with("}}}");
        }
    };
    if (const auto* root = tree.root())
        root->iter("", [&](const Element& element) {
            if (element.tag != "pre" && element.tag != "object") check(element.text);
            check(element.tail);
        });
    return found;
}

void check_round_trip(const ParseTree& tree, bool file_input, bool first_save = true) {
    if (has_table_without_rows(tree) || has_table_followed_by_bar(tree) || has_block_marker_in_text(tree)) return;
    formats::wiki::Dumper dumper;
    std::string body = join(dumper.dump(tree), "");
    std::string written = file_input ? join(dumper.dump_page_file(tree), "") : body;
    ParseTree again = formats::wiki::Parser().parse(written, file_input);
    check_equal("header fields after writing and reading back", meta_text(tree), meta_text(again));
    if (file_input && !body.empty() && !body.ends_with('\n')) {
        // A page file always ends its last line, so a text without a final
        // newline gains one on its first save, and its last line may then
        // read as another block (a table row, a list item with its end).
        // From then on the page must read back as it was written.
        if (first_save) check_round_trip(again, file_input, false);
        return;
    }
    std::string expected = comparable_xml(tree.copy());
    std::string actual = comparable_xml(again.copy());
    if (expected != actual)
        property_failed("wiki tree after writing and reading back", expected,
                        actual + "\n---- written text:\n" + written);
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
    check_xml_round_trip(tree);

    // Pages are valid UTF-8 by the time they are parsed; older versions
    // may change on the way, since the writer always writes the current one.
    if (is_valid_utf8(text) && effective_version(text, file_input, version) == kVersions[0])
        check_round_trip(tree, file_input);

    // Searches count matches in the text read without a parse where there
    // is one: it must be the text of the parsed page file.
    if (auto simple = formats::wiki::simple_page_text(text)) {
        const std::string parsed = tokens_to_text(formats::wiki::Parser().parse(text, true).iter_tokens());
        check_equal("page text read without a parse", parsed, *simple);
    }
    return 0;
}
