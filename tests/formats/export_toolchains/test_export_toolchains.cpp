// The writers' output read by the programs it is made for: LaTeX through
// pdflatex, reStructuredText through docutils with warnings as failures.

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "base/strings.h"
#include "formats/latex.h"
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

}  // namespace
}  // namespace quenzo
