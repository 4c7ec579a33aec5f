/*
 * Turns tables from three sources (a parse-tree element, a token run, wiki text) into one
 * TableContent, and writes that back through a builder or as search text. A cell coming in goes
 * through tree_form, which folds what cell markup cannot show into wiki text, and then
 * quenzo_to_cell; dump_table reverses this by parsing the cell's input syntax into elements. Wiki
 * text that holds a table takes the element path as well. No state is kept between calls.
 */
#include "plugins/tableeditor/tablecontent.h"

#include "base/strings.h"
#include "formats/registry.h"
#include "formats/wiki.h"
#include "plugins/tableeditor/cellformat.h"

namespace quenzo::tableeditor {

namespace {

bool is_simple_link(const Element& element) {
    // Attributes that are present but null do not count, so a link with a target and a null second
    // attribute is still simple. A non-null extra would be lost in cell markup, so such a link is
    // kept as wiki text instead.
    for (const auto& entry : element.attrib)
        if (entry.first != "href" && !entry.second.is_null()) return false;
    return has_attrib(element.attrib, "href");
}

// Elements that the cell markup shows itself.
bool has_markup(const Element& element) {
    static const std::string_view tags[] = {"strong", "mark", "code", "strike", "emphasis", "sub", "sup"};
    for (std::string_view tag : tags)
        if (element.tag == tag) return true;
    return element.tag == LINK && is_simple_link(element);
}

std::string wiki_text_of(const Element& element) {
    Element root{FORMATTEDTEXT};
    Element copy = element;
    // The text after the element belongs to the parent. flatten adds it itself, so leaving it here
    // would write it twice.
    copy.tail.clear();
    root.append(std::move(copy));
    return join(get_dumper("wiki")->dump(ParseTree(std::move(root))), "");
}

// Children without markup of their own become their wiki text.
void flatten(Element& element) {
    // Text of a folded child goes where it stood in reading order: to the element's own text while
    // no child is kept yet, else to the tail of the last kept one. For "a", a tag with tail "b", a
    // strong, then an image with tail "c", the text becomes "a", the tag's wiki text and "b", and
    // the strong's tail gains the image's wiki text and "c".
    std::vector<Element> kept;
    for (Element& child : element.children) {
        if (has_markup(child)) {
            // Kept children are folded inside too, since an image within a strong cannot be shown
            // either.
            flatten(child);
            kept.push_back(std::move(child));
            continue;
        }
        std::string text = wiki_text_of(child) + child.tail;
        (kept.empty() ? element.text : kept.back().tail) += text;
    }
    element.children = std::move(kept);
}

// The cell's content as XML, without the cell's own tags.
std::string tree_form(const Element& cell) {
    if (cell.children.empty()) return encode_xml_text(cell.text);
    // flatten moves children out of the element it works on, so it gets a copy and the caller's
    // tree stays whole.
    Element copy = cell;
    copy.tail.clear();
    flatten(copy);
    if (copy.children.empty()) return encode_xml_text(copy.text);
    std::string xml = ParseTree(std::move(copy)).tostring();
    // At least one child is left here, so the cell has both an opening and a closing tag to cut
    // at. The last closing tag is the cell's own.
    std::size_t open = xml.find('>', xml.find("<td")) + 1;
    std::size_t close = xml.rfind("</td>");
    return xml.substr(open, close - open);
}

std::vector<std::string> split_or_empty(const Attributes& attrib, std::string_view key) {
    std::string value = attrib_text(attrib, key);
    // An absent or empty attribute gives no entries, so that callers pad from the first column on
    // and do not take an empty string for its value.
    if (value.empty()) return {};
    return split(value, ",");
}

}  // namespace

std::vector<std::string> split_aligns(const Attributes& attrib, std::size_t columns) {
    std::vector<std::string> aligns = split_or_empty(attrib, "aligns");
    aligns.resize(columns, "normal");
    return aligns;
}

std::vector<int> split_wraps(const Attributes& attrib, std::size_t columns) {
    std::vector<int> wraps;
    // Entries other than "1" count as 0: "1, 1,x" for four columns gives 1, 1, 0, 0.
    for (const std::string& entry : split_or_empty(attrib, "wraps")) wraps.push_back(strip(entry) == "1" ? 1 : 0);
    wraps.resize(columns, 0);
    return wraps;
}

std::string join_aligns(const std::vector<std::string>& aligns) { return join(aligns, ","); }

std::string join_wraps(const std::vector<int>& wraps) {
    std::vector<std::string> entries;
    for (int wrap : wraps) entries.push_back(std::to_string(wrap));
    return join(entries, ",");
}

TableContent table_from_element(Attributes attrib, const Element& element) {
    TableContent table;
    table.attrib = std::move(attrib);
    for (const Element& child : element.children) {
        if (child.tag == HEADROW) {
            // Titles are plain text: the wiki format reads no markup there.
            for (const Element& head : child.children)
                if (head.tag == HEADDATA) table.headers.push_back(encode_cell_text(head.itertext()));
        } else if (child.tag == TABLEROW) {
            auto& row = table.rows.emplace_back();
            for (const Element& cell : child.children)
                if (cell.tag == TABLEDATA) row.push_back(quenzo_to_cell(tree_form(cell)));
        }
    }
    // Every row as wide as the titles, so that the grid has a place for
    // every cell.
    std::size_t columns = table.headers.size();
    // Two titles over rows of three cells and one cell give three columns: the titles gain an
    // empty third, the short row two empty cells.
    for (const auto& row : table.rows) columns = std::max(columns, row.size());
    table.headers.resize(columns);
    for (auto& row : table.rows) row.resize(columns);
    return table;
}

TableContent table_from_tokens(const TokenList& tokens) {
    TableContent table;
    std::vector<std::vector<TokenList>> rows;
    std::vector<TokenList> header;
    // The row that cells are now added to: the header, a body row, or null between rows. A pointer
    // into `rows` goes stale when the vector grows, but the only place that adds a row also sets
    // this anew.
    std::vector<TokenList>* current = nullptr;
    for (const Token& token : tokens) {
        if (token.is_start(TABLE)) {
            table.attrib = token.attrib.value_or(Attributes{});
        } else if (token.is_start(HEADROW)) {
            current = &header;
        } else if (token.is_start(TABLEROW)) {
            current = &rows.emplace_back();
        } else if (token.is_start(HEADDATA) || token.is_start(TABLEDATA)) {
            if (!current) throw MalformedTableTokens(format("Malformed tokens, %s outside of row", to_string(token)));
            current->emplace_back();
        } else if (token.is_end(TABLE)) {
            // Tokens after the table's end are left unread.
            break;
        } else if (token.is_end(HEADROW) || token.is_end(TABLEROW)) {
            current = nullptr;
        } else if (token.is_end(HEADDATA) || token.is_end(TABLEDATA)) {
            // nothing
        } else {
            // Inline starts and ends such as those of a strong land here as cell content too. A
            // row that has been opened but has no cell yet has no place for them.
            if (!current || current->empty())
                throw MalformedTableTokens(format("Malformed tokens, %s outside of table cell", to_string(token)));
            current->back().push_back(token);
        }
    }
    // Titles are plain text; cells hold elements, as dump_table writes
    // them, and are read as from a tree.
    for (const TokenList& cell : header) table.headers.push_back(tokens_to_pango_markup(cell));
    for (const auto& row : rows) {
        auto& out = table.rows.emplace_back();
        for (const TokenList& cell : row) {
            // The collected tokens lack the cell's own start and end. They are put back so that
            // the run parses to a single cell element, the root's first child, which tree_form
            // expects.
            TokenList element{Token::start(std::string(TABLEDATA))};
            element.insert(element.end(), cell.begin(), cell.end());
            element.push_back(Token::end(std::string(TABLEDATA)));
            out.push_back(quenzo_to_cell(tree_form(ParseTree::new_from_tokens(element).root()->children.at(0))));
        }
    }
    std::size_t columns = table.headers.size();
    for (auto& row : table.rows) row.resize(std::max(columns, row.size()));
    return table;
}

TableContent table_from_wiki_text(Attributes attrib, std::string_view data) {
    // Only direct children of the root are looked at, and the first table wins, with the
    // attributes parsed from its text; `attrib` then goes unused.
    ParseTree tree = get_parser("wiki")->parse(data);
    if (const Element* root = tree.root())
        for (const Element& child : root->children)
            if (child.tag == TABLE) return table_from_element(child.attrib, child);
    TableContent table;
    // Both lists are read before `attrib` is moved from. The fallback table has one column, so
    // only the first entry of each is kept: "left,right" becomes "left".
    std::vector<std::string> aligns = split_or_empty(attrib, "aligns");
    std::vector<std::string> wraps = split_or_empty(attrib, "wraps");
    table.attrib = std::move(attrib);
    table.attrib.set("aligns", aligns.empty() ? std::string("normal") : aligns.front());
    table.attrib.set("wraps", wraps.empty() ? std::string("0") : wraps.front());
    table.headers.push_back(encode_cell_text(strip(data)));
    table.rows.push_back({""});
    return table;
}

void dump_table(Builder& builder, const TableContent& table) {
    builder.start(TABLE, table.attrib);
    builder.start(HEADROW);
    for (const std::string& header : table.headers) {
        builder.start(HEADDATA);
        builder.data(cell_to_input(header, false));
        builder.end(HEADDATA);
    }
    builder.end(HEADROW);
    for (const auto& row : table.rows) {
        builder.start(TABLEROW);
        for (const std::string& cell : row) {
            builder.start(TABLEDATA);
            // Input syntax is the wiki format's inline markup: read as the
            // format reads a cell, so that the tree holds the cell's
            // elements, and its plain text is written as plain text.
            formats::wiki::wikiparser().parse_inline(builder, cell_to_input(cell));
            builder.end(TABLEDATA);
        }
        builder.end(TABLEROW);
    }
    builder.end(TABLE);
}

// Titles are left out. Rows {a, b} and {c, d} give "a|b", a newline and "c|d"; a table without
// rows gives an empty string.
std::string table_find_text(const TableContent& table) {
    std::vector<std::string> lines;
    for (const auto& row : table.rows) {
        std::vector<std::string> cells;
        for (const std::string& cell : row) cells.push_back(cell_to_input(cell));
        lines.push_back(join(cells, "|"));
    }
    return join(lines, "\n");
}

}  // namespace quenzo::tableeditor
