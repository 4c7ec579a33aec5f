#include "formats/rst.h"

#include <glib.h>

#include <algorithm>
#include <map>

#include "base/glib_ptr.h"
#include "base/lines.h"
#include "base/strings.h"
#include "config/definitions.h"
#include "formats/continued_lines.h"
#include "formats/registry.h"
#include "formats/style_edges.h"
#include "parse/assertion.h"
#include "parse/encode.h"
#include "parse/links.h"
#include "parse/parsetree.h"

namespace quenzo::formats::rst {

namespace {

constexpr char kHeadingUnderline[] = {'=', '-', '^', '"'};

std::string resolve_markup_ends(std::string_view text);

// docutils expands a tab to the next multiple of eight columns before it
// reads the text, which no width of ours foresees: in a title or a table
// cell, where widths count, it becomes a blank.
std::string without_tabs(const DumperClass::Strings& strings) { return replace_all(join(strings, ""), "\t", " "); }

// A cell's text with its letters and marks composed where Unicode has a
// character for both (the same text to any reader): see dump_table.
std::string composed_cell(const DumperClass::Strings& strings) {
    const std::string text = resolve_markup_ends(without_tabs(strings));
    if (!utf8_valid(text)) return text;
    return take_gchar(g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFC));
}

bool has_combining_mark(std::string_view text) {
    if (!utf8_valid(text)) return false;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
        if (g_unichar_combining_class(g_utf8_get_char(p)) != 0) return true;
    return false;
}

// The rows, the first one the head, as a list table: a list of rows, each
// a list of cells, whose lines stand under the cell's text.
DumperClass::Strings list_table(const std::vector<DumperClass::Strings>& rows) {
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    DumperClass::Strings out{".. list-table::\n   :header-rows: 1\n\n"};
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < columns; ++column) {
            const std::vector<std::string> lines = split(column < row.size() ? row[column] : std::string(), "\n");
            out.push_back((column == 0 ? "   * -" : "     -") + (lines.front().empty() ? "" : " " + lines.front()) + "\n");
            for (std::size_t i = 1; i < lines.size(); ++i)
                out.push_back(lines[i].empty() ? "\n" : "       " + lines[i] + "\n");
        }
    }
    return out;
}

// A literal block ends at the first line that is not indented; docutils
// wants a blank line there, so one follows the block. docutils knows no
// literal block of empty lines only (it takes the next unindented lines
// for one): such a block is left out.
DumperClass::Strings literal_block(const DumperClass::Strings& strings) {
    if (is_blank(join(strings, ""))) return {};
    DumperClass::Strings out{"::\n\n"};
    for (auto& line : DumperClass::prefix_lines("\t", strings)) out.push_back(std::move(line));
    const std::string& last = out.back();
    out.push_back(last.ends_with('\n') ? "\n" : "\n\n");
    return out;
}

// Text that docutils shows as written. A backslash makes any character
// literal, so each one that starts markup gets one: inline markup and
// references ("*", "`", "_", "|"), a bare address of any scheme or an
// e-mail address (":" before text, "@"), a "::" that would make a literal
// block of what follows the paragraph, and the backslash itself. At the
// start of a line also what starts a block: any punctuation (comments and
// directives, bullets, field and option lists, line blocks, underlines),
// list numbers ("1.", "a)", "iv.") and blanks, which would indent the line
// (a quote, or the content of a directive above); an escaped blank is no
// text to docutils, as leading blanks are none to a browser.
std::string escape_for_docutils(std::string_view text, bool line_start) {
    static constexpr std::string_view anywhere = "\\`*_|@";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (line_start && (c == ' ' || c == '\t')) {
            const std::size_t end = std::min(text.find_first_not_of(" \t", i), text.size());
            if (end < text.size() && text[end] == '\n') {  // a line of blanks only
                out.append(text, i, end - i);
                i = end - 1;
                continue;
            }
            out.append("\\").append(text, i, end - i);
            i = end - 1;
            line_start = false;
            continue;
        }
        if (line_start && c != ' ' && c != '\t' && c != '\n') {
            line_start = false;
            if (g_ascii_ispunct(c) && anywhere.find(c) == std::string_view::npos && c != ':') {
                out += '\\';
            } else if (g_ascii_isalnum(c)) {
                std::size_t end = i;
                while (end < text.size() && g_ascii_isalnum(text[end])) ++end;
                if (end < text.size() && (text[end] == '.' || text[end] == ')')) {
                    out.append(text.substr(i, end - i)).append("\\");
                    i = end;
                    c = text[i];
                }
            }
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\n';
        const char previous = i > 0 ? text[i - 1] : ' ';
        if (anywhere.find(c) != std::string_view::npos ||
            (c == ':' && ((next != ' ' && next != '\t' && next != '\n') || previous == ':')))
            out += '\\';
        out += c;
        if (c == '\n') line_start = true;
    }
    return out;
}

// Backquotes, angle brackets and backslashes would end or split the text
// of a hyperlink reference.
std::string escape_reference_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '`' || c == '<' || c == '>' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A reference or target name as docutils compares names: without case,
// blanks of any kind and number read as one.
std::string docutils_name(std::string_view name) { return join(split_whitespace(utf8_lower(name)), " "); }

// The text of an escaped title, which docutils names its section by.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// A target is a block of its own: an empty line before it, after the
// text `before` it, and one after.
std::string target_block(std::string_view key, std::string_view before, std::string_view refers_to = {}) {
    std::string separator = before.empty() || before.ends_with("\n\n") ? "" : before.ends_with('\n') ? "\n" : "\n\n";
    std::string reference = refers_to.empty() ? "" : " `" + std::string(refers_to) + "`_";
    return separator + ".. _`" + std::string(key) + "`:" + reference + "\n\n";
}

// An image option: the directive takes these, and fails on others.
bool is_image_option(std::string_view name) {
    return name == "alt" || name == "height" || name == "width" || name == "scale" || name == "align";
}

// docutils joins the lines of a paragraph: lines broken in the page become
// a line block ("| " before each), set apart from the text around it,
// `before` included.
std::string with_line_blocks(const std::string& text, std::string_view before) {
    if (text.find(CONTINUED_LINE_MARK) == std::string::npos) return text;
    std::vector<std::string> lines;
    for (auto line : split_lines_keepends(text)) lines.emplace_back(line);
    auto continued = [&lines](std::size_t i) { return i < lines.size() && lines[i].starts_with(CONTINUED_LINE_MARK); };
    auto blank = [&lines](std::size_t i) { return i >= lines.size() || strip(lines[i]).empty(); };
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (continued(i)) {
            out += "| " + lines[i].substr(1);
            if (!continued(i + 1) && (i + 1 == lines.size() || !blank(i + 1))) out += "\n";
        } else if (continued(i + 1)) {
            bool after_text = i > 0 ? !blank(i - 1) : !before.empty() && !before.ends_with("\n\n");
            if (after_text) out += before.ends_with('\n') || i > 0 ? "\n" : "\n\n";
            out += "| " + lines[i];
        } else {
            out += lines[i];
        }
    }
    return out;
}


// docutils' id of a name (make_id), of its ASCII characters: lower case,
// each run of characters other than letters and digits one "-", without
// digits or "-" in front and "-" at the end. Other characters are left
// out, as docutils leaves out what it can not spell in ASCII.
std::string ascii_id(std::string_view name) {
    std::string id;
    bool separated = false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) continue;
        const char lower = g_ascii_tolower(c);
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
            if (separated && !id.empty()) id += '-';
            separated = false;
            if (id.empty() && !(lower >= 'a' && lower <= 'z')) continue;
            id += lower;
        } else {
            separated = true;
        }
    }
    return id;
}

bool is_docutils_id(std::string_view name) { return !name.empty() && ascii_id(name) == name; }

std::string hex_hash(std::string_view text) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    constexpr std::string_view digits = "0123456789abcdef";
    std::string out(8, '0');
    for (int i = 7; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = digits[hash & 15];
    return out;
}

// The name of a place of a page written to a file of its own, which links
// from other files name as the fragment of their URL: docutils gives an
// element the id of its name as make_id() makes it, which joins runs of
// punctuation, drops letters outside ASCII and digits in front (a title
// "2024" has none of its own). An anchor that is such an id already names
// its place; any other gets one made of its ASCII letters and a hash of
// it, so that two anchors never share one.
std::string place_id(std::string_view anchor) {
    if (is_docutils_id(anchor)) return std::string(anchor);
    const std::string folded = utf8_valid(anchor)
        ? take_gchar(g_utf8_normalize(anchor.data(), static_cast<gssize>(anchor.size()), G_NORMALIZE_NFKD))
        : std::string(anchor);
    const std::string base = ascii_id(folded);
    return (base.empty() ? std::string("section") : base) + "-" + hex_hash(anchor);
}

// Whether docutils names a heading by its title to the id `id`: a title
// whose text (`shown`, as the page shows it) is of ASCII letters, digits,
// blanks of any kind and "-" and has that id. Inline markup leaves a
// title's text as it is; an image's substitution ("|...|") does not.
bool title_names_place(std::string_view title, std::string_view shown, std::string_view id) {
    if (title.find('|') != std::string_view::npos) return false;
    for (char c : shown)
        if (!g_ascii_isalnum(c) && c != ' ' && c != '\t' && c != '-' && c != '\n') return false;
    return ascii_id(shown) == id;
}

// Whether a line of text is a transition of ours or a heading's underline:
// docutils wants a body element between a transition and either.
bool ends_in_rule(std::string_view text) {
    text = text.substr(0, text.find_last_not_of('\n') + 1);
    if (text.empty()) return true;  // the start of the output
    const std::string_view line = text.substr(text.rfind('\n') + 1);
    return line.find_first_not_of(line.front()) == std::string_view::npos &&
           std::string_view("=-^\"*").find(line.front()) != std::string_view::npos;
}

// docutils takes inline markup for such only where the character before
// it is white space, an opening bracket or quote or a delimiter, and the
// character after it white space or closing punctuation; escaped white
// space ("\ ") separates it from anything else and shows nothing.
bool starts_markup_after(gunichar before, gunichar first) {
    if (!before || g_unichar_isspace(before)) return true;
    if (before >= 128) return false;
    static constexpr std::string_view openers = "'\"<([{", closers = "'\">)]}";
    if (std::size_t i = openers.find(static_cast<char>(before)); i != std::string_view::npos)
        return first != static_cast<gunichar>(closers[i]);
    return before == '-' || before == '/' || before == ':';
}

bool ends_markup_before(gunichar next) {
    if (!next || g_unichar_isspace(next)) return true;
    return next < 128 && std::string_view("-.,:;!?\\/'\")]}>").find(static_cast<char>(next)) != std::string_view::npos;
}

std::string resolve_markup_ends(std::string_view text) { return resolve_style_ends(text, ends_markup_before, "\\ "); }

}  // namespace

const FormatInfo& info() {
    static const FormatInfo table{"reST", "reST (Octopress)", "text/x-rst", "rst", {}, false, false, true, true};
    return table;
}

std::string Dumper::anchor_key(std::string_view name) const {
    std::string out;
    for (char c : name) {
        if (g_ascii_ispunct(c) && c != '_' && c != '-' && c != '.') out += '\\';
        out += c;
    }
    return out;
}

BaseLinker& Dumper::required_linker() const {
    if (!linker()) throw AssertionError("rst dumper needs a linker object");
    return *linker();
}

ConfigDict::Definitions Dumper::template_option_definitions() const {
    return {{"page_targets", std::make_shared<Boolean>(Value(false))}};
}

void Dumper::begin_dump() {
    required_linker();
    pending_targets_.clear();
    pending_definitions_.clear();
    image_names_.clear();
    open_headings_.clear();
    headings_.clear();
    defined_names_.clear();
    references_.clear();
    referenced_names_.clear();
    definition_ends_.clear();
    place_ids_.clear();
    titled_places_.clear();
    repeated_places_ = 0;
    substitution_names_.clear();
    page_key_.clear();
    if (template_options().get("page_targets").as_bool())
        if (auto place = required_linker().place_in_output({})) page_key_ = place->page;
}

std::string Dumper::unused_name(std::string_view base) const {
    const std::string stem(base.empty() ? "section" : base);
    std::string name = stem;
    for (long long n = 2; defined_names_.contains(docutils_name(name)); ++n) name = format("%s.%i", stem, n);
    return name;
}

std::optional<std::size_t> Dumper::top_level_offset() const {
    const auto& open = context();
    if (open.size() != 2 || open.back().tag != FORMATTEDTEXT) return std::nullopt;
    std::size_t size = 0;
    for (const auto& element : open)
        for (const std::string& piece : element.text) size += piece.size();
    return size;
}

std::vector<Dumper::Insertion> Dumper::targets_of_referenced_names() {
    std::vector<Insertion> targets;
    std::map<std::string_view, std::size_t> anchor_places;  // the first heading of each anchor
    for (const Heading& heading : headings_) anchor_places.emplace(heading.anchor, heading.offset);
    const std::string own_places = docutils_name(page_key_ + "#");
    for (const auto& [name, key] : references_) {
        if (defined_names_.contains(name)) continue;
        if (own_file()) {
            // A section named by its title: a target that refers to that
            // name, at the end, where the id it takes is no other place's.
            if (auto titled = titled_places_.find(name); titled != titled_places_.end())
                targets.push_back({std::string::npos, key, titled->second});
            else
                targets.push_back({0, key});
            continue;
        }
        if (auto heading = anchor_places.find(name); heading != anchor_places.end()) {
            targets.push_back({heading->second, key});
        } else if (!template_options().get("page_targets").as_bool() ||
                   (!page_key_.empty() && name.starts_with(own_places))) {
            // The page itself, or an anchor it lacks: links to either
            // arrive at its start, as they do in a browser. In a file of
            // several pages the template names the pages.
            targets.push_back({0, key});
        }
    }
    return targets;
}

// docutils takes every indented line after a substitution definition, empty
// lines between them too, as the definition's content; an empty comment
// ends the definition and takes nothing.
bool Dumper::indented_block_follows(std::string_view text, std::size_t offset) {
    while (offset < text.size()) {
        std::size_t end = text.find('\n', offset);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(offset, end - offset);
        if (!is_blank(line)) return line.front() == ' ' || line.front() == '\t';
        offset = end + 1;
    }
    return false;
}

void Dumper::insert_into_output() {
    std::vector<Insertion> insertions = targets_of_referenced_names();
    if (insertions.empty() && definition_ends_.empty()) return;
    std::vector<std::string>& pieces = parent_context().text;
    const std::string text = join(pieces, "");
    for (std::size_t end : definition_ends_)
        if (indented_block_follows(text, end)) insertions.push_back({end, {}});
    if (insertions.empty()) return;
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const Insertion& a, const Insertion& b) { return a.offset < b.offset; });
    std::string out;
    out.reserve(text.size() + insertions.size() * 32);
    std::size_t done = 0;
    for (const auto& [place, key, refers_to] : insertions) {
        const std::size_t offset = std::min(place, text.size());
        out.append(text, done, offset - done);
        done = offset;
        out += key.empty() ? "..\n\n" : target_block(key, out, refers_to);
    }
    out.append(text, done);
    pieces.assign(1, std::move(out));
}

DumperClass::Strings Dumper::top_level_block(Strings block) {
    if (parent_context().tag != FORMATTEDTEXT) return block;
    if (pending_targets_.empty() && pending_definitions_.empty()) return block;
    std::string before = join(parent_context().text, "");
    Strings out = with_pending(std::move(block), before);
    if (!definition_ends_.empty() && definition_ends_.back() == std::string::npos) {
        definition_ends_.back() = before.size();
        for (const std::string& piece : out) definition_ends_.back() += piece.size();
    }
    return out;
}

DumperClass::Strings Dumper::end_dump() {
    Strings& pieces = parent_context().text;
    // docutils wants a body element after a transition at the end.
    if (!pieces.empty() && strip(join(pieces, ""), "\n").ends_with("\n*****")) pieces.emplace_back("..\n");
    insert_into_output();
    if (!pieces.empty()) {
        std::string text = resolve_markup_ends(join(pieces, ""));
        pieces.assign(1, std::move(text));
    }
    if (pending_targets_.empty() && pending_definitions_.empty()) return {};
    return with_pending({}, join(context().front().text, ""));
}

DumperClass::Strings Dumper::with_pending(Strings block, std::string_view before) {
    Strings out;
    // A target or definition is a block of its own: an empty line before.
    if (!before.empty() && !before.ends_with("\n\n")) out.push_back(before.ends_with('\n') ? "\n" : "\n\n");
    for (const std::string& key : pending_targets_) out.push_back(".. _`" + key + "`:\n\n");
    std::move(block.begin(), block.end(), std::back_inserter(out));
    if (!pending_definitions_.empty()) {
        std::string text = std::string(before) + join(out, "");
        if (!text.ends_with("\n\n")) out.push_back(text.ends_with('\n') ? "\n" : "\n\n");
        for (std::string& definition : pending_definitions_) out.push_back(std::move(definition));
        out.push_back("\n");
        definition_ends_.push_back(std::string::npos);  // the caller knows where they end
    }
    pending_targets_.clear();
    pending_definitions_.clear();
    return out;
}

std::string Dumper::encode_text(std::string_view tag, std::string_view text) const {
    if (tag == VERBATIM || tag == VERBATIM_BLOCK) return std::string(text);
    // Text opens a line at the start of a block's content and after a line
    // end; inline elements open with a mark of their own.
    static constexpr std::string_view blocks[] = {PARAGRAPH, BLOCK, HEADING, LISTITEM, HEADDATA, TABLEDATA};
    const std::vector<std::string>& before = context().back().text;
    auto last = std::find_if(before.rbegin(), before.rend(), [](const std::string& piece) { return !piece.empty(); });
    const bool line_start = std::find(std::begin(blocks), std::end(blocks), tag) != std::end(blocks) &&
                            (last == before.rend() || last->ends_with('\n'));
    std::string escaped = escape_for_docutils(text, line_start);
    return tag == PARAGRAPH ? mark_continued_lines(before, escaped) : escaped;
}

DumperClass::Strings Dumper::dump_p(std::string_view tag, Attributes& attrib, Strings strings) {
    strings = {with_line_blocks(join(strings, ""), join(parent_context().text, ""))};
    return top_level_block(plain::Dumper::dump_p(tag, attrib, std::move(strings)));
}

DumperClass::Strings Dumper::dump_div(std::string_view tag, Attributes& attrib, Strings strings) {
    return top_level_block(plain::Dumper::dump_div(tag, attrib, std::move(strings)));
}

DumperClass::Strings Dumper::dump_th(std::string_view, Attributes&, Strings strings) { return {composed_cell(strings)}; }

DumperClass::Strings Dumper::dump_td(std::string_view, Attributes&, Strings strings) { return {composed_cell(strings)}; }

DumperClass::Strings Dumper::dump_table(std::string_view tag, Attributes& attrib, Strings strings) {
    // docutils (0.19) finds the borders of a grid table by characters but
    // cuts the cells out by columns: a combining mark that stays one after
    // composing (as in Thai) shifts the cells of its line. Such a table is
    // a list table, which has no columns to line up.
    const auto& rows = table_rows();
    const bool marks = std::any_of(rows.begin(), rows.end(), [](const Strings& row) {
        return std::any_of(row.begin(), row.end(), [](const std::string& cell) { return has_combining_mark(cell); });
    });
    // docutils reads a table that touches a line of text as more text.
    Strings table = set_apart(marks ? list_table(rows) : plain::Dumper::dump_table(tag, attrib, std::move(strings)));
    return marks ? takes_no_indented_block(top_level_block(std::move(table))) : top_level_block(std::move(table));
}

DumperClass::Strings Dumper::dump_ul(std::string_view tag, Attributes& attrib, Strings strings) {
    // docutils wants a list apart from the text around it, a sub-list
    // included; the item indents its sub-lists under its text.
    if (parent_context().tag == LISTITEM) {
        strings.insert(strings.begin(), "\n");
        strings.push_back("\n");
        return strings;
    }
    strings = set_apart(std::move(strings));
    if (has_attrib(attrib, "indent")) strings = plain::Dumper::dump_ul(tag, attrib, std::move(strings));
    return top_level_block(std::move(strings));
}

DumperClass::Strings Dumper::dump_ol(std::string_view tag, Attributes& attrib, Strings strings) {
    return dump_ul(tag, attrib, std::move(strings));
}

DumperClass::Strings Dumper::dump_li(std::string_view, Attributes& attrib, Strings strings) {
    std::string label = list_item_label(attrib, "\t");
    std::string content = join(strings, "");
    // Lines after the first (sub-lists among them) stand under the item's
    // text: after the tabs of an item without list, the bullet or number and
    // its blank.
    const std::string marker = label.substr(0, label.find(' '));
    const std::size_t tabs = std::min(marker.find_first_not_of('\t'), marker.size());
    std::string indent = marker.substr(0, tabs) + std::string(display_width(marker.substr(tabs)) + 1, ' ');
    std::string out;
    bool first = true;
    for (auto line : split_lines_keepends(content)) {
        if (!first && line != "\n") out += indent;
        out += line;
        first = false;
    }
    return {label, " ", out};
}

DumperClass::Strings Dumper::dump_anchor(std::string_view, Attributes& attrib, Strings) {
    // reStructuredText has no target inside text: it goes before the block.
    std::string name = heading_to_anchor(attrib_text(attrib, "name"));
    if (name.empty()) return {};  // no link can name it
    if (!page_key_.empty()) {
        name = BaseLinker::PlaceInOutput{page_key_, name}.name();
    } else if (own_file()) {
        if (!place_ids_.insert(place_id(name)).second) return {};  // a heading before it has the name
        name = place_id(name);
    }
    // A second target of a name would make the name useless to docutils:
    // links to it arrive at the first place.
    if (defined_names_.insert(docutils_name(name)).second) pending_targets_.push_back(anchor_key(name));
    return {};
}

const DumperClass::TagTable& Dumper::tags() const {
    // The other styles have element methods: their markers depend on the
    // text around them.
    static const TagTable table = {
        {"tag", {"", ""}},
    };
    return table;
}

bool Dumper::inside_markup() const {
    static constexpr std::string_view marked[] = {"emphasis", "strong", "code", "sub", "sup", LINK};
    return std::any_of(context().begin(), context().end(), [](const DumperContextElement& element) {
        return std::find(std::begin(marked), std::end(marked), element.tag) != std::end(marked);
    });
}

void Dumper::note_markup_in_parent() {
    if (context().size() > 1) parent_context().attrib.set("_markup", Value(true));
}

DumperClass::Strings Dumper::styled(std::string_view open, std::string_view close, Attributes& attrib,
                                    std::string text) {
    // docutils nests no inline markup: a style inside another one or in a
    // link's text, and one around a link or an image, shows its text alone.
    const bool holds_markup = has_attrib(attrib, "_markup");
    if (holds_markup) note_markup_in_parent();
    if (holds_markup || inside_markup()) return {std::move(text)};
    StyleEdges edges = split_style_edges(text);
    if (edges.text.empty()) return {std::move(text)};
    // Blanks that would indent the line are none to a reader either.
    const gunichar before = edges.before.empty() ? last_character(context().back().text) : ' ';
    if (!last_character(context().back().text)) edges.before.clear();
    Strings out{std::move(edges.before)};
    if (!starts_markup_after(before, first_character(edges.text))) out.emplace_back("\\ ");
    out.emplace_back(open);
    out.push_back(std::move(edges.text));
    out.emplace_back(close);
    out.push_back(edges.after.empty() ? std::string(1, STYLE_END_MARK) : std::move(edges.after));
    return out;
}

// reStructuredText has no highlighted or struck text: the text alone,
// without blanks that would indent its line.
DumperClass::Strings Dumper::dump_mark(std::string_view, Attributes&, Strings strings) {
    std::string text = join(strings, "");
    if (last_character(context().back().text)) return {std::move(text)};
    StyleEdges edges = split_style_edges(text);
    return {edges.text + edges.after};
}

DumperClass::Strings Dumper::dump_strike(std::string_view tag, Attributes& attrib, Strings strings) {
    return dump_mark(tag, attrib, std::move(strings));
}

DumperClass::Strings Dumper::dump_emphasis(std::string_view, Attributes& attrib, Strings strings) {
    return styled("*", "*", attrib, join(strings, ""));
}

DumperClass::Strings Dumper::dump_strong(std::string_view, Attributes& attrib, Strings strings) {
    return styled("**", "**", attrib, join(strings, ""));
}

DumperClass::Strings Dumper::dump_sub(std::string_view, Attributes& attrib, Strings strings) {
    return styled(":sub:`", "`", attrib, join(strings, ""));
}

DumperClass::Strings Dumper::dump_sup(std::string_view, Attributes& attrib, Strings strings) {
    return styled(":sup:`", "`", attrib, join(strings, ""));
}

DumperClass::Strings Dumper::dump_code(std::string_view, Attributes& attrib, Strings strings) {
    std::string code = join(strings, "");
    // Code comes as the page has it: without markers it is text to escape.
    if (inside_markup()) return {escape_for_docutils(code, false)};
    // A literal ends at the first "``" that is followed by what may follow
    // markup, and nothing inside escapes it; the role's text takes escapes.
    const std::string inner = strip(code, " \t");
    if (inner.find("``") == std::string_view::npos && !inner.starts_with('`') && !inner.ends_with('`'))
        return styled("``", "``", attrib, std::move(code));
    std::string escaped;
    for (char c : code) {
        if (c == '\\' || c == '`') escaped += '\\';
        escaped += c;
    }
    return styled(":literal:`", "`", attrib, std::move(escaped));
}

const DumperClass::BulletTable& Dumper::bullets() const {
    static const BulletTable table = {
        {"unchecked-box", "- \u2610"}, {"xchecked-box", "- \u2612"},      {"checked-box", "- \u2611"},
        {"migrated-box", "- \u25b7"},  {"transmigrated-box", "- \u25c1"}, {"*", "-"},
    };
    return table;
}

DumperClass::Strings Dumper::dump_h(std::string_view, Attributes& attrib, Strings strings) {
    // docutils reads the section levels from the order in which the
    // underlines appear, so a heading two levels below the one above it
    // goes one level below instead.
    long long level = std::max(attrib_int(attrib, "level", 1), 1LL);
    while (!open_headings_.empty() && open_headings_.back().first >= level) open_headings_.pop_back();
    long long depth = open_headings_.empty() ? level : std::min(level, open_headings_.back().second + 1);
    open_headings_.emplace_back(level, depth);
    depth = std::min(depth, 4LL);
    std::string text = resolve_markup_ends(without_tabs(strings));
    const std::string title = replace_all(text, "\n", "");
    const std::string own_anchor = heading_to_anchor(heading_text());
    const std::string anchor = page_key_.empty() ? own_anchor : page_key_ + "#" + own_anchor;
    const std::optional<std::size_t> offset = top_level_offset();
    std::string name;
    auto define = [&](const std::string& substitution) {
        name = substitution;
        text = "|" + name + "|";
        pending_definitions_.push_back(".. |" + name + "| replace:: " + title + "\n");
    };
    if (own_file()) {
        // A file of its own: links from other files name the section by the
        // id of its anchor (place_id). docutils makes that id of the title
        // where the title is plain; else the title is a substitution of
        // that name. A heading whose anchor an anchor element or a heading
        // before it has gets a name no link uses.
        const bool first = !own_anchor.empty() && !is_anchor_element(own_anchor) &&
                           place_ids_.insert(place_id(own_anchor)).second;
        const std::string id = first ? place_id(own_anchor)
                                     : place_id(own_anchor + "\x01" + std::to_string(++repeated_places_));
        if (first && title_names_place(title, heading_text(), id)) {
            name = strip(heading_text());
            titled_places_.emplace(id, name);
        } else if (!title.empty()) {
            define(id);
        }
    } else {
        // docutils names a section by its title, and tells of a name given
        // twice. In a file of several pages, and where a title repeats a
        // name given before, the section takes a name of its own: the line
        // shows a substitution, which the title replaces. A page that opens
        // with its own name as title is the exception: the template leaves
        // the page's target to that title.
        const bool names_page = !page_key_.empty() && offset == std::size_t{0} && title == anchor_key(page_key_);
        name = page_key_.empty() || names_page ? unescaped(title) : anchor;
        if (!title.empty() &&
            ((!page_key_.empty() && !names_page) || defined_names_.contains(docutils_name(name))))
            define(unused_name(anchor));
    }
    defined_names_.insert(docutils_name(name));
    if (!text.ends_with('\n')) text += '\n';  // the underline needs a line of its own
    std::string underline = std::string(display_width(replace_all(text, "\n", "")), kHeadingUnderline[depth - 1]) + "\n";
    // docutils takes a title right under a line of text for more text
    // (targets and definitions before it are set apart, see with_pending).
    Strings lines{text, underline};
    const std::string before = join(parent_context().text, "");
    if (pending_targets_.empty() && pending_definitions_.empty() && !before.ends_with("\n\n") && !ends_in_rule(before))
        lines.insert(lines.begin(), before.ends_with('\n') ? "\n" : "\n\n");
    Strings block = top_level_block(std::move(lines));
    if (offset) {
        // The heading's text follows the targets of anchors placed before it.
        std::size_t start = *offset;
        for (std::size_t i = 0; i + 1 < block.size() && !(block[i] == text && block[i + 1] == underline); ++i)
            start += block[i].size();
        headings_.push_back({start, docutils_name(anchor)});
    }
    return block;
}

DumperClass::Strings Dumper::dump_pre(std::string_view, Attributes&, Strings strings) {
    return takes_no_indented_block(top_level_block(literal_block(strings)));
}

DumperClass::Strings Dumper::takes_no_indented_block(Strings block) {
    if (std::optional<std::size_t> offset = top_level_offset()) {
        for (const std::string& piece : block) *offset += piece.size();
        if (definition_ends_.empty() || definition_ends_.back() != *offset) definition_ends_.push_back(*offset);
    }
    return block;
}

DumperClass::Strings Dumper::dump_link(std::string_view, Attributes& attrib, Strings strings) {
    if (!has_attrib(attrib, "href")) throw AssertionError("Link without href");
    std::string href = attrib_text(attrib, "href");
    std::string target = required_linker().link(href);
    std::string text = join(strings, "");
    // Without a target (an interwiki key without URL), or with one that
    // would run script in the reader's HTML, only the label remains.
    if (target.empty() || is_script_url(target)) return {text.empty() ? escape_for_docutils(href, false) : text};
    note_markup_in_parent();
    // Reference text can not start or end with a blank (of any kind): blanks
    // of the label stand outside the reference, but at a line's start.
    StyleEdges edges = split_style_edges(text);
    const std::string leading = last_character(context().back().text) ? edges.before : "";
    const std::string trailing = edges.after;
    text = edges.text;
    if (text.empty()) text = escape_reference_text(target);
    // An anchor in this output is a reference to its target; any other
    // target is a URI, whose blanks docutils would drop.
    std::string reference;
    if (target.starts_with('#')) {
        std::string name = url_decode(target.substr(1), URL_ENCODE_READABLE);
        // In a file of several pages every place is named after its page.
        if (!page_key_.empty()) {
            if (auto place = required_linker().place_in_output(href)) name = place->name();
        } else if (own_file()) {
            name = place_id(heading_to_anchor(name));
        }
        reference = anchor_key(name);
        std::string compared = docutils_name(name);
        if (referenced_names_.insert(compared).second) references_.emplace_back(std::move(compared), reference);
        reference += "_";
    } else {
        // A place in a page written to a file of its own has the id of
        // place_id there.
        if (std::size_t hash = target.find('#');
            own_file() && hash != std::string::npos && link_type(href) == "page")
            target = target.substr(0, hash + 1) +
                     place_id(heading_to_anchor(url_decode(target.substr(hash + 1), URL_ENCODE_READABLE)));
        reference = escape_reference_text(url_encode(target, URL_ENCODE_READABLE));
    }
    // Separated from the text around as styles are (styled).
    const gunichar before = edges.before.empty() ? last_character(context().back().text) : ' ';
    const std::string separator = starts_markup_after(before, first_character(text)) ? "" : "\\ ";
    return {leading + separator + "`" + text + " <" + reference + ">`__",
            trailing.empty() ? std::string(1, STYLE_END_MARK) : trailing};
}

DumperClass::Strings Dumper::dump_img(std::string_view, Attributes& attrib, Strings) {
    std::string source = url_encode(required_linker().img(attrib_text(attrib, "src")), URL_ENCODE_READABLE);
    std::string options;
    for (const auto* entry : sorted_attributes(attrib)) {
        const std::string& name = entry->first;
        if (!is_image_option(name)) continue;
        std::string text = attrib_text(attrib, name);
        if (text.empty()) continue;
        options += "   :" + name + ": " + text + "\n";
    }
    if (has_attrib(attrib, "href")) {
        std::string target = required_linker().link(attrib_text(attrib, "href"));
        if (!target.empty()) options += "   :target: " + url_encode(target, URL_ENCODE_READABLE) + "\n";
    }
    // An image inside text is a substitution, defined after the block; the
    // same image again takes the same one.
    std::string body = " image:: " + source + "\n" + options;
    auto known = image_names_.find(body);
    std::string name;
    if (known != image_names_.end()) {
        name = known->second;
    } else {
        // Named by its source, in a file of several pages after its page
        // as well; the same source with other options gets a number, since
        // a name is defined once (compared as docutils compares names).
        std::string base = replace_all(source, "|", "%7C");
        if (!page_key_.empty()) base = page_key_ + " " + base;
        name = base;
        for (long long n = 2; substitution_names_.contains(docutils_name(name)); ++n) name = format("%s (%i)", base, n);
        substitution_names_.insert(docutils_name(name));
        image_names_.emplace(body, name);
        // docutils shows the name where the image has no text of its own.
        const bool alt = name != source && attrib_text(attrib, "alt").empty();
        pending_definitions_.push_back(".. |" + name + "| image:: " + source + "\n" +
                                       (alt ? "   :alt: " + source + "\n" : "") + options);
    }
    note_markup_in_parent();
    return {"\\ |" + name + "|\\ "};
}

DumperClass::Strings Dumper::dump_object(std::string_view tag, Attributes& attrib, Strings strings) {
    // An object is a literal block or a directive, whose content an
    // indented block after it would join.
    return takes_no_indented_block(top_level_block(plain::Dumper::dump_object(tag, attrib, std::move(strings))));
}

DumperClass::Strings Dumper::dump_object_fallback(std::string_view, Attributes&, Strings strings) {
    return literal_block(strings);
}

// A transition needs an empty line on either side, and a body element
// between it and the start of the output, a title or another transition:
// an empty comment where nothing else stands there (and at the end, see
// end_dump).
DumperClass::Strings Dumper::dump_line(std::string_view, Attributes&, Strings) {
    const bool apart = ends_in_rule(join(parent_context().text, ""));
    return top_level_block({apart ? "\n..\n\n*****\n\n" : "\n*****\n\n"});
}

}  // namespace quenzo::formats::rst
