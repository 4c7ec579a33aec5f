#include "formats/rst.h"

#include <glib.h>

#include <algorithm>
#include <map>

#include "base/lines.h"
#include "base/strings.h"
#include "config/definitions.h"
#include "formats/continued_lines.h"
#include "formats/registry.h"
#include "parse/assertion.h"
#include "parse/encode.h"
#include "parse/links.h"
#include "parse/parsetree.h"

namespace quenzo::formats::rst {

namespace {

constexpr char kHeadingUnderline[] = {'=', '-', '^', '"'};

// Columns the text takes on screen: docutils wants an underline at least
// that long, and counts East Asian wide characters twice and combining
// marks not at all.
std::size_t display_width(std::string_view text) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text.size();
    std::size_t width = 0;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (g_unichar_iszerowidth(c)) continue;
        width += g_unichar_iswide(c) ? 2 : 1;
    }
    return width;
}

// A literal block ends at the first line that is not indented; docutils
// wants a blank line there, so one follows the block.
DumperClass::Strings literal_block(const DumperClass::Strings& strings) {
    DumperClass::Strings out{"::\n\n"};
    for (auto& line : DumperClass::prefix_lines("\t", strings)) out.push_back(std::move(line));
    const std::string& last = out.back();
    out.push_back(last.ends_with('\n') ? "\n" : "\n\n");
    return out;
}

// Text that docutils shows as written. A backslash makes any character
// literal, so each one that starts markup gets one: inline markup and
// references ("*", "`", "_", "|"), a bare address of any scheme or an
// e-mail address (":" before text, "@"), and the backslash itself. At the
// start of a line also what starts a block: any punctuation (comments and
// directives, bullets, field and option lists, line blocks, underlines)
// and list numbers ("1.", "a)", "iv.").
std::string escape_for_docutils(std::string_view text, bool line_start) {
    static constexpr std::string_view anywhere = "\\`*_|@";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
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
        if (anywhere.find(c) != std::string_view::npos || (c == ':' && next != ' ' && next != '\t' && next != '\n')) out += '\\';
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
std::string target_block(std::string_view key, std::string_view before) {
    std::string separator = before.empty() || before.ends_with("\n\n") ? "" : before.ends_with('\n') ? "\n" : "\n\n";
    return separator + ".. _`" + std::string(key) + "`:\n\n";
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
    pending_images_.clear();
    image_names_.clear();
    open_headings_.clear();
    headings_.clear();
    anchor_names_.clear();
    references_.clear();
    referenced_names_.clear();
}

std::optional<std::size_t> Dumper::top_level_offset() const {
    const auto& open = context();
    if (open.size() != 2 || open.back().tag != FORMATTEDTEXT) return std::nullopt;
    std::size_t size = 0;
    for (const auto& element : open)
        for (const std::string& piece : element.text) size += piece.size();
    return size;
}

void Dumper::define_referenced_names() {
    if (references_.empty()) return;
    std::map<std::string_view, int> titles;                // how many sections each title names
    std::map<std::string_view, std::size_t> anchor_places;  // the first heading of each anchor
    for (const Heading& heading : headings_) {
        ++titles[heading.title];
        anchor_places.emplace(heading.anchor, heading.offset);
    }
    std::vector<std::pair<std::size_t, std::string>> targets;  // offset and key
    for (const auto& [name, key] : references_) {
        if (anchor_names_.contains(name)) continue;
        // A section is named by its title, unless two share it.
        if (auto title = titles.find(name); title != titles.end() && title->second == 1) continue;
        if (auto heading = anchor_places.find(name); heading != anchor_places.end()) {
            targets.emplace_back(heading->second, key);
        } else if (!template_options().get("page_targets").as_bool()) {
            // The page itself, or an anchor it lacks: links to either
            // arrive at its start, as they do in a browser.
            targets.emplace_back(0, key);
        }
    }
    if (targets.empty()) return;
    std::stable_sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string>& pieces = parent_context().text;
    const std::string text = join(pieces, "");
    std::string out;
    out.reserve(text.size() + targets.size() * 32);
    std::size_t done = 0;
    for (const auto& [offset, key] : targets) {
        out.append(text, done, offset - done);
        done = offset;
        out += target_block(key, out);
    }
    out.append(text, done);
    pieces.assign(1, std::move(out));
}

DumperClass::Strings Dumper::top_level_block(Strings block) {
    if (parent_context().tag != FORMATTEDTEXT) return block;
    if (pending_targets_.empty() && pending_images_.empty()) return block;
    return with_pending(std::move(block), join(parent_context().text, ""));
}

DumperClass::Strings Dumper::end_dump() {
    define_referenced_names();
    if (pending_targets_.empty() && pending_images_.empty()) return {};
    return with_pending({}, join(context().front().text, ""));
}

DumperClass::Strings Dumper::with_pending(Strings block, std::string_view before) {
    Strings out;
    // A target or definition is a block of its own: an empty line before.
    if (!before.empty() && !before.ends_with("\n\n")) out.push_back(before.ends_with('\n') ? "\n" : "\n\n");
    for (const std::string& key : pending_targets_) out.push_back(".. _`" + key + "`:\n\n");
    std::move(block.begin(), block.end(), std::back_inserter(out));
    if (!pending_images_.empty()) {
        std::string text = std::string(before) + join(out, "");
        if (!text.ends_with("\n\n")) out.push_back(text.ends_with('\n') ? "\n" : "\n\n");
        for (std::string& definition : pending_images_) out.push_back(std::move(definition));
        out.push_back("\n");
    }
    pending_targets_.clear();
    pending_images_.clear();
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

DumperClass::Strings Dumper::dump_table(std::string_view tag, Attributes& attrib, Strings strings) {
    // docutils reads a table that touches a line of text as more text.
    return top_level_block(set_apart(plain::Dumper::dump_table(tag, attrib, std::move(strings))));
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
    // text: after the bullet or number and its blank.
    std::string marker = label.substr(0, label.find(' '));
    std::string indent(display_width(lstrip(marker, "\t")) + 1, ' ');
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
    const std::string name = attrib_text(attrib, "name");
    pending_targets_.push_back(anchor_key(name));
    anchor_names_.insert(docutils_name(name));
    return {};
}

const DumperClass::TagTable& Dumper::tags() const {
    static const TagTable table = {
        {"emphasis", {"*", "*"}},
        {"strong", {"**", "**"}},
        {"code", {"``", "``"}},
        {"sub", {"\\ :sub:`", "`\\ "}},
        {"sup", {"\\ :sup:`", "`\\ "}},
        {"mark", {"", ""}},
        {"strike", {"", ""}},
        {"tag", {"", ""}},
    };
    return table;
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
    std::string text = join(strings, "");
    if (!text.ends_with('\n')) text += '\n';  // the underline needs a line of its own
    std::string title = replace_all(text, "\n", "");
    std::string underline = std::string(display_width(title), kHeadingUnderline[depth - 1]) + "\n";
    const std::optional<std::size_t> offset = top_level_offset();
    Strings block = top_level_block({text, underline});
    if (offset) {
        // The heading's text follows the targets of anchors placed before it.
        std::size_t start = *offset;
        for (std::size_t i = 0; i + 1 < block.size() && !(block[i] == text && block[i + 1] == underline); ++i)
            start += block[i].size();
        title = unescaped(title);
        headings_.push_back({start, docutils_name(heading_to_anchor(title)), docutils_name(title)});
    }
    return block;
}

DumperClass::Strings Dumper::dump_pre(std::string_view, Attributes&, Strings strings) {
    return top_level_block(literal_block(strings));
}

DumperClass::Strings Dumper::dump_link(std::string_view, Attributes& attrib, Strings strings) {
    if (!has_attrib(attrib, "href")) throw AssertionError("Link without href");
    std::string href = attrib_text(attrib, "href");
    std::string target = required_linker().link(href);
    std::string text = join(strings, "");
    // Without a target (an interwiki key without URL), or with one that
    // would run script in the reader's HTML, only the label remains.
    if (target.empty() || is_script_url(target)) return {text.empty() ? escape_for_docutils(href, false) : text};
    // Reference text can not start or end with a blank: blanks of the
    // label stand outside the reference.
    const std::size_t first = text.find_first_not_of(" \t");
    const std::string leading = text.substr(0, std::min(first, text.size()));
    const std::string trailing = first == std::string::npos ? "" : text.substr(text.find_last_not_of(" \t") + 1);
    text = strip(text, " \t");
    if (text.empty()) text = escape_reference_text(target);
    // An anchor in this output is a reference to its target; any other
    // target is a URI, whose blanks docutils would drop.
    std::string reference;
    if (target.starts_with('#')) {
        const std::string name = url_decode(target.substr(1), URL_ENCODE_READABLE);
        reference = anchor_key(name);
        std::string compared = docutils_name(name);
        if (referenced_names_.insert(compared).second) references_.emplace_back(std::move(compared), reference);
        reference += "_";
    } else {
        reference = escape_reference_text(url_encode(target, URL_ENCODE_READABLE));
    }
    return {leading + "`" + text + " <" + reference + ">`__" + trailing};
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
        // Named by its source; the same source with other options gets a
        // number, since a name is defined once.
        std::string base = replace_all(source, "|", "%7C");
        name = base;
        auto taken = [this](const std::string& candidate) {
            return std::any_of(image_names_.begin(), image_names_.end(),
                               [&candidate](const auto& entry) { return entry.second == candidate; });
        };
        for (long long n = 2; taken(name); ++n) name = format("%s (%i)", base, n);
        image_names_.emplace(body, name);
        pending_images_.push_back(".. |" + name + "|" + body);
    }
    return {"\\ |" + name + "|\\ "};
}

DumperClass::Strings Dumper::dump_object(std::string_view tag, Attributes& attrib, Strings strings) {
    return top_level_block(plain::Dumper::dump_object(tag, attrib, std::move(strings)));
}

DumperClass::Strings Dumper::dump_object_fallback(std::string_view, Attributes&, Strings strings) {
    return literal_block(strings);
}

// A transition needs an empty line on either side.
DumperClass::Strings Dumper::dump_line(std::string_view, Attributes&, Strings) {
    return top_level_block({"\n*****\n\n"});
}

}  // namespace quenzo::formats::rst
