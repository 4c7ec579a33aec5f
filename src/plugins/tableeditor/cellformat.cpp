#include "plugins/tableeditor/cellformat.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "base/log.h"
#include "base/regex.h"
#include "parse/encode.h"
#include "plugins/tableeditor/tablecontent.h"

namespace quenzo::tableeditor {

namespace {

const Logger logger("quenzo.plugins.tableeditor");

// One kind of inline formatting in its three forms; "\1" and "\2" stand
// for captured text.
struct SyntaxRow {
    std::string_view tree, markup, input;
};

// In the order the conversions apply them: the mark span must be gone
// before the link patterns look for the end of a link's span. Subscript
// and superscript come last: the grid shows them, and their wiki syntax
// keeps them when the table is written back.
constexpr std::array<SyntaxRow, 9> SYNTAX_WIKI_PANGO2 = {{
    {"<strong>\\1</strong>", "<b>\\1</b>", "**\\1**"},
    {"<mark>\\1</mark>", "<span background=\"yellow\">\\1</span>", "__\\1__"},
    {"<code>\\1</code>", "<tt>\\1</tt>", "''\\1''"},
    {"<strike>\\1</strike>", "<s>\\1</s>", "~~\\1~~"},
    {"<link href=\"\\1\">\\1</link>", "<span foreground=\"blue\"><span size=\"1\">\\1</span>\\1</span>", "[[\\1]]"},
    {"<link href=\"\\1\">\\2</link>", "<span foreground=\"blue\"><span size=\"1\">\\1</span>\\2</span>",
     "[[\\1|\\2]]"},
    {"<emphasis>\\1</emphasis>", "<i>\\1</i>", "//\\1//"},
    {"<sub>\\1</sub>", "<sub>\\1</sub>", "_{\\1}"},
    {"<sup>\\1</sup>", "<sup>\\1</sup>", "^{\\1}"},
}};

constexpr std::string_view LINK_OPEN = "<span foreground=\"blue\"><span size=\"1\">";

// A template as a pattern: literal text matches itself, the first "\1" and
// "\2" capture one or more characters of a line (as few as possible), a
// later "\1" repeats what the first captured. `first_capture` overrides
// the class of the first "\1" (a link target in wiki syntax never holds
// "|" or "]", so that one link cannot run into the next).
Regex reg_replace(std::string_view tmpl, std::string_view first_capture = ".") {
    std::string pattern;
    std::array<int, 3> group{0, 0, 0};
    int groups = 0;
    std::size_t pos = 0;
    while (pos < tmpl.size()) {
        std::size_t slash = tmpl.find('\\', pos);
        if (slash == std::string_view::npos || slash + 1 >= tmpl.size()) {
            pattern += Regex::escape(tmpl.substr(pos));
            break;
        }
        pattern += Regex::escape(tmpl.substr(pos, slash - pos));
        int n = tmpl[slash + 1] - '0';
        if (group[n]) {
            pattern += "\\" + std::to_string(group[n]);
        } else {
            group[n] = ++groups;
            pattern += "(" + std::string(n == 1 ? first_capture : ".") + "+?)";
        }
        pos = slash + 2;
    }
    return Regex(pattern);
}

// The template with the captures of the match put in: "\1" comes before
// "\2" in every template, so they are groups 1 and 2. `put` may change a
// capture on its way in.
using PutCapture = std::function<std::string(int group, std::string captured)>;
std::string fill(std::string_view tmpl, const RegexMatch& match, const PutCapture& put = nullptr) {
    std::string out;
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] == '\\' && i + 1 < tmpl.size() && (tmpl[i + 1] == '1' || tmpl[i + 1] == '2')) {
            int group = tmpl[i + 1] - '0';
            out += put ? put(group, std::string(match.str(group))) : match.str(group);
            ++i;
        } else {
            out += tmpl[i];
        }
    }
    return out;
}

struct CompiledRow {
    Regex tree, markup, input;
    std::string_view markup_t, input_t;
};

const std::vector<CompiledRow>& rows() {
    static const std::vector<CompiledRow> compiled = [] {
        std::vector<CompiledRow> out;
        for (const SyntaxRow& row : SYNTAX_WIKI_PANGO2) {
            bool link = row.input.starts_with("[[");
            // Input patterns run on encoded text: the apostrophes of the
            // code syntax arrive as entities.
            std::string input = encode_cell_text(row.input);
            out.push_back({reg_replace(row.tree), reg_replace(row.markup),
                           reg_replace(input, link ? "[^|\\]]" : "."), row.markup, row.input});
        }
        return out;
    }();
    return compiled;
}

std::string apply(const Regex& pattern, std::string_view text, std::string_view tmpl) {
    return pattern.replace(text, [&](const RegexMatch& match) { return fill(tmpl, match); });
}

// Whether the markup tags in the text close in the order they open. Input
// syntax whose forms cross ("**a //b** c//") gives crossing spans row by
// row, which Pango refuses: the cell would show nothing.
bool nests(std::string_view text) {
    std::vector<std::string_view> open;
    for (std::size_t pos = text.find('<'); pos != std::string_view::npos; pos = text.find('<', pos)) {
        const std::size_t end = text.find('>', pos);
        if (end == std::string_view::npos) return false;
        std::string_view tag = text.substr(pos + 1, end - pos - 1);
        if (tag.starts_with('/')) {
            if (open.empty() || open.back() != tag.substr(1)) return false;
            open.pop_back();
        } else {
            open.push_back(tag.substr(0, tag.find(' ')));
        }
        pos = end + 1;
    }
    return open.empty();
}

// Rows of SYNTAX_WIKI_PANGO2 that input_to_cell treats apart.
constexpr std::size_t ROW_CODE = 2, ROW_LINK = 4, ROW_LINK_WITH_TEXT = 5;

// Literal text taken out of a cell while patterns run over the rest, and
// put back after. A mark is "\x01" + number + "\x02": neither character
// can be typed into a cell entry, and no pattern holds them.
class Shelf {
public:
    std::string put(std::string text) {
        items_.push_back(std::move(text));
        return "\x01" + std::to_string(items_.size() - 1) + "\x02";
    }
    std::string restore(std::string_view text) const {
        std::string out;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t open = text.find('\x01', pos);
            std::size_t close = open == std::string_view::npos ? open : text.find('\x02', open);
            if (close == std::string_view::npos) break;
            out += text.substr(pos, open - pos);
            std::size_t index = std::stoul(std::string(text.substr(open + 1, close - open - 1)));
            // A shelved text may hold marks of texts shelved before it.
            out += restore(items_.at(index));
            pos = close + 1;
        }
        out += text.substr(pos);
        return out;
    }

private:
    std::vector<std::string> items_;
};

struct TokenMarkup {
    std::string_view tag, open, close;
};

constexpr std::array<TokenMarkup, 7> TOKEN_MARKUP = {{
    {"emphasis", "<i>", "</i>"},
    {"strong", "<b>", "</b>"},
    {"mark", "<span background=\"yellow\">", "</span>"},
    {"code", "<tt>", "</tt>"},
    {"strike", "<s>", "</s>"},
    {"sub", "<sub>", "</sub>"},
    {"sup", "<sup>", "</sup>"},
}};

const TokenMarkup* token_markup(std::string_view tag) {
    for (const TokenMarkup& entry : TOKEN_MARKUP)
        if (entry.tag == tag) return &entry;
    return nullptr;
}

}  // namespace

std::string encode_cell_text(std::string_view text) { return encode_xml_attrib(text); }

std::string cell_to_input(std::string_view text, bool with_pango) {
    if (text.empty()) return {};
    std::string out(text);
    // Every markup form starts with "<".
    if (with_pango && out.find('<') != std::string::npos)
        for (const CompiledRow& row : rows()) out = apply(row.markup, out, row.input_t);
    return decode_xml(out);
}

std::string input_to_cell(std::string_view text, bool with_pango) {
    std::string out = encode_cell_text(text);
    if (!with_pango || out.find_first_of("*_&~[/^") == std::string::npos) return out;
    // Links and code go first, and what they hold literally (a link's
    // target, the text of a link without text of its own, code) is set
    // aside while the other rows run: the "//" of a URL is no emphasis,
    // and a cell with two URLs must not become markup that crosses spans.
    // The captures go into the markup as they stand: already encoded.
    const auto& all = rows();
    if (out.find('\x01') != std::string::npos) {
        // Never seen in typed text; rather no shelf than a wrong one.
        for (auto row = all.rbegin(); row != all.rend(); ++row) out = apply(row->input, out, row->markup_t);
        return out;
    }
    Shelf shelf;
    auto fill_shelved = [&](const CompiledRow& row, int kept) {
        out = row.input.replace(out, [&](const RegexMatch& match) {
            return fill(row.markup_t, match, [&](int group, std::string captured) {
                return group == kept ? shelf.put(std::move(captured)) : captured;
            });
        });
    };
    fill_shelved(all[ROW_LINK_WITH_TEXT], 1);
    fill_shelved(all[ROW_LINK], 1);
    fill_shelved(all[ROW_CODE], 1);
    for (std::size_t i = all.size(); i-- > 0;)
        if (i != ROW_LINK_WITH_TEXT && i != ROW_LINK && i != ROW_CODE) out = apply(all[i].input, out, all[i].markup_t);
    out = shelf.restore(out);
    if (nests(out)) return out;
    // Forms that cross: read as the page reads a cell, where the form that
    // starts first wins and the other stays text ("**a //b** c//" is bold
    // "a //b"), so that the cell is the same when the page is read again.
    const std::string page = "| |\n|-|\n| " + escape_string(text, "|") + " |\n";
    TableContent table = table_from_wiki_text({}, page);
    if (!table.rows.empty() && !table.rows.front().empty() && nests(table.rows.front().front()))
        return table.rows.front().front();
    return encode_cell_text(text);
}

std::string quenzo_to_cell(std::string_view text) {
    std::string out(text);
    if (out.find('<') == std::string::npos) return out;
    for (const CompiledRow& row : rows()) out = apply(row.tree, out, row.markup_t);
    return out;
}

std::string tokens_to_pango_markup(const TokenList& tokens) {
    std::string out;
    for (const Token& token : tokens) {
        if (token.is_text()) {
            out += encode_cell_text(token.data);
        } else if (token.is_start("link")) {
            out += LINK_OPEN;
            out += encode_cell_text(attrib_text(token.attrib.value_or(Attributes{}), "href"));
            out += "</span>";
        } else if (token.is_start()) {
            if (const TokenMarkup* markup = token_markup(token.data))
                out += markup->open;
            else
                logger.warning("Unhandled token in table content: %s", to_string(token));
        } else if (token.data == "link") {
            out += "</span>";
        } else if (const TokenMarkup* markup = token_markup(token.data)) {
            out += markup->close;
        }
    }
    return out;
}

std::string cell_link_target(std::string_view markup) {
    if (!markup.starts_with(LINK_OPEN)) return {};
    std::string_view rest = markup.substr(LINK_OPEN.size());
    std::size_t end = rest.find("</span>");
    if (end == std::string_view::npos) return {};
    return decode_xml(rest.substr(0, end));
}

}  // namespace quenzo::tableeditor
