#pragma once
// The three text forms of a table cell and the conversions between them.
// A cell is held as Pango markup (what the grid shows), edited as wiki-like
// input syntax (what the user types and what the table writes back into
// the page), and read from the page's parse tree as the XML of a cell
// element ("tree form"). Inline formatting maps one to one between the
// forms, so that a cell survives loading, editing and saving unchanged.
//
// Stateless; any thread.

#include <string>
#include <string_view>

#include "parse/tokens.h"

namespace quenzo::tableeditor {

// Markup to input syntax: formatting becomes wiki syntax, entities are
// decoded once. Without pango only the entities are decoded (column
// titles).
std::string cell_to_input(std::string_view text, bool with_pango = true);

// Input syntax to markup: the five XML characters become entities, then
// wiki syntax becomes markup. Without pango only the entities.
std::string input_to_cell(std::string_view text, bool with_pango = true);

// Tree form (cell content as XML) to markup.
std::string quenzo_to_cell(std::string_view text);

// Markup from the inline tokens of one cell: text encoded, formatting
// tokens as their markup; other tokens are logged and dropped.
std::string tokens_to_pango_markup(const TokenList& tokens);

// The link target that a cell's markup begins with, entities decoded;
// empty when the cell does not begin with a link.
std::string cell_link_target(std::string_view markup);

// "&", ">", "<", '"' and "'" as entities, the first step of input_to_cell.
std::string encode_cell_text(std::string_view text);

}  // namespace quenzo::tableeditor
