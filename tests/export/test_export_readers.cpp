// The export command's output opened in the programs users open it in:
// LaTeX through pdflatex, MHTML through a MIME parser, Markdown through
// pandoc, reStructuredText through docutils in strict mode, HTML through
// tidy. Each test is skipped when its reader is missing.

#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "base/glib_ptr.h"
#include "base/regex.h"
#include "base/strings.h"
#include "export/export_command_fixture.h"

namespace quenzo {
namespace {

namespace fs = std::filesystem;

using testing::ExportCommandTest;
using testing::files_below;
using testing::Outcome;
using testing::read_file;

std::string program_path(const char* name) { return take_gchar(g_find_program_in_path(name)); }

// A program of the PATH run in a folder.
Outcome run_in(const fs::path& folder, const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), program_path(program.c_str()));
    return testing::run_program(args, {}, folder);
}

bool python_has(const char* module) {
    return !program_path("python3").empty() &&
           testing::run_program({program_path("python3"), "-c", std::string("import ") + module}).status == 0;
}

// The lines of a TeX log that tell what went wrong.
std::string tex_errors(const std::string& log) {
    std::string errors;
    std::vector<std::string> lines = split(log, "\n");
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with("!"))
            for (std::size_t j = i; j < std::min(lines.size(), i + 4); ++j) errors += lines[j] + "\n";
    return errors;
}

// One pdflatex run as a user starts it, without shell escape.
Outcome pdflatex(const fs::path& tex) {
    return run_in(tex.parent_path(), "pdflatex",
                  {"-no-shell-escape", "-interaction=nonstopmode", "-halt-on-error", tex.filename().string()});
}

// `name`.tex in `folder` compiled by each of LuaLaTeX and pdfLaTeX that
// is installed, as a user runs them, and the text of each PDF: (engine,
// text) pairs; `logs` gets each run's log by engine. A failed run is a
// test failure; none installed is one too.
std::vector<std::pair<std::string, std::string>> latex_engine_texts(const fs::path& folder, const std::string& name,
                                                                    std::map<std::string, std::string>* logs = nullptr) {
    std::vector<std::pair<std::string, std::string>> texts;
    const std::string tex = read_file(folder / (name + ".tex"));
    int engines = 0;
    for (const char* engine : {"lualatex", "pdflatex"}) {
        if (program_path(engine).empty()) continue;
        ++engines;
        Outcome compiled =
            run_in(folder, engine, {"-no-shell-escape", "-interaction=nonstopmode", "-halt-on-error", name + ".tex"});
        EXPECT_EQ(compiled.status, 0) << engine << "\n" << tex_errors(compiled.out) << "\n" << tex;
        if (logs) (*logs)[engine] = read_file(folder / (name + ".log"));
        if (compiled.status != 0) continue;
        Outcome text = run_in(folder, "pdftotext", {"-nopgbrk", name + ".pdf", "-"});
        EXPECT_EQ(text.status, 0) << text.err;
        texts.emplace_back(engine, text.out);
    }
    EXPECT_GT(engines, 0) << "neither lualatex nor pdflatex is installed";
    return texts;
}

class ExportReadersTest : public ExportCommandTest {
protected:
    // A page whose verbatim block and inline code would read a file if
    // LaTeX took them for commands.
    void add_hostile_page() {
        std::ofstream(notebook() / "Hostile.txt")
            << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n====== Hostile ======\n\n"
            << "'''\n\\input{/etc/passwd}\n'''\n\nInline ''\\input{/etc/passwd}'' too, see [[Home]].\n";
    }
};

TEST_F(ExportReadersTest, LatexCompilesAndLinksBetweenPagesArrive) {
    if (program_path("pdflatex").empty()) GTEST_SKIP() << "pdflatex is not installed";
    add_hostile_page();

    ASSERT_EQ(run({"notebook", "-s", "-o", "all.tex", "--format", "latex"}).status, 0);
    Outcome compiled = pdflatex(path("all.tex"));
    ASSERT_EQ(compiled.status, 0) << tex_errors(compiled.out);
    // Every label a link names is defined (the first run writes them all).
    const std::string tex = read_file(path("all.tex"));
    const std::string aux = read_file(path("all.aux"));
    static const Regex reference_re(R"(\\(?:hyperref\[|ref\{)([^\]}]*)[\]}])");
    std::set<std::string> references;
    for (const auto& match : reference_re.find_all(tex)) references.emplace(match.str(1));
    EXPECT_GE(references.size(), 6u) << tex;
    for (const std::string& key : references) EXPECT_NE(aux.find("\\newlabel{" + key + "}"), std::string::npos) << key;

    if (!program_path("pdftotext").empty()) {
        Outcome text = run_in(dir.path(), "pdftotext", {"all.pdf", "-"});
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.out.find("root:"), std::string::npos);
        EXPECT_NE(text.out.find("input{/etc/passwd}"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("Markup examples"), std::string::npos);
    }

    // A page of a whole-notebook export is a document of its own, with
    // links to the other files and an image beside it; the single file
    // above held every page's content already.
    ASSERT_EQ(run({"notebook", "-o", "tex", "--format", "latex"}).status, 0);
    EXPECT_GE(files_below(path("tex"), ".tex").size(), 10u);
    Outcome page = pdflatex(path("tex/Projects/Big_plan.tex"));
    EXPECT_EQ(page.status, 0) << tex_errors(page.out);
    EXPECT_NE(read_file(path("tex/Projects/Big_plan.tex")).find("\\includegraphics[]{./Big_plan/diagram.png}"),
              std::string::npos);
}

// A notebook of its own in the test folder, pages as wiki text.
void write_notebook(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& pages) {
    fs::create_directories(folder);
    std::ofstream(folder / "notebook.quenzo") << "[Notebook]\nname=Small\n";
    for (const auto& [name, text] : pages)
        std::ofstream(folder / (name + ".txt"))
            << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n" << text;
}

// Pages in one file: a link to a page prints the number of that page's own
// chapter, once the second run has read the labels.
TEST_F(ExportReadersTest, LatexLinksToPagesPrintTheirChapterNumbers) {
    if (program_path("pdflatex").empty() || program_path("pdftotext").empty())
        GTEST_SKIP() << "pdflatex is not installed";
    write_notebook(path("abc"), {{"A", "====== A ======\nSee [[B]] and [[C]].\n"},
                                 {"B", "====== B ======\nBee.\n"},
                                 {"C", "====== C ======\nSea.\n"}});
    ASSERT_EQ(run({"abc", "-s", "-o", "abc.tex", "--format", "latex"}).status, 0);
    const std::string tex = read_file(path("abc.tex"));
    ASSERT_EQ(pdflatex(path("abc.tex")).status, 0) << tex;
    Outcome second = pdflatex(path("abc.tex"));
    ASSERT_EQ(second.status, 0) << tex_errors(second.out);
    Outcome text = run_in(dir.path(), "pdftotext", {"abc.pdf", "-"});
    EXPECT_NE(text.out.find("See 2 and 3."), std::string::npos) << text.out << "\n" << tex;
}

// Text in the scripts the README names through the default template:
// LuaLaTeX, which the README names for it, typesets every character, with
// no font missing for any; pdfLaTeX prints the ones it has no glyph for as
// "?" and carries on.
TEST_F(ExportReadersTest, LatexTextInAnyScript) {
    if (program_path("pdftotext").empty()) GTEST_SKIP() << "pdftotext is not installed";
    const std::vector<std::string> characters = {"caf\u00E9",  "\u0395",     "\u65E5", "\u05E2",
                                                 "\uD55C\uAD6D", "\U0001F389", "\u2264"};
    write_notebook(path("scripts"), {{"Scripts", "====== Scripts \u0395 ======\nLatin caf\u00E9, Greek \u0395, "
                                                 "Japanese \u65E5, Hebrew \u05E2, Korean \uD55C\uAD6D, "
                                                 "party \U0001F389, x \u2264 y.\n"}});
    ASSERT_EQ(run({"scripts", "Scripts", "--format", "latex", "-o", "scripts.tex"}).status, 0);
    std::map<std::string, std::string> logs;
    for (const auto& [engine, text] : latex_engine_texts(dir.path(), "scripts", &logs)) {
        SCOPED_TRACE(engine);
        if (engine == "lualatex") {
            for (const std::string& c : characters) EXPECT_NE(text.find(c), std::string::npos) << c << "\n" << text;
            EXPECT_EQ(logs[engine].find("Missing character"), std::string::npos) << logs[engine];
        } else {
            EXPECT_NE(text.find("Greek ?, Japanese ?"), std::string::npos) << text;
        }
    }
}

// Characters that the fonts of pdfLaTeX and LuaLaTeX set as other ones
// (curly quotes for "`", "'" and '"'; one mark for "``", ",,", "!`", "?`"
// and "--"), in a heading, text, a list item, inline code and a verbatim
// block of a page through the default template: the PDF shows each as
// written.
TEST_F(ExportReadersTest, LatexShowsQuotesAndDashesAsWritten) {
    if (program_path("pdftotext").empty()) GTEST_SKIP() << "pdftotext is not installed";
    const std::vector<std::string> texts = {"`tick`", "it's", "\"dq\"", "``two``", ",,low", "!`", "?`",
                                            "a--b", "a---b", "x|y"};
    std::string line;
    for (const std::string& text : texts) line += text + " ";
    // The wiki's own inline code is ''...'', so a doubled "'" stays out.
    write_notebook(path("quotes"), {{"Quotes", "====== Head " + line + "======\n" + line + "\n\n* " + line +
                                                   "\n\nCode ''" + line + "'' here.\n\n'''\n" + line + "\n'''\n"}});
    ASSERT_EQ(run({"quotes", "Quotes", "--format", "latex", "-o", "quotes.tex"}).status, 0);
    const std::string written = join(split_whitespace(line), " ");
    for (const auto& [engine, text] : latex_engine_texts(dir.path(), "quotes")) {
        SCOPED_TRACE(engine);
        // Each place (heading, text, item, code, verbatim) shows the line whole.
        const std::string shown = join(split_whitespace(text), " ");
        std::size_t places = 0;
        for (std::size_t at = shown.find(written); at != std::string::npos; at = shown.find(written, at + 1)) ++places;
        EXPECT_EQ(places, 5u) << written << "\n" << text << "\n" << read_file(path("quotes.tex"));
    }
}

// The rows of a grey-scale picture that pdftoppm wrote as binary PGM.
std::vector<std::string> pgm_rows(const std::string& pgm, std::size_t& width) {
    std::istringstream in(pgm);
    std::string magic;
    std::size_t height = 0, depth = 0;
    in >> magic >> width >> height >> depth;
    in.get();
    std::vector<std::string> rows(height, std::string(width, '\0'));
    for (std::string& row : rows) in.read(row.data(), static_cast<std::streamsize>(width));
    return rows;
}

// A horizontal line under a table is drawn apart from it, and a link to an
// anchor of the page without text of its own is a reference that resolves.
TEST_F(ExportReadersTest, LatexLineUnderATableAndAnchorLinks) {
    if (program_path("pdflatex").empty() || program_path("pdftoppm").empty())
        GTEST_SKIP() << "pdflatex is not installed";
    std::ofstream(notebook() / "Fixture.txt")
        << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n"
        << "| a | b |\n|---|---|\n| 1 | 2 |\n-----\nAn anchor: {{id: examples}} and a link to it: [[#examples]].\n";
    ASSERT_EQ(run({"notebook", "Fixture", "--format", "latex", "-o", "fixture.tex"}).status, 0);
    const std::string tex = read_file(path("fixture.tex"));
    ASSERT_EQ(pdflatex(path("fixture.tex")).status, 0) << tex;
    Outcome second = pdflatex(path("fixture.tex"));  // references resolve on the second run
    ASSERT_EQ(second.status, 0) << tex_errors(second.out);
    EXPECT_EQ(second.out.find("Warning: Reference"), std::string::npos) << second.out << "\n" << tex;
    if (!program_path("pdftotext").empty()) {
        Outcome text = run_in(dir.path(), "pdftotext", {"fixture.pdf", "-"});
        EXPECT_EQ(text.out.find("# examples"), std::string::npos) << text.out << "\n" << tex;
    }

    // The line is the first row of the page dark across a third of its
    // width (the table is narrow); the rows right above it are blank, not
    // the table's borders standing on it.
    Outcome picture = run_in(dir.path(), "pdftoppm", {"-r", "72", "-gray", "-f", "1", "-l", "1", "fixture.pdf"});
    ASSERT_EQ(picture.status, 0) << picture.err;
    std::size_t width = 0;
    std::vector<std::string> rows = pgm_rows(picture.out, width);
    auto dark = [](const std::string& row) {
        return static_cast<std::size_t>(std::count_if(row.begin(), row.end(), [](char c) { return static_cast<unsigned char>(c) < 128; }));
    };
    std::size_t line = 0;
    while (line < rows.size() && dark(rows[line]) <= width / 3) ++line;
    ASSERT_GE(line, 3u) << tex;
    ASSERT_LT(line, rows.size()) << tex;
    for (std::size_t y = line - 3; y < line; ++y) EXPECT_EQ(dark(rows[y]), 0u) << "row " << y << " above the line";
}

// Every line ends in CR LF and each part parses, the files with their
// location; the page's links find the parts as a browser finds them:
// resolved against the page part's location (RFC 2557).
constexpr const char* kCheckMhtml = R"py(
import email, email.policy, re, sys, urllib.parse
data = open(sys.argv[1], 'rb').read()
lines = data.split(b'\n')
assert lines[-1] == b'', 'no line end at the end'
bare = [n for n, line in enumerate(lines[:-1], 1) if not line.endswith(b'\r')]
assert not bare, 'lines without CR LF: %s' % bare[:5]
message = email.message_from_bytes(data, policy=email.policy.default)
assert message.get_content_type() == 'multipart/related', message.get_content_type()
assert not message.defects, message.defects
parts = list(message.iter_parts())
assert parts[0].get_content_type() == 'text/html'
html = parts[0].get_content()
page = parts[0]['Content-Location']
assert page and urllib.parse.urlsplit(page).scheme, 'page location: %s' % page
locations = [part['Content-Location'] for part in parts[1:]]
for part in parts:
    assert not part.defects, part.defects
    part.get_content()
assert all(locations), locations
assert len(locations) >= 2, locations
sources = re.findall(r'<img src="([^"]*)"', html)
assert sources, 'no picture'
for source in sources:
    assert urllib.parse.urljoin(page, source) in locations, (source, locations)
for location in locations:
    if not location.endswith('.css'):
        assert any(urllib.parse.urljoin(page, link) == location for link in re.findall(r'(?:href|src)="([^"]*)"', html)), location
print(len(parts), 'parts')
)py";

TEST_F(ExportReadersTest, MhtmlPartsParseWithTheirLocations) {
    if (!python_has("email")) GTEST_SKIP() << "python3 is not installed";
    ASSERT_EQ(run({"notebook", "-s", "--format", "mhtml", "-o", "all.mht"}).status, 0);
    Outcome checked = run_in(dir.path(), "python3", {"-c", kCheckMhtml, "all.mht"});
    EXPECT_EQ(checked.status, 0) << checked.err << checked.out;
}

// Lists are lists (no list marker left at the start of a line of running
// text) and every link to "#..." finds an element with that id.
constexpr const char* kCheckPandoc = R"(
import html, json, re, sys
document = json.load(sys.stdin)
ids, targets, items, swallowed = set(), [], 0, []
markers = ('-', '*', '+', '\u2610', '\u2611', '\u2612', '\u25b7', '\u25c1')
def walk(node):
    global items
    if isinstance(node, list):
        for child in node: walk(child)
        return
    if not isinstance(node, dict): return
    kind, content = node.get('t'), node.get('c')
    if kind in ('Header',): ids.add(content[1][0])
    if kind in ('Span', 'Div', 'CodeBlock', 'Code', 'Image', 'Link', 'Table'): ids.add(content[0][0])
    if kind == 'RawInline' and content[0] == 'html':
        ids.update(html.unescape(i) for i in re.findall(r'<a id="([^"]*)', content[1]))
    if kind == 'Link' and content[2][0].startswith('#'): targets.append(content[2][0][1:])
    if kind == 'BulletList': items += len(content)
    if kind == 'OrderedList': items += len(content[1])
    if kind in ('Para', 'Plain'):
        for before, word in zip(content, content[1:]):
            if before.get('t') == 'SoftBreak' and word.get('t') == 'Str' and (
                    word['c'] in markers or word['c'].rstrip('.').isdigit()):
                swallowed.append(word['c'])
    if isinstance(content, (list, dict)): walk(content)
walk(document['blocks'])
undefined = sorted(set(t for t in targets if t not in ids))
assert not swallowed, 'list markers read as text: %s' % swallowed
assert not undefined, 'undefined targets: %s' % undefined
assert len(targets) >= int(sys.argv[1]), targets
assert items >= int(sys.argv[2]), items
print(len(targets), 'internal links', items, 'list items')
)";

// Pages from someone else through the Markdown export and the three
// Markdown readers of pandoc: the markup of their text shows as text, and
// numbered lists nest at every level.
TEST_F(ExportReadersTest, PandocShowsPageMarkupAsTextAndNestsLists) {
    if (program_path("pandoc").empty()) GTEST_SKIP() << "pandoc is not installed";
    write_notebook(path("marked"), {{"Hostile", "====== Top \"><img src=x onerror=alert(1)> ======\n\n"
                                                "Text <script>alert(1)</script> & more\n\n"
                                                "[[https://example.org/|<img src=x onerror=alert(11)>]]\n\n"
                                                "* <b>item</b>\n\n| <b>head</b> |\n|----|\n| <b>cell</b> |\n"},
                                    {"Lists", "1. a\n\t1. b\n\t\t1. c\n"}});
    for (const char* page : {"Hostile", "Lists"})
        ASSERT_EQ(run({"marked", page, "--format", "markdown", "-o", std::string(page) + ".md"}).status, 0);
    const std::string hostile = read_file(path("Hostile.md")), lists = read_file(path("Lists.md"));
    for (const char* reader : {"markdown", "commonmark", "gfm"}) {
        SCOPED_TRACE(reader);
        Outcome html = run_in(dir.path(), "pandoc", {"-f", reader, "-t", "html", "--wrap=none", "Hostile.md"});
        ASSERT_EQ(html.status, 0) << html.err;
        for (const char* live : {"<script", "<img", "onerror=\"", "<b>"})
            EXPECT_EQ(html.out.find(live), std::string::npos) << live << "\n" << html.out << "\n" << hostile;
        for (const char* shown : {"Text &lt;script&gt;alert(1)&lt;/script&gt; &amp; more",
                                  "&lt;img src=x onerror=alert(11)&gt;</a>", "&lt;b&gt;item&lt;/b&gt;",
                                  "&lt;b&gt;cell&lt;/b&gt;", "&gt;&lt;img src=x onerror=alert(1)&gt;</h1>"})
            EXPECT_NE(html.out.find(shown), std::string::npos) << shown << "\n" << html.out << "\n" << hostile;

        Outcome nested = run_in(dir.path(), "pandoc", {"-f", reader, "-t", "html", "Lists.md"});
        ASSERT_EQ(nested.status, 0) << nested.err;
        static const Regex list_start_re("<ol[^>]*>");
        EXPECT_EQ(list_start_re.replace(replace_all(nested.out, "\n", ""), "<ol>"),
                  "<p><a id=\"Lists\"></a></p><ol><li>a<ol><li>b<ol><li>c</li></ol></li></ol></li></ol>")
            << nested.out << "\n" << lists;
    }
}

TEST_F(ExportReadersTest, PandocReadsMarkdownAsWritten) {
    if (program_path("pandoc").empty() || !python_has("json")) GTEST_SKIP() << "pandoc is not installed";
    testing::generate_notebook(path("generated"), 12);
    struct Case {
        std::vector<std::string> words;
        const char* output;
        const char* min_links;
        const char* min_items;
    };
    const Case cases[] = {
        {{"notebook", "-s", "-o", "demo.md", "--format", "markdown"}, "demo.md", "10", "18"},
        {{"generated", "-s", "-o", "generated.md", "--format", "markdown"}, "generated.md", "24", "48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ASSERT_EQ(run(c.words).status, 0);
        Outcome json = run_in(dir.path(), "pandoc", {"-f", "markdown", "-t", "json", c.output});
        ASSERT_EQ(json.status, 0) << json.err;
        std::ofstream(path("document.json")) << json.out;
        std::string script = std::string("import sys; sys.stdin = open('document.json'); ") + kCheckPandoc;
        Outcome checked = run_in(dir.path(), "python3", {"-c", script, c.min_links, c.min_items});
        EXPECT_EQ(checked.status, 0) << checked.err << "\n" << read_file(path(c.output));
    }
}

// The single-file Markdown export read by CommonMark and GFM readers (and
// pandoc's own): no anchor shows as text, and every link within the file
// leads to an element of that id.
constexpr const char* kCheckLinksWithin = R"(
import html.parser, sys, urllib.parse
class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.targets, self.text = set(), [], ''
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if 'id' in attrs: self.ids.add(attrs['id'])
        if tag == 'a' and (attrs.get('href') or '').startswith('#'):
            self.targets.append(urllib.parse.unquote(attrs['href'][1:]))
    def handle_data(self, data):
        self.text += data
reader = Reader()
reader.feed(sys.stdin.read())
problems = ['anchor shown as text'] if '{id=' in reader.text or '[]{' in reader.text else []
problems += ['leads nowhere: #' + t for t in reader.targets if t not in reader.ids]
if len(reader.targets) < int(sys.argv[1]): problems.append('%d links within the file' % len(reader.targets))
print('\n'.join(problems))
sys.exit(1 if problems else 0)
)";

TEST_F(ExportReadersTest, SingleFileMarkdownLinksWithinTheFileInEveryReader) {
    if (program_path("pandoc").empty() || !python_has("html.parser")) GTEST_SKIP() << "pandoc is not installed";
    ASSERT_EQ(run({"notebook", "-s", "-o", "demo.md", "--format", "markdown"}).status, 0);
    for (const char* reader : {"commonmark", "gfm", "markdown"}) {
        SCOPED_TRACE(reader);
        Outcome html = run_in(dir.path(), "pandoc", {"-f", reader, "-t", "html", "demo.md"});
        ASSERT_EQ(html.status, 0) << html.err;
        std::ofstream(path("demo.html")) << html.out;
        std::string script = std::string("import sys; sys.stdin = open('demo.html'); ") + kCheckLinksWithin;
        Outcome checked = run_in(dir.path(), "python3", {"-c", script, "10"});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err << "\n" << html.out;
    }
}

// Markdown files, each read by pandoc's reader given first, as HTML: every
// link within them shows text, a link to another file leads to one of
// them, and a link to "#name" to an element of that id in its file.
constexpr const char* kCheckLinksAcrossFiles = R"py(
import html.parser, os, subprocess, sys, urllib.parse
reader, least, names = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.links, self.open = set(), [], None
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if 'id' in attrs: self.ids.add(attrs['id'])
        if tag == 'a' and 'href' in attrs:
            self.open = [attrs['href'], '']
            self.links.append(self.open)
    def handle_endtag(self, tag):
        if tag == 'a': self.open = None
    def handle_data(self, data):
        if self.open is not None: self.open[1] += data
pages = {}
for name in names:
    page = Page()
    page.feed(subprocess.run(['pandoc', '-f', reader, '-t', 'html', name], capture_output=True, text=True,
                             check=True).stdout)
    pages[os.path.normpath(name)] = page
problems, checked = [], 0
for name, page in pages.items():
    for href, text in page.links:
        url = urllib.parse.urlsplit(href)
        if url.scheme: continue
        checked += 1
        target = os.path.normpath(os.path.join(os.path.dirname(name), urllib.parse.unquote(url.path))) \
            if url.path else name
        if not text.strip(): problems.append('%s: a link without text to %s' % (name, href))
        if target not in pages: problems.append('%s: %s leads to no file' % (name, href))
        elif url.fragment and urllib.parse.unquote(url.fragment) not in pages[target].ids:
            problems.append('%s: %s leads nowhere' % (name, href))
if checked < least: problems.append('only %d links' % checked)
print('\n'.join(problems))
sys.exit(1 if problems else 0)
)py";

// Links to headings whose names hold "&", quotes, "#" and letters beyond
// ASCII, on the page and on another one, a heading name used twice, and
// links without a label of their own (to a heading, to an anchor), through
// the Markdown export page by page and in one file and pandoc's three
// Markdown readers: each leads to its heading and shows text.
TEST_F(ExportReadersTest, PandocFindsEveryHeadingALinkNamesAndShowsItsText) {
    if (program_path("pandoc").empty() || !python_has("html.parser")) GTEST_SKIP() << "pandoc is not installed";
    write_notebook(path("headings"),
                   {{"Guide", "====== Intro & More ======\n"
                              "See [[#Intro & More]], [[#intro]], [[#Say \"hi\" to C#]], [[#Über uns|about us]], "
                              "[[#examples]], [[Other#Quotes 'n' \"more\"]] and [[Other]].\n\n"
                              "===== Intro =====\nAn anchor {{id: examples}} here.\n\n"
                              "===== Say \"hi\" to C# =====\nText.\n\n===== Über uns =====\nText.\n\n"
                              "===== Intro =====\nAgain.\n"},
                    {"Other", "====== Other ======\n===== Quotes 'n' \"more\" =====\n"
                              "Back to [[Guide#Intro & More]] and [[Guide#intro]].\n"}});
    ASSERT_EQ(run({"headings", "-o", "md", "--format", "markdown"}).status, 0);
    ASSERT_EQ(run({"headings", "-s", "-o", "all.md", "--format", "markdown"}).status, 0);
    const std::vector<std::string> per_page = {"md/Guide.md", "md/Other.md"};
    for (const char* reader : {"markdown", "commonmark", "gfm"}) {
        SCOPED_TRACE(reader);
        for (const auto& files : {per_page, std::vector<std::string>{"all.md"}}) {
            std::vector<std::string> args{"-c", kCheckLinksAcrossFiles, reader, "9"};
            args.insert(args.end(), files.begin(), files.end());
            Outcome checked = run_in(dir.path(), "python3", args);
            std::string written;
            for (const auto& file : files) written += "--- " + file + "\n" + read_file(path(file));
            EXPECT_EQ(checked.status, 0) << checked.out << checked.err << "\n" << written;
        }
    }
}

// Each file read as rst2html --strict reads it (halting on any message),
// in one process; the HTML of each is checked for images as images,
// nested lists as lists and no directive left as text.
constexpr const char* kCheckDocutils = R"(
import docutils.core, sys
failed = 0
for name in sys.argv[1:]:
    try:
        html = docutils.core.publish_string(open(name, encoding='utf-8').read(), source_path=name, writer_name='html',
            settings_overrides={'halt_level': 1, 'report_level': 1, 'traceback': True,
                                'output_encoding': 'unicode', '_disable_config': True})
    except Exception as error:
        print(name, error); failed += 1; continue
    for wrong in ('.. image::', '<dl'):
        if wrong in html.split('<body>')[1]:
            print(name, 'has', wrong); failed += 1
    if 'Big_plan' in name and '<img alt=' not in html:
        print(name, 'has no image'); failed += 1
sys.exit(failed)
)";

TEST_F(ExportReadersTest, DocutilsReadsEveryPageAndTheSingleFileStrictly) {
    if (program_path("rst2html").empty() || !python_has("docutils.core"))
        GTEST_SKIP() << "docutils is not installed";
    // The demo notebook, and generated pages of every kind of markup.
    testing::generate_notebook(path("generated"), 12);
    ASSERT_EQ(run({"notebook", "-o", "rst", "--format", "rst"}).status, 0);
    ASSERT_EQ(run({"generated", "-o", "generated-rst", "--format", "rst"}).status, 0);
    ASSERT_EQ(run({"notebook", "-s", "-o", "all.rst", "--format", "rst"}).status, 0);
    std::vector<std::string> args{"-c", kCheckDocutils, "all.rst"};
    for (const char* folder : {"rst", "generated-rst"})
        for (const auto& file : files_below(path(folder), ".rst"))
            args.push_back(fs::relative(file, dir.path()).string());
    EXPECT_GE(args.size(), 3u + 9 + 12);
    Outcome checked = run_in(dir.path(), "python3", args);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;

    // And once through the program users run.
    Outcome html = run_in(dir.path(), "rst2html", {"--strict", "all.rst"});
    EXPECT_EQ(html.status, 0) << html.err << "\n" << read_file(path("all.rst"));
    EXPECT_NE(html.out.find("<img alt=\"./all_files/Projects/Big_plan/diagram.png\""), std::string::npos) << html.out;
}

// Each file read as rst2html --strict reads it (halting on any message, a
// duplicate name among them, which is one of information), and each link
// within a file leads to an element of that file. Arguments with "=" are
// pairs "label=text": of the texts named in pairs, the one the place that
// the link with that label leads to shows first (texts that no id or link
// holds: ids are lower case, without "_").
constexpr const char* kCheckDocutilsLinksWithin = R"py(
import docutils.core, re, sys, html as entities
files = [a for a in sys.argv[1:] if '=' not in a]
pairs = dict(a.split('=', 1) for a in sys.argv[1:] if '=' in a)
markers = set(pairs.values())
failed = 0
for name in files:
    try:
        html = docutils.core.publish_string(open(name, encoding='utf-8').read(), source_path=name, writer_name='html',
            settings_overrides={'halt_level': 1, 'report_level': 1, 'output_encoding': 'unicode',
                                '_disable_config': True})
    except Exception as error:
        print(name, error); failed += 1; continue
    ids = {m.group(1): m.start() for m in re.finditer(r' id="([^"]*)"', html)}
    for target, label in re.findall(r'href="#([^"]*)">([^<]*)<', html):
        label = entities.unescape(label)
        if target not in ids:
            print(name, label, 'leads to no element:', target); failed += 1; continue
        if label not in pairs: continue
        found = sorted((html.find(m, ids[target]), m) for m in markers if html.find(m, ids[target]) >= 0)
        if not found or found[0][1] != pairs[label]:
            print(name, label, 'leads to', target, 'not to', pairs[label]); failed += 1
sys.exit(failed)
)py";

// Links as users write them that stay within their page: to the page
// itself, by name and by its full name, to a page that has no heading,
// to headings and anchors of the page before and after the link, to an
// anchor the page lacks; beside them links to a page that does not exist
// and two with one label.
TEST_F(ExportReadersTest, DocutilsResolvesEveryLinkOfAPageExportedOnItsOwn) {
    if (program_path("rst2html").empty() || !python_has("docutils.core"))
        GTEST_SKIP() << "docutils is not installed";
    const char* header = "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n";
    fs::create_directories(notebook() / "Shapes");
    std::ofstream(notebook() / "Shapes.txt")
        << header << "====== Plan for 2027 ======\n\n"
        << "See [[Shapes|this page]], [[:Shapes|again]], [[#second-part|down]], [[Shapes#second-part]], "
        << "[[#gone|nothing]], [[#mark|to mark]], [[Nowhere at all]], [[Home|Go]] and [[Shapes:Bare|Go]].\n\n"
        << "===== Second part =====\n\nBack [[#second-part|up]], {{id: mark}}marked and [[#links]].\n\n"
        << "===== Links =====\n\nLast.\n";
    std::ofstream(notebook() / "Shapes/Bare.txt") << header << "A page without heading: [[Bare|me]] and [[+Bare]].\n";
    ASSERT_EQ(run({"notebook", "-o", "rst", "--format", "rst"}).status, 0);
    ASSERT_EQ(run({"notebook", "Shapes", "-o", "shapes.rst", "--format", "rst"}).status, 0);
    std::vector<std::string> args{"-c", kCheckDocutilsLinksWithin};
    for (const auto& file : files_below(path("rst"), ".rst")) args.push_back(fs::relative(file, dir.path()).string());
    args.push_back("shapes.rst");
    Outcome checked = run_in(dir.path(), "python3", args);
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err << "\n" << read_file(path("rst/Shapes.rst"));

    // And once through the program users run, its links to the page and
    // to the heading where they lead.
    Outcome html = run_in(dir.path(), "rst2html", {"--strict", "rst/Shapes.rst"});
    ASSERT_EQ(html.status, 0) << html.err << "\n" << read_file(path("rst/Shapes.rst"));
    // A link to an anchor the page lacks leads to the page; a heading's id
    // is the one links from other files name, the title's where docutils
    // makes that of it.
    for (const auto& [label, target] : {std::pair{"this page", "shapes"}, {"again", "shapes"}, {"nothing", "shapes"},
                                        {"down", "second-part"}, {"up", "second-part"}})
        EXPECT_NE(html.out.find(format("href=\"#%s\">%s</a>", target, label)), std::string::npos) << label << html.out;
    EXPECT_NE(html.out.find("<span id=\"shapes\"></span>\n<h1 class=\"title\">Plan for 2027"), std::string::npos)
        << html.out;
    EXPECT_NE(html.out.find("<div class=\"section\" id=\"second-part\">\n<h1>Second part</h1>"), std::string::npos)
        << html.out;
}

// Two pages with one title and a heading of one name, links between them
// by heading, a table of wide characters and combining marks, and an image
// in the line above an indented one: docutils reads each page and the file
// of both without a word, and each link arrives at its own page's heading.
TEST_F(ExportReadersTest, DocutilsReadsWideTablesIndentedLinesAndSharedHeadingsWithoutAWord) {
    if (program_path("rst2html").empty() || !python_has("docutils.core"))
        GTEST_SKIP() << "docutils is not installed";
    write_notebook(path("small"),
                   {{"Alpha",
                     "====== Notes ======\nalpha_top [[#Intro|own intro]], [[:Beta#intro|beta intro]], "
                     "[[#gone|own nothing]], [[:Beta#gone|beta nothing]] and [[Beta|beta page]].\n\n"
                     "|Text|Kind|\n|----|:--:|\n|\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8|CJK|\n"
                     "|emoji \U0001F389\U0001F680|emoji|\n|e\u0301te na\u0308ive|combining|\n"
                     "|\uFF21\uFF22\uFF23\uFF11\uFF12|fullwidth|\n\n"
                     "|Text|Kind|\n|----|----|\n|\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48|Thai|\n\n"
                     "Text {{./pic.png}} more\n\n   an indented line after the image\n\n"
                     "Again {{./pic.png}}\n\n\ta quoted block after the image\n\n"
                     "===== Intro =====\nalpha_intro text.\n"},
                    {"Beta",
                     "====== Notes ======\nbeta_top [[:Alpha#intro|alpha intro]] and [[#intro|beta own intro]].\n\n"
                     "===== Intro =====\nbeta_intro text.\n\n===== Intro =====\nbeta_second text.\n"}});
    fs::create_directories(path("small/Alpha"));
    std::ofstream(path("small/Alpha/pic.png")) << "PNG";
    ASSERT_EQ(run({"small", "-o", "rst", "--format", "rst"}).status, 0);
    ASSERT_EQ(run({"small", "-s", "-o", "all.rst", "--format", "rst"}).status, 0);

    struct Output {
        const char* file;
        std::vector<std::string> places;  // label=text
    };
    const Output outputs[] = {
        {"rst/Alpha.rst", {"own intro=alpha_intro", "own nothing=alpha_top"}},
        {"rst/Beta.rst", {"beta own intro=beta_intro"}},
        {"all.rst",
         {"own intro=alpha_intro", "beta intro=beta_intro", "own nothing=alpha_top", "beta nothing=beta_top",
          "beta page=beta_top", "alpha intro=alpha_intro", "beta own intro=beta_intro"}},
    };
    for (const Output& output : outputs) {
        SCOPED_TRACE(output.file);
        const std::string rst = read_file(path(output.file));
        // Through the program users run, and once more for where each link leads.
        Outcome html = run_in(dir.path(), "rst2html", {"--halt=warning", "--report=info", output.file});
        EXPECT_EQ(html.status, 0) << html.err << "\n" << rst;
        EXPECT_EQ(html.err, "") << rst;
        std::vector<std::string> args{"-c", kCheckDocutilsLinksWithin, output.file};
        args.insert(args.end(), output.places.begin(), output.places.end());
        Outcome checked = run_in(dir.path(), "python3", args);
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err << "\n" << rst << "\n" << html.out;
        // The tables cell by cell, the image, the line under it as text and
        // the quoted block as a quote.
        if (std::string(output.file) == "rst/Beta.rst") continue;
        for (const char* cell : {"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", "emoji \U0001F389\U0001F680",
                                 "\u00e9te n\u00e4ive", "\uFF21\uFF22\uFF23\uFF11\uFF12", "fullwidth",
                                 "\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48", "Thai"})
            EXPECT_NE(html.out.find(std::string("<td>") + cell + "</td>"), std::string::npos) << cell << html.out;
        EXPECT_NE(html.out.find("<img alt="), std::string::npos) << html.out;
        EXPECT_NE(html.out.find("<blockquote>\na quoted block after the image</blockquote>"), std::string::npos) << html.out;
        const std::size_t line = html.out.find("an indented line after the image");
        ASSERT_NE(line, std::string::npos) << html.out;
        EXPECT_LT(line, html.out.find("<blockquote>")) << html.out;
        EXPECT_EQ(html.out.find("<blockquote>"), html.out.rfind("<blockquote>")) << html.out;
    }
}

// HTML files, each made from one output file (arguments "output=html"),
// then pairs "label:label=marker": every link within them but the
// navigation of the template shows text, a link to
// another output leads to one of them, one with a fragment to an element
// of that id there, and a link whose text is a label arrives where the
// marker of that label is the first marker that follows. No id is given
// twice in a file.
constexpr const char* kCheckArrivals = R"py(
import html.parser, os, sys, urllib.parse
files = dict(a.split('=', 1) for a in sys.argv[1:] if a.count('=') == 1 and not a.startswith('label:'))
pairs = dict(a[len('label:'):].split('=', 1) for a in sys.argv[1:] if a.startswith('label:'))
markers = set(pairs.values())
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids, self.seen, self.twice, self.links, self.open, self.text = {}, {}, [], [], None, ''
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if attrs.get('id') is not None:
            # Readers' own ids of headings may stand with ours in one place:
            # with nothing visible between them.
            visible = len(''.join(self.text.split()))
            if self.seen.get(attrs['id'], visible) != visible: self.twice.append(attrs['id'])
            self.seen.setdefault(attrs['id'], visible)
            self.ids.setdefault(attrs['id'], len(self.text))
        if tag == 'a' and 'href' in attrs and 'rel' not in attrs:
            self.open = [attrs['href'], '']
            self.links.append(self.open)
    def handle_endtag(self, tag):
        if tag == 'a': self.open = None
    def handle_data(self, data):
        self.text += data
        if self.open is not None: self.open[1] += data
pages = {}
for output, converted in files.items():
    page = Page()
    page.feed(open(converted, encoding='utf-8').read())
    pages[os.path.normpath(output)] = page
problems, arrived = [], 0
for name, page in pages.items():
    problems += ['%s: id %s given twice' % (name, i) for i in page.twice]
    for href, text in page.links:
        url = urllib.parse.urlsplit(href)
        if url.scheme: continue
        text = ' '.join(text.split())
        if not text: problems.append('%s: a link without text to %s' % (name, href))
        target = os.path.normpath(os.path.join(os.path.dirname(name), urllib.parse.unquote(url.path))) if url.path else name
        if target not in pages:
            problems.append('%s: %s leads to no file' % (name, href)); continue
        fragment = urllib.parse.unquote(url.fragment)
        if fragment and fragment not in pages[target].ids:
            problems.append('%s: %s leads nowhere' % (name, href)); continue
        if text not in pairs: continue
        start = pages[target].ids[fragment] if fragment else 0
        found = sorted((pages[target].text.find(m, start), m) for m in markers if pages[target].text.find(m, start) >= 0)
        if not found or found[0][1] != pairs[text]:
            problems.append('%s: "%s" (%s) arrives at %s, not at %s' % (name, text, href, found[0][1] if found else 'nothing', pairs[text]))
        else:
            arrived += 1
if arrived < len(pairs): problems.append('only %d of %d labels arrived: %s' % (arrived, len(pairs), sorted(pairs)))
print('\n'.join(problems))
sys.exit(1 if problems else 0)
)py";

// The same for LaTeX files: every \ref and \hyperref names a label of its
// file, and a \hyperref whose text is a label arrives where its marker is
// the first that follows the \label.
constexpr const char* kCheckLabels = R"py(
import re, sys
names = [a for a in sys.argv[1:] if not a.startswith('label:')]
pairs = dict(a[len('label:'):].split('=', 1) for a in sys.argv[1:] if a.startswith('label:'))
markers = set(pairs.values())
problems, arrived = [], set()
for name in names:
    tex = open(name, encoding='utf-8').read()
    labels = {}
    for match in re.finditer(r'\\label\{([^}]*)\}', tex):
        if match.group(1) in labels: problems.append('%s: label %s given twice' % (name, match.group(1)))
        labels.setdefault(match.group(1), match.end())
    links = [(m.group(1), m.group(2)) for m in re.finditer(r'\\hyperref\[([^\]]*)\]\{([^}]*)\}', tex)]
    links += [(m.group(1), None) for m in re.finditer(r'\\ref\{([^}]*)\}', tex)]
    for key, text in links:
        if key not in labels:
            problems.append('%s: %s names no label' % (name, key)); continue
        if text is None or text not in pairs: continue
        found = sorted((tex.find(m, labels[key]), m) for m in markers if tex.find(m, labels[key]) >= 0)
        if not found or found[0][1] != pairs[text]:
            problems.append('%s: "%s" (%s) arrives at %s, not at %s' % (name, text, key, found[0][1] if found else 'nothing', pairs[text]))
        else:
            arrived.add(text)
print('\n'.join(problems + ['%s arrived nowhere' % t for t in sorted(set(pairs) - arrived)]))
sys.exit(1 if problems or set(pairs) - arrived else 0)
)py";

// LaTeX's warnings of a log on labels and references.
std::vector<std::string> reference_warnings(const std::string& log) {
    std::vector<std::string> warnings;
    for (const std::string& line : split(log, "\n"))
        if (line.find("undefined") != std::string::npos || line.find("multiply defined") != std::string::npos ||
            line.find("Label(s) may have changed") != std::string::npos)
            warnings.push_back(line);
    return warnings;
}

// Two pages with a heading "Intro" each and a third whose name differs from
// one of them only in case, an anchor with capitals on two of them, links
// to these headings and anchors as users write them (with and without a
// label, the anchor in any case, to the page itself and to others), each
// format exported page by page and in one file, read by the programs users
// read it with: every link shows text and arrives at its own page's place.
TEST_F(ExportReadersTest, LinksArriveAtTheirOwnPagesHeadingsAndAnchorsInEveryFormat) {
    if (!python_has("html.parser")) GTEST_SKIP() << "python3 is not installed";
    write_notebook(path("shared"),
                   {{"A", "====== A ======\natop [[#Intro]], [[:B#intro]], [[#MyMark|a mark]], [[:B#MyMark|b mark]], "
                          "[[:b#intro|small b intro]], [[:B|b page]] and [[:b|small b page]].\n\n"
                          "===== Intro =====\naintro text.\n\n{{id: MyMark}}amark here.\n"},
                    {"B", "====== B ======\nbtop [[#Intro|b own intro]], [[:A#intro|a intro]] and "
                          "[[#mymark|b own mark]].\n\n===== Intro =====\nbintro text.\n\n{{id: MyMark}}bmark here.\n"},
                    {"b", "====== b ======\nltop [[#intro|l own intro]], [[:B#Intro|big b intro]] and "
                          "[[A|a page]].\n\n===== Intro =====\nlintro text.\n"}});
    const std::vector<std::string> labels = {
        "#Intro=aintro",    ":B#intro=bintro",     "a mark=amark",    "b mark=bmark",
        "small b intro=lintro", "b page=btop",     "small b page=ltop", "b own intro=bintro",
        "a intro=aintro",   "b own mark=bmark",    "l own intro=lintro", "big b intro=bintro",
        "a page=atop"};
    // A LaTeX reference without text of its own prints a number: the
    // labels of the others, all of them in one file, those within a page
    // in a file of its own.
    const std::vector<std::string> latex_labels(labels.begin() + 2, labels.end());
    const std::vector<std::string> own_labels = {"a mark=amark", "b own intro=bintro", "b own mark=bmark",
                                                 "l own intro=lintro"};
    auto with_labels = [](std::vector<std::string> args, const std::vector<std::string>& pairs) {
        for (const std::string& pair : pairs) args.push_back("label:" + pair);
        return args;
    };
    struct Case {
        const char* format;
        const char* extension;
        std::vector<std::string> readers;  // what turns an output into HTML
    };
    const Case cases[] = {
        {"html", "html", {"as written"}},
        {"markdown", "md", {"markdown", "commonmark", "gfm"}},
        {"rst", "rst", {"rst2html"}},
        {"latex", "tex", {"pdflatex"}},
    };
    const std::vector<std::string> page_names = {"A", "B", "b"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string folder = std::string(c.format) + "-pages", single = std::string("all.") + c.extension;
        ASSERT_EQ(run({"shared", "-o", folder, "--format", c.format}).status, 0);
        ASSERT_EQ(run({"shared", "-s", "-o", single, "--format", c.format}).status, 0);
        std::vector<std::string> per_page;
        for (const std::string& name : page_names) per_page.push_back(folder + "/" + name + "." + c.extension);
        std::string written;
        for (const auto& file : per_page) written += "--- " + file + "\n" + read_file(path(file));
        written += "--- " + single + "\n" + read_file(path(single));

        for (const std::vector<std::string>& outputs : {per_page, std::vector<std::string>{single}}) {
            SCOPED_TRACE(outputs.front());
            if (std::string(c.format) == "latex") {
                if (program_path("pdflatex").empty()) {
                    std::cerr << "pdflatex is not installed: LaTeX not read\n";
                    continue;
                }
                for (const std::string& file : outputs) {
                    std::vector<std::string> engines = {"pdflatex"};
                    if (outputs.size() == 1 && !program_path("lualatex").empty()) engines.push_back("lualatex");
                    for (const std::string& engine : engines) {
                        Outcome compiled;
                        for (int pass = 0; pass < 2; ++pass)  // references resolve on the second run
                            compiled = run_in(path(file).parent_path(), engine,
                                              {"-no-shell-escape", "-interaction=nonstopmode", "-halt-on-error",
                                               path(file).filename().string()});
                        EXPECT_EQ(compiled.status, 0) << engine << " " << file << "\n" << tex_errors(compiled.out);
                        EXPECT_EQ(reference_warnings(compiled.out), std::vector<std::string>{})
                            << engine << " " << file << "\n" << written;
                    }
                }
                std::vector<std::string> args{"-c", kCheckLabels};
                args.insert(args.end(), outputs.begin(), outputs.end());
                Outcome checked =
                    run_in(dir.path(), "python3", with_labels(args, outputs.size() == 1 ? latex_labels : own_labels));
                EXPECT_EQ(checked.status, 0) << checked.out << checked.err << "\n" << written;
                continue;
            }
            for (const std::string& reader : c.readers) {
                SCOPED_TRACE(reader);
                std::vector<std::string> args{"-c", kCheckArrivals};
                bool read = true;
                for (const std::string& file : outputs) {
                    std::string converted = file;
                    if (reader == "rst2html" || std::string(c.format) == "markdown") {
                        const char* program = reader == "rst2html" ? "rst2html" : "pandoc";
                        if (program_path(program).empty()) {
                            std::cerr << program << " is not installed: " << c.format << " not read\n";
                            read = false;
                            break;
                        }
                        Outcome html = reader == "rst2html"
                                           ? run_in(dir.path(), "rst2html", {"--halt=warning", file})
                                           : run_in(dir.path(), "pandoc", {"-f", reader, "-t", "html", file});
                        ASSERT_EQ(html.status, 0) << html.err << "\n" << written;
                        converted = file + "." + reader + ".html";
                        std::ofstream(path(converted)) << html.out;
                    }
                    args.push_back(file + "=" + converted);
                }
                if (!read) continue;
                Outcome checked = run_in(dir.path(), "python3", with_labels(args, labels));
                EXPECT_EQ(checked.status, 0) << checked.out << checked.err << "\n" << written;
            }
        }
    }
}

// A table right under a line of text (what Insert > Table leaves after a
// typed line) and two lines of one paragraph, read back by the programs
// users read the export with: a table, and the lines still two.
TEST_F(ExportReadersTest, TableUnderTextAndLineBreaksReachPandocAndDocutils) {
    std::ofstream(notebook() / "Fixture.txt")
        << "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n"
        << "Before:\n| a | b |\n|---|---|\n| 1 | 2 |\n\nfirst line\nsecond line\n";
    if (!program_path("pandoc").empty()) {
        ASSERT_EQ(run({"notebook", "Fixture", "--format", "markdown", "-o", "fixture.md"}).status, 0);
        Outcome html = run_in(dir.path(), "pandoc", {"-f", "markdown", "-t", "html", "fixture.md"});
        ASSERT_EQ(html.status, 0) << html.err;
        const std::string markdown = read_file(path("fixture.md"));
        EXPECT_NE(html.out.find("<table"), std::string::npos) << html.out << "\n" << markdown;
        EXPECT_EQ(html.out.find("| a"), std::string::npos) << html.out << "\n" << markdown;
        EXPECT_NE(html.out.find("<p>Before:</p>"), std::string::npos) << html.out << "\n" << markdown;
        EXPECT_NE(html.out.find("first line<br />\nsecond line"), std::string::npos) << html.out << "\n" << markdown;
    }
    if (!program_path("rst2html").empty()) {
        ASSERT_EQ(run({"notebook", "Fixture", "--format", "rst", "-o", "fixture.rst"}).status, 0);
        // Strict: any warning of docutils fails the run.
        Outcome html = run_in(dir.path(), "rst2html", {"--strict", "fixture.rst"});
        const std::string rst = read_file(path("fixture.rst"));
        ASSERT_EQ(html.status, 0) << html.err << "\n" << rst;
        EXPECT_EQ(html.err, "") << rst;
        EXPECT_NE(html.out.find("<table"), std::string::npos) << html.out << "\n" << rst;
        EXPECT_EQ(html.out.find("+---"), std::string::npos) << html.out << "\n" << rst;
        EXPECT_NE(html.out.find("<div class=\"line\">first line</div>\n<div class=\"line\">second line</div>"),
                  std::string::npos)
            << html.out << "\n" << rst;
    }
}

TEST_F(ExportReadersTest, TidyFindsNoErrorInTheHtmlExport) {
    if (program_path("tidy").empty()) GTEST_SKIP() << "tidy is not installed";
    ASSERT_EQ(run({"notebook", "-o", "html", "--index-page", "Index"}).status, 0);
    ASSERT_EQ(run({"notebook", "-s", "-o", "all.html"}).status, 0);
    auto files = files_below(path("html"), ".html");
    files.push_back(path("all.html"));
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        Outcome tidied = run_in(dir.path(), "tidy", {"-errors", "-q", file.string()});
        EXPECT_LT(tidied.status, 2) << tidied.err;
        EXPECT_EQ(tidied.err.find("Error:"), std::string::npos) << tidied.err;
    }
    // Task boxes have a mark of their own in the page's style.
    const std::string all = read_file(path("all.html"));
    for (const char* box : {"checked-box", "unchecked-box", "xchecked-box", "migrated-box", "transmigrated-box"})
        EXPECT_NE(all.find(std::string("li.") + box + " { list-style-type: "), std::string::npos) << box;
}

}  // namespace
}  // namespace quenzo
