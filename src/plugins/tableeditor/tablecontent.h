#pragma once
// A table as the table object holds it, apart from any widget: the
// attributes ("aligns", "wraps" and whatever else the source gave), the
// column titles and the rows, every title and cell in cell markup
// (cellformat.h). Here are the ways a table reaches the editor (a parse-tree
// element, the editor's own token form, wiki text held by a generic object)
// and the ways it goes back (builder calls, the plain text that find
// searches).
//
// Stateless functions; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "parse/builder.h"
#include "parse/parsetree.h"
#include "parse/tokens.h"

namespace quenzo::tableeditor {

// A token run that is no well-formed table.
QUENZO_DECLARE_ERROR(MalformedTableTokens, Error, "");

struct TableContent {
    Attributes attrib;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
};

// Per column "left", "center", "right" or "normal" from "aligns"; padded
// with "normal" or cut to `columns`.
std::vector<std::string> split_aligns(const Attributes& attrib, std::size_t columns);
// Per column 1 or 0 from "wraps"; padded with 0 or cut to `columns`.
std::vector<int> split_wraps(const Attributes& attrib, std::size_t columns);
std::string join_aligns(const std::vector<std::string>& aligns);
std::string join_wraps(const std::vector<int>& wraps);

// From a "table" element (attributes taken as given): titles from its
// "thead", rows from its "trow" children. Inline content that a cell's
// markup cannot show (tags, anchors, images, links with more than a
// target) is kept as its wiki text, which reads back as the same content.
TableContent table_from_element(Attributes attrib, const Element& element);

// From the token run of one table (its "table" start up to and including
// its end): cells hold elements and plain text, as dump_table writes them.
// MalformedTableTokens for content outside a row or a cell.
TableContent table_from_tokens(const TokenList& tokens);

// From the wiki text of a table held as a generic object; text that holds
// no table gives one column titled with the text and one empty row.
TableContent table_from_wiki_text(Attributes attrib, std::string_view data);

// The table through a builder: "table" with a copy of the attributes, the
// title row (plain text), then the rows, every cell's input syntax read
// into its elements.
void dump_table(Builder& builder, const TableContent& table);

// The body rows as input syntax, cells joined by "|", rows by newlines:
// what find searches.
std::string table_find_text(const TableContent& table);

}  // namespace quenzo::tableeditor
