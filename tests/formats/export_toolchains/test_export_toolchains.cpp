// The writers' output read by the programs it is made for: LaTeX through
// pdflatex, reStructuredText through docutils with warnings as failures,
// HTML through Python's HTML parser.

#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "parse/encode.h"
#include "formats/html.h"
#include "formats/latex.h"
#include "formats/plain.h"
#include "formats/rst.h"
#include "formats/stub_linker.h"
#include "support/tempdir.h"

namespace quenzo {
namespace {

using testing::StubLinker;
using testing::TempDir;
using testing::tree_of;

struct RunResult {
    bool ok = false;
    std::string output;
};

RunResult run_in(const TempDir& folder, const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GErrorPtr error;
    GError* raw_error = nullptr;
    gboolean spawned = g_spawn_sync(folder.str().c_str(), argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                    &out, &err, &status, &raw_error);
    error.reset(raw_error);
    RunResult result;
    result.output = take_gchar(out) + take_gchar(err);
    if (!spawned) return {false, error ? error->message : "could not start"};
    result.ok = g_spawn_check_wait_status(status, nullptr);
    return result;
}

bool program_exists(const char* name) { return !take_gchar(g_find_program_in_path(name)).empty(); }

// The lines of a TeX log that tell what went wrong.
std::string tex_errors(const std::string& log) {
    std::vector<std::string> lines = split(log, "\n");
    std::string errors;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with("!"))
            for (std::size_t j = i; j < std::min(lines.size(), i + 4); ++j) errors += lines[j] + "\n";
    return errors;
}

// A 1x1 pixel PNG image.
std::string tiny_png() {
    gsize length = 0;
    guchar* data = g_base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", &length);
    GCharPtr owner(reinterpret_cast<gchar*>(data));
    return std::string(owner.get(), length);
}

// Every element of the parse tree, with text that would be LaTeX markup if
// it were written as it is.
constexpr const char* kEveryElement = R"(<quenzo-tree><h level="1">Title with 100% &amp; $5 #1 a_b {x} ~ \back ^</h>
<p>Plain text with specials: 50% &amp; $3 #4 a_b ^c \d &lt;e&gt; {f} ~g } { \end{document}
second line of the paragraph, café naïve.
</p>
<h level="2">Styles <code>a#b%c</code> and <link href="http://example.org/x%20y#f">a link</link></h>
<p><emphasis>emphasis over
two lines</emphasis>, <strong>strong with <code>code%{</code></strong>, <mark>marked</mark>, <strike>struck</strike>,
H<sub>2 \ $</sub>O, e<sup>^ ~</sup>, <tag name="tag">@tag</tag>, <code>x+y*z</code>, <code>+*|$&amp;%!-_</code>,
<code>\end{lstlisting}</code> and <anchor name="odd anchor #1" />an anchor <link href="#odd anchor #1">back</link>.
</p>
<h level="3">Links</h>
<p><link href="Some:Page">a page</link>, <link href="http://example.org/}{\input{x}%#&amp;~^_$">hostile</link>,
<link href="http://example.org/plain" />, <link href="mailto:me@example.org">mail</link>,
<link href="nourl://key">no target</link>.
</p>
<h level="4">Images</h>
<p><img src="pic one.png" width="48" /> <img src="pic one.png" height="24" href="http://example.org/?a=1&amp;b#c" />
<img src="pic one.png" width="10" height="20" /> <img src="drawing.svg" /> <img src="http://example.org/remote.png" />
<img src="we{ir}d%#.png" />
</p>
<h level="5">Lists</h>
<p><ul><li bullet="*">plain
</li><li bullet="unchecked-box">open
</li><li bullet="checked-box">done with $ and %
</li><ul><li bullet="xchecked-box">cancelled
</li><ul><li bullet="migrated-box">migrated
</li><li bullet="transmigrated-box">moved back
</li></ul></ul><li bullet="*">last
</li></ul></p>
<p><ol start="c"><li>third
</li><li>fourth
</li><ol start="5"><li>nested five
</li></ol></ol></p>
<p><ol start="B"><li>capital
</li></ol></p>
<p indent="1">Indented paragraph
</p>
<div indent="2">Indented block
</div>
<h level="6">Verbatim</h>
<pre>int main() { return 0; } // 100% \n
\end{lstlisting}
café

after an empty line
</pre>
<pre indent="1">indented verbatim
</pre>
<table aligns="left,center,right,normal" wraps="0,0,0,0"><thead><th>Head</th><th>Two
lines</th><th>%</th><th> </th></thead><trow><td>cell &amp; more</td><td><link href="http://example.org/?a&amp;b">l</link>
<code>c#</code></td><td><emphasis>e</emphasis></td><td> </td></trow><trow><td>x</td><td>y</td></trow></table>
<object type="unknown-thing" lang="x">data with \end{lstlisting} and %
</object>
<object type="image+equation" src="pic one.png">x^2</object>
<line>-----</line>
<p>The end.
</p></quenzo-tree>)";

constexpr const char* kPreamble = R"(\documentclass{%s}
\usepackage[T1]{fontenc}
\usepackage[utf8]{inputenc}
\usepackage{graphicx}
\usepackage{listings}
\usepackage[normalem]{ulem}
\usepackage{wasysym}
\usepackage{amssymb}
\usepackage{enumerate}
\usepackage{hyperref}
\begin{document}
)";

TEST(LatexToolchain, PageWithEveryElementCompiles) {
    if (!program_exists("pdflatex")) GTEST_SKIP() << "pdflatex is not installed";
    TempDir folder;
    folder.write("files/pic one.png", tiny_png());
    for (const char* type : {"report", "article", "book"}) {
        SCOPED_TRACE(type);
        formats::latex::Dumper dumper(std::make_shared<StubLinker>(), {{"document_type", type}});
        std::string body = join(dumper.dump(tree_of(kEveryElement)), "");
        folder.write("page.tex", format(kPreamble, type) + body + "\n\\end{document}\n");
        RunResult run = run_in(folder, {"pdflatex", "-no-shell-escape", "-interaction=nonstopmode", "-halt-on-error",
                                        "page.tex"});
        EXPECT_TRUE(run.ok) << tex_errors(run.output) << "\n--- page.tex ---\n" << body;
    }
}

// Headings, paragraphs, lists, a table, a verbatim block and links.
constexpr const char* kDocument = R"(<quenzo-tree><h level="1">Project notes</h>
<p>A paragraph with <strong>bold</strong>, <emphasis>italic</emphasis> and <code>code</code> text,
and a <link href="Some:Page">page link</link> and <link href="http://example.org/">a web link</link>.
</p>
<h level="2">Tasks</h>
<p><ul><li bullet="unchecked-box">open task
</li><li bullet="checked-box">done task
</li><li bullet="*">plain item
</li></ul></p>
<p><ol start="3"><li>three
</li><li>four
</li></ol></p>
<h level="3">Data</h>
<table aligns="left,right" wraps="0,0"><thead><th>Name</th><th>Count</th></thead><trow><td>apples</td><td>12</td></trow><trow><td>pears</td><td>7</td></trow></table>
<p>Some code:
</p>
<pre>for x in range(3):
    print(x)
</pre>
<line>-----</line>
<p>The end.
</p></quenzo-tree>)";

TEST(RstToolchain, DocumentPassesDocutilsStrictly) {
    if (!program_exists("python3") ||
        !run_in(TempDir(), {"python3", "-c", "import docutils.core"}).ok)
        GTEST_SKIP() << "python3 with docutils is not installed";
    TempDir folder;
    formats::rst::Dumper dumper(std::make_shared<StubLinker>());
    std::string text = join(dumper.dump(tree_of(kDocument)), "");
    folder.write("page.rst", text);
    RunResult run = run_in(folder, {"python3", "-c",
                                    "import docutils.core, sys\n"
                                    "docutils.core.publish_string(open(sys.argv[1], encoding='utf-8').read(),\n"
                                    "    writer_name='null', settings_overrides={'halt_level': 2, 'report_level': 2})",
                                    "page.rst"});
    EXPECT_TRUE(run.ok) << run.output << "\n--- page.rst ---\n" << text;
}

// Page text that readers of the export formats would take for markup: a
// bare address of a script scheme, Markdown and reST inline markup, a
// substitution, an e-mail address, what starts a block at the start of a
// line, a backslash, HTML and LaTeX specials.
const std::vector<std::string> kHostileTexts = {
    "javascript:alert%284%29",
    "[x](javascript:alert(5))",
    "*starred* **strong** `tick`_ and `code`",
    "_`inline target` word_ anon__ [1]_ [#]_ |sub| :role:`x`",
    "me@example.org data:text/html,x vbscript:y http://example.org/bare",
    "- not a list",
    "1. not a list",
    "#. auto iv) roman (a) paren",
    ".. raw:: html",
    ":name: value",
    ">>> doctest",
    "=====",
    "Ex:: \\back\\slash\\",
    "<script>alert(1)</script> &amp; a < b > c",
    "100% $5 #1 {x} ~y ^z a--b",
};

// A tree with each hostile text as a heading, a paragraph, a list item and
// a table cell.
std::string hostile_tree() {
    std::string xml = "<quenzo-tree>";
    for (const std::string& raw : kHostileTexts) {
        const std::string text = encode_xml_text(raw);
        xml += "<h level=\"2\">" + text + "</h>\n<p>" + text + "\n</p>\n<p><ul><li bullet=\"*\">" + text +
               "\n</li></ul></p>\n<table aligns=\"left\" wraps=\"0\"><thead><th>Head</th></thead><trow><td>" + text +
               "</td></trow></table>\n";
    }
    return xml + "</quenzo-tree>";
}

// Reads `page.rst` with docutils, warnings as failures, and checks that it
// holds every text of `texts` (one a line) as text and no markup but the
// document's own: headings, one bullet list and one table a text.
constexpr const char* kReadRst = R"(import docutils.core, docutils.nodes as n, sys
texts = open(sys.argv[2], encoding='utf-8').read().split('\n')[:-1]
tree = docutils.core.publish_doctree(open(sys.argv[1], encoding='utf-8').read(),
    settings_overrides={'halt_level': 2, 'report_level': 2})
problems = []
for node in tree.traverse():
    name = type(node).__name__
    if name in ('emphasis', 'strong', 'literal', 'reference', 'footnote_reference', 'citation_reference',
                'substitution_reference', 'problematic', 'system_message', 'raw', 'comment', 'field_list',
                'option_list', 'enumerated_list', 'definition_list', 'doctest_block', 'target', 'literal_block',
                'line_block', 'transition', 'block_quote'):
        problems.append('markup: %s: %s' % (name, node.astext()[:60]))
for name in ('bullet_list', 'table', 'section'):
    count = sum(1 for node in tree.traverse() if type(node).__name__ == name)
    if count != len(texts):
        problems.append('%d of %s for %d texts' % (count, name, len(texts)))
for node in tree.traverse(n.TextElement):
    if type(node).__name__ in ('paragraph', 'title') and node.astext() not in texts + ['Head']:
        problems.append('text: %r' % node.astext())
print('\n'.join(problems))
sys.exit(1 if problems else 0)
)";

// The text and the links of `page.html`, whose texts must each show as
// written (blanks aside) and whose links must not run script.
constexpr const char* kReadHtml = R"(import html.parser, sys
texts = open(sys.argv[2], encoding='utf-8').read().split('\n')[:-1]
class Reader(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text, self.problems = '', []
    def handle_starttag(self, tag, attrs):
        if tag in ('script', 'iframe', 'object', 'embed'):
            self.problems.append('element: ' + tag)
        for name, value in attrs:
            if name.startswith('on') or (value or '').strip().lower().startswith(('javascript:', 'vbscript:', 'data:')):
                self.problems.append('attribute: %s=%s' % (name, value))
    def handle_data(self, data):
        self.text += data
reader = Reader()
reader.feed(open(sys.argv[1], encoding='utf-8').read())
shown = ' '.join(reader.text.split())
problems = reader.problems + ['missing: %r' % t for t in texts if ' '.join(t.split()) not in shown]
print('\n'.join(problems))
sys.exit(1 if problems else 0)
)";

bool has_python_module(const char* module) {
    return program_exists("python3") && run_in(TempDir(), {"python3", "-c", std::string("import ") + module}).ok;
}

std::string hostile_texts_file() {
    std::string lines;
    for (const std::string& text : kHostileTexts) lines += text + "\n";
    return lines;
}

// The hostile texts through a writer, read back by a Python `script`.
template <class DumperType>
void expect_hostile_texts_read_back(const char* file, const char* script) {
    TempDir folder;
    DumperType dumper(std::make_shared<StubLinker>());
    const std::string text = join(dumper.dump(tree_of(hostile_tree())), "");
    folder.write(file, text);
    folder.write("texts", hostile_texts_file());
    RunResult run = run_in(folder, {"python3", "-c", script, file, "texts"});
    EXPECT_TRUE(run.ok) << run.output << "\n--- " << file << " ---\n" << text;
}

TEST(RstToolchain, PageTextShowsAsWrittenAndNeverLinks) {
    if (!has_python_module("docutils.core")) GTEST_SKIP() << "python3 with docutils is not installed";
    expect_hostile_texts_read_back<formats::rst::Dumper>("page.rst", kReadRst);
}

// A label that reads as a script address stays text, and one with blanks
// around it stays one reference (its blanks outside, but at the start of a
// line, where they would indent it).
TEST(RstToolchain, ScriptLinksAndBlankLabels) {
    if (!has_python_module("docutils.core")) GTEST_SKIP() << "python3 with docutils is not installed";
    TempDir folder;
    formats::rst::Dumper dumper(std::make_shared<StubLinker>());
    const std::string text = join(dumper.dump(tree_of(
        "<p><link href=\"javascript:alert%281%29\"> javascript:alert%281%29</link> and "
        "<link href=\"JavaScript:alert(2)\" /> and <link href=\"http://example.org/\"> the site </link>.\n</p>")), "");
    EXPECT_EQ(text,
              "`javascript\\:alert%281%29 <./javascript/alert%281%29.html>`__ and "
              "`./JavaScript/alert(2).html <./JavaScript/alert(2).html>`__ and  `the site <http://example.org/>`__ .\n");
    folder.write("page.rst", text);
    RunResult run = run_in(folder, {"python3", "-c",
                                    "import docutils.core, sys\n"
                                    "out = docutils.core.publish_string(open(sys.argv[1], encoding='utf-8').read(),\n"
                                    "    writer_name='html', settings_overrides={'halt_level': 2}).decode()\n"
                                    "sys.exit('href=\"javascript' in out.lower())",
                                    "page.rst"});
    EXPECT_TRUE(run.ok) << run.output;
}

// The export's linker gives "#" and the name for a link within the output
// file: to the page itself (its anchor), to an anchor of the page, or to a
// page after it in one file of several pages.
class OneFileLinker : public StubLinker {
public:
    explicit OneFileLinker(std::map<std::string, std::string, std::less<>> targets) : targets_(std::move(targets)) {}
    std::string link(std::string_view link) override {
        auto known = targets_.find(link);
        return known != targets_.end() ? known->second : StubLinker::link(link);
    }

private:
    std::map<std::string, std::string, std::less<>> targets_;
};

// Reads `page.rst` with docutils halting on any message, information
// included, and prints where each reference leads: a section by its
// title, another element by its first words, or a URI.
constexpr const char* kReadRstReferences = R"(import docutils.core, docutils.nodes as n, sys
tree = docutils.core.publish_doctree(open(sys.argv[1], encoding='utf-8').read(),
    settings_overrides={'halt_level': 1, 'report_level': 1, '_disable_config': True})
def place(node):
    if isinstance(node, (n.document, n.section)):
        return 'section ' + node.next_node(n.title).astext()
    return '%s %s' % (type(node).__name__, ' '.join(node.astext().split())[:16])
for ref in tree.findall(n.reference):
    print('%s -> %s' % (ref.astext(), 'uri ' + ref['refuri'] if 'refuri' in ref else place(tree.ids[ref['refid']])))
)";

struct LinkShape {
    const char* name;
    const char* content;  // of the page's root
    std::map<std::string, std::string, std::less<>> targets;  // from the export's linker, by link
    bool page_targets;       // a file of several pages, whose template places a target before each
    const char* after_page;  // what the template writes after the page
    std::vector<std::string> leads_to;
};

// Each shape of link in one page of a reST export: docutils reads the
// page without a message, however strict, and each link leads where it
// leads in the HTML export.
TEST(RstToolchain, EveryLinkLeadsWhereItPointsAndNothingIsLeftUnresolved) {
    if (!has_python_module("docutils.core")) GTEST_SKIP() << "python3 with docutils is not installed";
    const std::vector<LinkShape> shapes = {
        {"links to the page itself",
         R"(<h level="1">Plan for 2027</h>
<p>See <link href="Plan">this page</link> and <link href=":Projects:Plan">again</link>.
</p>)",
         {{"Plan", "#Projects:Plan"}, {":Projects:Plan", "#Projects:Plan"}}, false, "",
         {"this page -> section Plan for 2027", "again -> section Plan for 2027"}},
        {"a link to the page itself, whose title is its name", R"(<h level="1">Home</h>
<p><link href="Home">Home</link>
</p>)",
         {{"Home", "#Home"}}, false, "", {"Home -> section Home"}},
        {"a link to the page itself, which has no heading", R"(<p>Text with <link href="Plan">me</link>.
</p>
<p>More.
</p>)",
         {{"Plan", "#Projects:Plan"}}, false, "", {"me -> paragraph Text with me."}},
        {"a page name with letters outside ASCII", R"(<h level="1">Café</h>
<p><link href="Café">Café</link> ok
</p>)",
         {{"Café", "#Caf%C3%A9"}}, false, "", {"Café -> section Café"}},
        {"links with the same label to different targets",
         R"(<p><link href="A">Go</link> <link href="B">Go</link> <link href="http://example.org/">Go</link>
</p>)",
         {}, false, "", {"Go -> uri ./A.html", "Go -> uri ./B.html", "Go -> uri http://example.org/"}},
        {"a link to a page that does not exist", R"(<p><link href="Nowhere">Nowhere</link>
</p>)",
         {{"Nowhere", "./Nowhere.rst"}}, false, "", {"Nowhere -> uri ./Nowhere.rst"}},
        {"links to a heading of the page, before and after it",
         R"(<h level="1">Plan</h>
<p><link href="#second-part">down</link>, <link href="Plan#second-part">down again</link>
</p>
<h level="2">Second part</h>
<p>Text and <link href="#second-part">up</link>
</p>
<h level="2">Links</h>
<p><link href="#links">links</link> and <link href="Other#links">elsewhere</link>
</p>)",
         {{"Plan#second-part", "#second-part"}, {"Other#links", "./Other.rst#links"}}, false, "",
         {"down -> section Second part", "down again -> section Second part", "up -> section Second part",
          "links -> section Links", "elsewhere -> uri ./Other.rst#links"}},
        {"links to anchors, one the page lacks",
         R"(<h level="1">Plan</h>
<p><link href="#mark">to mark</link> and <link href="#gone">to nothing</link>
</p>
<p>Text <anchor name="mark" />here.
</p>)",
         {}, false, "", {"to mark -> paragraph Text here.", "to nothing -> section Plan"}},
        {"a link to a later page of one file", R"(<h level="1">Plan</h>
<p><link href="Other">other page</link>
</p>)",
         {{"Other", "#Projects:Other"}}, true, "\n.. _`Projects\\:Other`:\n\nOther\n=====\n\nText.\n",
         {"other page -> section Other"}},
    };
    for (const LinkShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        TempDir folder;
        ValueMap options;
        options.set("page_targets", Value(shape.page_targets));
        formats::rst::Dumper dumper(std::make_shared<OneFileLinker>(shape.targets), std::move(options));
        const std::string text =
            join(dumper.dump(tree_of("<quenzo-tree>" + std::string(shape.content) + "</quenzo-tree>")), "") +
            shape.after_page;
        folder.write("page.rst", text);
        RunResult run = run_in(folder, {"python3", "-c", kReadRstReferences, "page.rst"});
        ASSERT_TRUE(run.ok) << run.output << "\n--- page.rst ---\n" << text;
        EXPECT_EQ(run.output, join(shape.leads_to, "\n") + "\n") << text;
    }
}

TEST(HtmlWriter, PageTextShowsAsWrittenAndNeverRunsScript) {
    if (!program_exists("python3")) GTEST_SKIP() << "python3 is not installed";
    expect_hostile_texts_read_back<formats::html::Dumper>("page.html", kReadHtml);
}

// Through pdflatex and back out of the PDF as text: each hostile text
// shows as written (blanks and line breaks aside).
TEST(LatexToolchain, PageTextShowsAsWritten) {
    if (!program_exists("pdflatex") || !program_exists("pdftotext")) GTEST_SKIP() << "pdflatex is not installed";
    TempDir folder;
    formats::latex::Dumper dumper(std::make_shared<StubLinker>(), {{"document_type", "article"}});
    const std::string body = join(dumper.dump(tree_of(hostile_tree())), "");
    folder.write("page.tex", format(kPreamble, "article") + "\\sloppy\n" + body + "\n\\end{document}\n");
    RunResult run =
        run_in(folder, {"pdflatex", "-no-shell-escape", "-interaction=nonstopmode", "-halt-on-error", "page.tex"});
    ASSERT_TRUE(run.ok) << tex_errors(run.output) << "\n--- page.tex ---\n" << body;
    ASSERT_TRUE(run_in(folder, {"pdftotext", "-nopgbrk", "page.pdf", "page.txt"}).ok);
    std::string shown = join(split_whitespace(folder.read("page.txt")), " ");
    // The font's ligatures come out of the PDF as one character each.
    for (const auto& [ligature, letters] : {std::pair{"\uFB00", "ff"}, {"\uFB01", "fi"}, {"\uFB02", "fl"}})
        shown = replace_all(shown, ligature, letters);
    for (const std::string& hostile : kHostileTexts)
        EXPECT_NE(shown.find(join(split_whitespace(hostile), " ")), std::string::npos) << hostile << "\n" << shown;
}

TEST(PlainWriter, PageTextShowsAsWritten) {
    formats::plain::Dumper dumper;
    const std::string text = join(dumper.dump(tree_of(hostile_tree())), "");
    for (const std::string& hostile : kHostileTexts) EXPECT_NE(text.find(hostile), std::string::npos) << hostile;
}

}  // namespace
}  // namespace quenzo
