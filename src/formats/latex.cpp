#include "formats/latex.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>

#include "base/glib_ptr.h"
#include "base/log.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "newfs/base.h"
#include "parse/assertion.h"
#include "parse/encode.h"
#include "parse/links.h"

namespace quenzo::formats::latex {

namespace {

const Logger latex_log("quenzo.formats.latex");

constexpr std::string_view kEndListing = "\\end{lstlisting}";
// Listings show "`" and "'" as written, not as curly quotes.
const std::string kUpquote = "upquote=true";

// Each line end doubled makes a paragraph break; inside the argument of a
// command a paragraph break is not allowed, so there a line end stays one.
std::string escape_text(std::string_view text, bool paragraph_breaks) {
    std::string_view line_end = paragraph_breaks ? "\n\n" : "\n";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '\\': out += "$\\backslash$"; break;
        case '&': out += "\\&"; break;
        // A control symbol takes no blank after it: one would show.
        case '$': out += "\\$"; break;
        // "\^{}" is an accent over nothing, not the character.
        case '^': out += "\\textasciicircum{}"; break;
        case '%': out += "\\%"; break;
        case '#': out += "\\#"; break;
        // The fonts of pdfLaTeX and LuaLaTeX set "`", "'" and '"' as curly
        // quotes, join "``", "''", ",,", "!`", "?`", "--" and "---" into
        // other marks, and the old font encoding sets "|" as a dash.
        case '`': out += "\\textasciigrave{}"; break;
        case '\'': out += "\\textquotesingle{}"; break;
        case '"': out += "\\textquotedbl{}"; break;
        case '|': out += "\\textbar{}"; break;
        case '-':
        case ',':
            out += c;
            // An empty group keeps a pair apart for pdfTeX only; LuaTeX
            // joins glyphs across it, not across an italic correction.
            if (i + 1 < text.size() && text[i + 1] == c) out += "\\/";
            break;
        case '_': out += "\\_"; break;
        case '>': out += "\\textgreater{}"; break;
        case '<': out += "\\textless{}"; break;
        case '{': out += "\\{"; break;
        case '}': out += "\\}"; break;
        case '~': out += "\\textasciitilde{}"; break;
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n') break;  // one line end with the newline
            out += line_end;
            break;
        case '\n': case '\v': case '\f': case '\x1c': case '\x1d': case '\x1e': out += line_end; break;
        default:
            // Other control characters have no form in LaTeX input.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f') break;
            out += c;
        }
    }
    return out;
}

// "%" and two upper-case hex digits.
std::string percent_escape(unsigned char byte) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    return {'%', digits[byte >> 4], digits[byte & 15]};
}

// A URL as the first argument of \href: hyperref reads "\%" and "\#" as
// the characters themselves; characters that would unbalance or start a
// command are percent-encoded, which gives the same URL.
std::string escape_href_target(std::string_view url) {
    std::string out;
    for (char c : url) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '%') out += "\\%";
        else if (c == '#') out += "\\#";
        else if (c == '\\' || c == '{' || c == '}' || c == ' ' || byte < 0x20 || byte == 0x7f) out += percent_escape(byte);
        else out += c;
    }
    return out;
}

// Anchor names as \label and \ref keys: letters, digits, "-" and "_" stay,
// every other byte becomes "." and its hex code, so names stay distinct.
std::string label_key(std::string_view name) {
    std::string out;
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (g_ascii_isalnum(c) || c == '-' || c == '_') out += c;
        else out += "." + percent_escape(byte).substr(1);
    }
    return out;
}

// A file name \includegraphics takes as it is.
bool is_safe_graphics_path(std::string_view path) {
    return std::none_of(path.begin(), path.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return std::string_view("%#{}\\\"").find(c) != std::string_view::npos || byte < 0x20 || byte == 0x7f;
    });
}

// The image location as a local file name; nullopt for a location that
// LaTeX cannot read (another URL scheme).
std::optional<std::string> graphics_path(const std::string& source) {
    if (source.starts_with("file://")) {
        GCharPtr path(g_filename_from_uri(source.c_str(), nullptr, nullptr));
        return path ? std::string(path.get()) : source;
    }
    if (is_url_re().match(source)) return std::nullopt;
    return url_decode(source);
}

std::optional<double> positive_number(const std::string& text) {
    std::string value = strip(text);
    if (value.empty()) return std::nullopt;
    char* end = nullptr;
    double number = g_ascii_strtod(value.c_str(), &end);
    if (end != value.c_str() + value.size() || !std::isfinite(number) || number <= 0) return std::nullopt;
    return number;
}

// Pixels at 96 per inch, six decimals whatever the locale.
std::string inches(double pixels) {
    std::array<char, G_ASCII_DTOSTR_BUF_SIZE> buffer{};
    g_ascii_formatd(buffer.data(), buffer.size(), "%.6f", pixels / 96.0);
    return std::string(buffer.data()) + "in";
}

// Line ends as in text; other control characters dropped.
std::string clean_verbatim(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        auto byte = static_cast<unsigned char>(c);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\r' || c == '\v' || c == '\f' || (byte >= 0x1c && byte <= 0x1e)) out += '\n';
        else if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7f) continue;
        else out += c;
    }
    return out;
}

bool has_non_ascii(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// listings reads its input byte by byte and ends at the first
// "\end{lstlisting}" anywhere in a line. Characters beyond ASCII and such
// end markers go through an escape character, which hands them to LaTeX.
// Returns the listing's escape option ("" when it needs none) and the
// content.
std::pair<std::string, std::string> protect_listing(std::string text) {
    if (!has_non_ascii(text) && text.find(kEndListing) == std::string::npos) return {"", text};

    constexpr std::string_view candidates = "`|!@?;:'+*/()";
    auto escape = std::find_if(candidates.begin(), candidates.end(),
                               [&text](char c) { return text.find(c) == std::string::npos; });
    if (escape == candidates.end()) {
        latex_log.warning("Verbatim text uses every escape character; special characters are replaced");
        std::string out = replace_all(text, kEndListing, "\\end {lstlisting}");
        static const Regex non_ascii("[^\\x00-\\x7f]");
        return {"", non_ascii.replace(out, "?")};
    }

    std::string mark(1, *escape);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        out += mark + text.substr(i, end - i) + mark;
        i = end;
    }
    out = replace_all(out, kEndListing, mark + "\\textbackslash{}" + mark + "end{lstlisting}");
    return {"escapechar=" + mark, out};
}

// The rows of a table cell: escaped line ends (two newlines) become "\\".
std::string cell_line_breaks(const std::string& cell) {
    return replace_all(replace_all(cell, "\n\n", "\\\\"), "\n", " ");
}

std::string column_letter(std::string_view align) {
    if (align == "right") return "r";
    if (align == "center") return "c";
    return "l";
}

std::string roman_depth(std::size_t depth) {
    static const char* numerals[] = {"i", "ii", "iii", "iv"};
    return numerals[std::min<std::size_t>(depth, 4) - 1];
}

}  // namespace

const FormatInfo& info() {
    static const FormatInfo table{"latex", "LaTeX", "application/x-tex", "tex", {}, false, false, true, true};
    return table;
}

bool is_supported_image(std::string_view path) {
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension = utf8_lower(path.substr(dot + 1));
    return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "eps" ||
           extension == "pdf";
}

void Dumper::begin_dump() {
    required_linker();
    latex_log.info("used document type: %s", document_type());
}

BaseLinker& Dumper::required_linker() const {
    if (!linker()) throw AssertionError("LaTeX dumper needs a linker object");
    return *linker();
}

std::string Dumper::document_type() { return template_options().get("document_type").to_string(); }

const DumperClass::TagTable& Dumper::tags() const {
    // Sub- and superscripts in text mode: in math mode escaped text such as
    // "$\backslash$" would end the formula.
    static const TagTable table = {
        {"emphasis", {"\\emph{", "}"}},
        {"strong", {"\\textbf{", "}"}},
        {"mark", {"\\uline{", "}"}},
        {"strike", {"\\sout{", "}"}},
        {"sub", {"\\textsubscript{", "}"}},
        {"sup", {"\\textsuperscript{", "}"}},
        {"tag", {"", ""}},
    };
    return table;
}

const DumperClass::BulletTable& Dumper::bullets() const {
    static const BulletTable table = {
        {"unchecked-box", "\\item[\\Square]"},     {"xchecked-box", "\\item[\\XBox]"},
        {"checked-box", "\\item[\\CheckedBox]"},   {"migrated-box", "\\item[\\RIGHTarrow]"},
        {"transmigrated-box", "\\item[\\LEFTarrow]"}, {"*", "\\item"},
    };
    return table;
}

ConfigDict::Definitions Dumper::template_option_definitions() const {
    return {{"document_type", std::make_shared<Choice>(Value("report"), ValueList{Value("report"), Value("article"),
                                                                                 Value("book")})}};
}

bool Dumper::in_command_argument() const {
    static constexpr std::string_view argument_tags[] = {HEADING, EMPHASIS,  STRONG,      MARK,
                                                         STRIKE,  SUBSCRIPT, SUPERSCRIPT, LINK};
    return std::any_of(context().begin(), context().end(), [](const DumperContextElement& open) {
        return std::find(std::begin(argument_tags), std::end(argument_tags), open.tag) != std::end(argument_tags);
    });
}

bool Dumper::in_table_cell() const {
    return std::any_of(context().begin(), context().end(), [](const DumperContextElement& open) {
        return open.tag == TABLEDATA || open.tag == HEADDATA;
    });
}

std::string Dumper::encode_text(std::string_view tag, std::string_view text) const {
    if (tag == VERBATIM_BLOCK || tag == VERBATIM) return std::string(text);
    return escape_text(text, !in_command_argument());
}

DumperClass::Strings Dumper::dump_h(std::string_view, Attributes& attrib, Strings strings) {
    static const std::map<std::string, std::array<const char*, 5>, std::less<>> sectioning = {
        {"report", {"\\chapter{%s}", "\\section{%s}", "\\subsection{%s}", "\\subsubsection{%s}", "\\paragraph{%s}"}},
        {"article",
         {"\\section{%s}", "\\subsection{%s}", "\\subsubsection{%s}", "\\paragraph{%s}", "\\subparagraph{%s}"}},
        {"book", {"\\part{%s}", "\\chapter{%s}", "\\section{%s}", "\\subsection{%s}", "\\subsubsection{%s}"}},
    };
    auto commands = sectioning.find(document_type());
    if (commands == sectioning.end()) commands = sectioning.find("report");
    long long level = std::clamp(attrib_int(attrib, "level", 1), 1LL, 5LL);
    std::string text = strip(join(strings, ""), "\n");
    // The label follows the command, so that a reference prints the
    // number of this heading.
    std::string id = heading_id();
    std::string label = id.empty() ? "" : "\\label{" + anchor_key(id) + "}";
    return {format(commands->second[level - 1], text) + label + "\n"};
}

DumperClass::Strings Dumper::dump_listing(const Attributes& attrib, const Strings& strings) const {
    std::string text = clean_verbatim(join(strings, ""));
    if (has_attrib(attrib, "indent")) {
        auto blanks = static_cast<std::size_t>(std::max(0LL, 4 * attrib_int(attrib, "indent")));
        text = join(prefix_lines(std::string(blanks, ' '), {text}), "");
    }
    auto [escape, content] = protect_listing(std::move(text));
    std::string options = kUpquote + (escape.empty() ? "" : ", " + escape);
    return {"\n\\begin{lstlisting}[" + options + "]\n", content, "\n\\end{lstlisting}\n"};
}

DumperClass::Strings Dumper::dump_pre(std::string_view, Attributes& attrib, Strings strings) {
    return dump_listing(attrib, strings);
}

DumperClass::Strings Dumper::dump_object_fallback(std::string_view, Attributes& attrib, Strings strings) {
    return dump_listing(attrib, strings);
}

void Dumper::trim_item_before_sublist() {
    DumperContextElement& parent = parent_context();
    if (parent.tag != LISTITEM) return;
    std::string text = join(parent.text, "");
    if (text.ends_with("\n\n")) text.pop_back();
    parent.text = {std::move(text)};
}

DumperClass::Strings Dumper::dump_ul(std::string_view tag, Attributes& attrib, Strings strings) {
    trim_item_before_sublist();
    Strings out{"\\begin{itemize}\n"};
    std::move(strings.begin(), strings.end(), std::back_inserter(out));
    out.push_back("\\end{itemize}\n");
    return plain::Dumper::dump_ul(tag, attrib, std::move(out));
}

DumperClass::Strings Dumper::dump_ol(std::string_view tag, Attributes& attrib, Strings strings) {
    trim_item_before_sublist();
    std::string start = has_attrib(attrib, "start") ? attrib_text(attrib, "start") : "1";
    std::string type = "1";
    long long number = 1;
    if (start.size() == 1 && g_ascii_islower(start[0])) {
        type = "a";
        number = start[0] - 'a' + 1;
    } else if (start.size() == 1 && g_ascii_isupper(start[0])) {
        type = "A";
        number = start[0] - 'A' + 1;
    } else {
        char* end = nullptr;
        std::string digits = strip(start);
        long long value = std::strtoll(digits.c_str(), &end, 10);
        if (!digits.empty() && end == digits.c_str() + digits.size()) number = value;
    }

    Strings out{format("\\begin{enumerate}[%s]\n", type)};
    if (number > 1) {
        // Each nesting level of enumerate counts with its own counter.
        std::size_t depth = 1 + std::count_if(context().begin(), context().end(),
                                              [](const DumperContextElement& open) { return open.tag == NUMBEREDLIST; });
        out.push_back(format("\\setcounter{enum%s}{%i}\n", roman_depth(depth), number - 1));
    }
    std::move(strings.begin(), strings.end(), std::back_inserter(out));
    out.push_back("\\end{enumerate}\n");
    // The plain writer nests numbered lists like bullet lists; called
    // directly, since its numbered-list method would come back to dump_ul.
    return plain::Dumper::dump_ul(tag, attrib, std::move(out));
}

DumperClass::Strings Dumper::dump_li(std::string_view, Attributes& attrib, Strings strings) {
    const DumperContextElement& parent = parent_context();
    std::string command = "\\item";
    if (parent.tag == BULLETLIST) {
        auto found = bullets().find(attrib_text(attrib, "bullet"));
        if (found != bullets().end()) command = found->second;
    } else if (parent.tag != NUMBEREDLIST) {
        throw AssertionError("Unnested li element");
    }
    std::string content = join(strings, "");
    if (content.ends_with("\n\n")) content.pop_back();
    return {command, " ", content};
}

namespace {

// Whether the linker knows the image's file and it is not there: LaTeX
// stops at an \includegraphics of a missing file.
bool image_file_missing(BaseLinker& linker, std::string_view src) {
    try {
        const std::shared_ptr<File> file = linker.resolve_source_file(src);
        return file && !file->exists();
    } catch (const std::exception&) {
        return false;  // a linker that resolves no files, or a name that is no file
    }
}

}  // namespace

DumperClass::Strings Dumper::dump_img(std::string_view, Attributes& attrib, Strings) {
    BaseLinker& linker = required_linker();
    // A missing image shows as its name, which compiles.
    if (image_file_missing(linker, attrib_text(attrib, "src"))) return {escape_text(attrib_text(attrib, "src"), false)};
    std::string source = linker.img(attrib_text(attrib, "src"));
    std::optional<std::string> path;
    if (is_supported_image(source)) path = graphics_path(source);
    if (!path || !is_safe_graphics_path(*path)) {
        // LaTeX cannot include it: a link to the image instead.
        Attributes link = attrib;
        if (!has_attrib(link, "href")) link.set("href", Value(attrib_text(attrib, "src")));
        return dump_link(LINK, link, {});
    }

    std::optional<double> width = positive_number(attrib_text(attrib, "width"));
    std::optional<double> height = positive_number(attrib_text(attrib, "height"));
    std::string options;
    if (width && height) options = format("height=%s, width=%s", inches(*height), inches(*width));
    else if (width) options = format("width=%s, keepaspectratio=true", inches(*width));
    else if (height) options = format("height=%s, keepaspectratio=true", inches(*height));

    std::string image = format("\\includegraphics[%s]{%s}", options, *path);
    if (!has_attrib(attrib, "href")) return {image};
    std::string target = linker.link(attrib_text(attrib, "href"));
    if (target.empty()) return {image};
    std::string command = format("\\href{%s}{%s}", escape_href_target(url_encode(target, URL_ENCODE_READABLE)), image);
    return {in_table_cell() ? "{" + command + "}" : command};
}

std::string Dumper::anchor_key(std::string_view name) const { return label_key(name); }

DumperClass::Strings Dumper::dump_anchor(std::string_view, Attributes& attrib, Strings) {
    std::string id = anchor_id(attrib_text(attrib, "name"), false);
    if (id.empty()) return {};
    return {"\\label{" + anchor_key(id) + "}"};
}

DumperClass::Strings Dumper::dump_link(std::string_view, Attributes& attrib, Strings strings) {
    if (!has_attrib(attrib, "href")) throw AssertionError("Link without href");
    std::string href = attrib_text(attrib, "href");
    std::string target = required_linker().link(href);
    std::string text = join(strings, "");
    // Without a target (an interwiki key without URL) only the label remains.
    if (target.empty()) return {text.empty() ? escape_text(href, false) : text};
    if (target.starts_with('#')) {
        std::string key = anchor_key(lstrip(target, "#"));
        // A label names the place, not the number of the section around
        // it: a link with a label text jumps there under its text, as it
        // reads on the page. A link without text of its own (the page
        // shows its target, "#name") is a reference by number.
        if (text.empty() || text == escape_text(href, false)) return {"\\ref{" + key + "}"};
        std::string command = "\\hyperref[" + key + "]{" + text + "}";
        return {in_table_cell() ? "{" + command + "}" : command};
    }

    target = url_encode(target, URL_ENCODE_READABLE);
    if (text.empty()) text = escape_text(target, false);
    std::string command = format("\\href{%s}{%s}", escape_href_target(target), text);
    // In a \shortstack cell an unbraced \href loses its arguments.
    return {in_table_cell() ? "{" + command + "}" : command};
}

DumperClass::Strings Dumper::dump_code(std::string_view, Attributes&, Strings strings) {
    std::string text = join(strings, "");
    if (text.empty()) return {};
    // \lstinline only works outside command arguments and on plain ASCII;
    // elsewhere the text is escaped in a typewriter font.
    bool printable = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    // Inline content outside every block is a heading's text on its own,
    // which a template puts into a sectioning command.
    bool in_block = std::any_of(context().begin(), context().end(), [](const DumperContextElement& open) {
        return open.tag == PARAGRAPH || open.tag == BLOCK || open.tag == LISTITEM;
    });
    if (printable && in_block && !in_command_argument() && !in_table_cell()) {
        for (char delimiter : std::string_view("+*|$&%!-_")) {
            if (text.find(delimiter) == std::string::npos)
                return {"\\lstinline[" + kUpquote + "]" + std::string(1, delimiter) + text +
                        std::string(1, delimiter)};
        }
    }
    return {"\\texttt{" + escape_text(text, false) + "}"};
}

DumperClass::Strings Dumper::dump_table(std::string_view, Attributes& attrib, Strings) {
    const auto& rows = table_rows();
    if (rows.empty()) return {};
    std::vector<std::string> aligns = split(attrib_text(attrib, "aligns"), ",");
    std::size_t columns = 0;
    for (const auto& row : rows) columns = std::max(columns, row.size());
    std::vector<std::string> letters;
    for (std::size_t i = 0; i < columns; ++i) letters.push_back(column_letter(i < aligns.size() ? strip(aligns[i]) : ""));

    auto row_line = [&letters](const Strings& row) {
        Strings cells;
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::string cell = row[i];
            if (cell.find('\n') != std::string::npos)
                cell = format("\\shortstack[%s]{%s}", letters[i], cell_line_breaks(cell));
            cells.push_back(" " + cell + " ");
        }
        return join(cells, "&") + "\\tabularnewline\n\\hline\n";
    };

    Strings out{format("\\begin{tabular}{ |%s| }\n", join(letters, "|")), "\\hline\n", row_line(rows.front()),
                "\\hline\n"};
    for (std::size_t i = 1; i < rows.size(); ++i) out.push_back(row_line(rows[i]));
    out.push_back("\\end{tabular}\n");
    return out;
}

// TeX puts no space between a rule and the line above or below it: a
// table above would stand on the rule, the text below would touch it.
DumperClass::Strings Dumper::dump_line(std::string_view, Attributes&, Strings) {
    return {"\n\\par\\medskip\\hrule\\medskip\n"};
}

}  // namespace quenzo::formats::latex
