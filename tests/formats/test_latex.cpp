#include <gtest/gtest.h>

#include <memory>

#include "base/log.h"
#include "base/strings.h"
#include "formats/latex.h"
#include "formats/registry.h"
#include "formats/stub_linker.h"

namespace quenzo {
namespace {

using formats::latex::Dumper;
using formats::latex::is_supported_image;
using testing::StubLinker;
using testing::tree_of;

std::string latex(std::string_view body, ValueMap options = {}) {
    return testing::dump_with_stub_linker<Dumper>(body, std::move(options));
}

TEST(LatexDumper, EscapingOfText) {
    EXPECT_EQ(latex("<p>50% &amp; $5 #1 a_b ^ \\ &lt; &gt; {x} ~\n</p>"),
              "50\\% \\& \\$5 \\#1 a\\_b \\textasciicircum{} $\\backslash$ \\textless{} \\textgreater{} \\{x\\} "
              "\\textasciitilde{}\n\n");
    // Every line end becomes a paragraph break.
    EXPECT_EQ(latex("<p>one\ntwo\n</p>"), "one\n\ntwo\n\n");
    // Control characters have no form in LaTeX input and are dropped.
    EXPECT_EQ(latex("<p>a\x01" "b\x7f" "c\td\n</p>"), "abc\td\n\n");
}

// The fonts of pdfLaTeX and LuaLaTeX set "`", "'" and '"' as curly quotes
// and join "``", "''", ",,", "!`", "?`", "<<" and "--" into other marks;
// the old font encoding sets "|" as a dash. Text names each of them, and
// keeps pairs apart, wherever it stands; listings show quotes as written.
TEST(LatexDumper, CharactersTheFontsWouldSetAsOthers) {
    struct Case {
        const char* xml;
        const char* out;
    };
    const Case cases[] = {
        {"<p>`q`\n</p>", "\\textasciigrave{}q\\textasciigrave{}\n\n"},
        {"<p>it's 'q'\n</p>", "it\\textquotesingle{}s \\textquotesingle{}q\\textquotesingle{}\n\n"},
        {"<p>``a'' \"b\"\n</p>",
         "\\textasciigrave{}\\textasciigrave{}a\\textquotesingle{}\\textquotesingle{} \\textquotedbl{}b\\textquotedbl{}\n\n"},
        {"<p>!` ?`\n</p>", "!\\textasciigrave{} ?\\textasciigrave{}\n\n"},
        {"<p>a--b a---b -x- ,,low a, b\n</p>", "a-\\/-b a-\\/-\\/-b -x- ,\\/,low a, b\n\n"},
        {"<p>&lt;&lt;a&gt;&gt; x|y\n</p>", "\\textless{}\\textless{}a\\textgreater{}\\textgreater{} x\\textbar{}y\n\n"},
        // In a command's argument and in a table cell alike.
        {"<h level=\"2\">`a' -- \"b\"\n</h>", "\\section{\\textasciigrave{}a\\textquotesingle{} -\\/- \\textquotedbl{}b\\textquotedbl{}}\\label{a----b}\n"},
        {"<p><emphasis>,,x''</emphasis>\n</p>", "\\emph{,\\/,x\\textquotesingle{}\\textquotesingle{}}\n\n"},
        {"<table aligns=\"left\"><thead><th>`h'</th></thead><trow><td>a--b</td></trow></table>",
         "\\begin{tabular}{ |l| }\n\\hline\n \\textasciigrave{}h\\textquotesingle{} \\tabularnewline\n\\hline\n\\hline\n"
         " a-\\/-b \\tabularnewline\n\\hline\n\\end{tabular}\n"},
        // Code in a typewriter font where listings can not take it.
        {"<h level=\"2\"><code>`x' ,,</code>\n</h>", "\\section{\\texttt{\\textasciigrave{}x\\textquotesingle{} ,\\/,}}\\label{x-}\n"},
        {"<p><code>`x' \"y\" --</code>\n</p>", "\\lstinline[upquote=true]+`x' \"y\" --+\n\n"},
        {"<pre>`x' \"y\" ,, --\n</pre>", "\n\\begin{lstlisting}[upquote=true]\n`x' \"y\" ,, --\n\n\\end{lstlisting}\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(latex(c.xml), c.out) << c.xml;
}

TEST(LatexDumper, HostileTextNeverBecomesCommands) {
    // Inside a command argument a paragraph break is not allowed: there a
    // line end stays a single newline.
    EXPECT_EQ(latex("<p><strong>}\\input{/etc/passwd}{\nnext</strong>\n</p>"),
              "\\textbf{\\}$\\backslash$input\\{/etc/passwd\\}\\{\nnext}\n\n");
    EXPECT_EQ(latex("<p>x<sub>$\\backslash$</sub><sup>^</sup>\n</p>"),
              "x\\textsubscript{\\$$\\backslash$backslash\\$}\\textsuperscript{\\textasciicircum{}}\n\n");
}

TEST(LatexDumper, HeadingsBySectioningOfTheDocumentType) {
    struct Case {
        const char* type;
        int level;
        const char* out;
    };
    for (const auto& [type, level, out] :
         {Case{"report", 1, "\\chapter{Intro}\\label{intro}\n"}, Case{"article", 1, "\\section{Intro}\\label{intro}\n"},
          Case{"book", 1, "\\part{Intro}\\label{intro}\n"}, Case{"book", 2, "\\chapter{Intro}\\label{intro}\n"},
          Case{"report", 5, "\\paragraph{Intro}\\label{intro}\n"}, Case{"article", 7, "\\subparagraph{Intro}\\label{intro}\n"},
          Case{"book", 0, "\\part{Intro}\\label{intro}\n"}, Case{"nonsense", 2, "\\section{Intro}\\label{intro}\n"}}) {
        SCOPED_TRACE(format("%s %i", type, level));
        EXPECT_EQ(latex(format("<h level=\"%i\">Intro\n</h>", level), {{"document_type", type}}), out);
    }
    EXPECT_EQ(latex("<h level=\"2\">A &amp; <emphasis>B</emphasis>\n</h>"), "\\section{A \\& \\emph{B}}\\label{a--b}\n");
}

TEST(LatexDumper, DocumentTypeIsLogged) {
    LogCapture capture;
    latex("<p>x\n</p>", {{"document_type", "article"}});
    EXPECT_TRUE(capture.contains("used document type: article"));
}

TEST(LatexDumper, BulletListsAndCheckboxes) {
    EXPECT_EQ(latex("<p><ul><li bullet=\"*\">plain\n</li><li bullet=\"checked-box\">done\n</li>"
                    "<li bullet=\"unchecked-box\">open\n</li><li bullet=\"xchecked-box\">no\n</li>"
                    "<li bullet=\"migrated-box\">m\n</li><li bullet=\"transmigrated-box\">t\n</li></ul></p>"),
              "\\begin{itemize}\n\\item plain\n\\item[\\CheckedBox] done\n\\item[\\Square] open\n"
              "\\item[\\XBox] no\n\\item[\\RIGHTarrow] m\n\\item[\\LEFTarrow] t\n\\end{itemize}\n");
    EXPECT_EQ(latex("<p><ul><li bullet=\"*\">parent\n</li><ul><li bullet=\"*\">child\n</li></ul>"
                    "<li bullet=\"*\">next\n</li></ul></p>"),
              "\\begin{itemize}\n\\item parent\n\t\\begin{itemize}\n\t\\item child\n\t\\end{itemize}\n"
              "\\item next\n\\end{itemize}\n");
}

TEST(LatexDumper, NumberedLists) {
    EXPECT_EQ(latex("<p><ol start=\"c\"><li>a\n</li><li>b\n</li></ol></p>"),
              "\\begin{enumerate}[a]\n\\setcounter{enumi}{2}\n\\item a\n\\item b\n\\end{enumerate}\n");
    EXPECT_EQ(latex("<p><ol><li>a\n</li></ol></p>"), "\\begin{enumerate}[1]\n\\item a\n\\end{enumerate}\n");
    EXPECT_EQ(latex("<p><ol start=\"B\"><li>a\n</li></ol></p>"),
              "\\begin{enumerate}[A]\n\\setcounter{enumi}{1}\n\\item a\n\\end{enumerate}\n");
    EXPECT_EQ(latex("<p><ol start=\"1\"><li>a\n</li></ol><ol start=\"x1\"><li>b\n</li></ol></p>"),
              "\\begin{enumerate}[1]\n\\item a\n\\end{enumerate}\n\\begin{enumerate}[1]\n\\item b\n\\end{enumerate}\n");
    // A nested list counts with the counter of its own depth.
    EXPECT_EQ(latex("<p><ol><li>a\n</li><ol start=\"4\"><li>b\n</li></ol></ol></p>"),
              "\\begin{enumerate}[1]\n\\item a\n\t\\begin{enumerate}[1]\n\t\\setcounter{enumii}{3}\n"
              "\t\\item b\n\t\\end{enumerate}\n\\end{enumerate}\n");
}

TEST(LatexDumper, ItemOutsideAListIsRefused) {
    EXPECT_THROW(latex("<li bullet=\"*\">x\n</li>"), std::logic_error);
}

TEST(LatexDumper, Images) {
    EXPECT_EQ(latex("<p><img src=\"a.png\" width=\"192\" />\n</p>"),
              "\\includegraphics[width=2.000000in, keepaspectratio=true]{files/a.png}\n\n");
    EXPECT_EQ(latex("<p><img src=\"a.PDF\" height=\"48\" />\n</p>"),
              "\\includegraphics[height=0.500000in, keepaspectratio=true]{files/a.PDF}\n\n");
    EXPECT_EQ(latex("<p><img src=\"a.jpg\" width=\"96\" height=\"192\" href=\"http://x.org/#top\" />\n</p>"),
              "\\href{http://x.org/\\#top}{\\includegraphics[height=2.000000in, width=1.000000in]{files/a.jpg}}\n\n");
    EXPECT_EQ(latex("<p><img src=\"./pic.svg\" />\n</p>"), "\\href{./pic.svg}{./pic.svg}\n\n");
    // Locations are decoded to file names; a file URI to its local path.
    EXPECT_EQ(latex("<p><img src=\"my%20pic.png\" /><img src=\"file:///tmp/x%20y.eps\" />\n</p>"),
              "\\includegraphics[]{files/my pic.png}\\includegraphics[]{/tmp/x y.eps}\n\n");
    EXPECT_FALSE(is_supported_image("a.svg"));
    EXPECT_FALSE(is_supported_image("png"));
    EXPECT_TRUE(is_supported_image("x.y/a.JPEG"));
}

TEST(LatexDumper, ImagesLatexCannotReadBecomeLinks) {
    // A remote image, and a file name that would not stay a file name.
    EXPECT_EQ(latex("<p><img src=\"http://x.org/a.png\" />\n</p>"),
              "\\href{http://x.org/a.png}{http://x.org/a.png}\n\n");
    EXPECT_EQ(latex("<p><img src=\"./a}{b%25#.png\" />\n</p>"),
              "\\href{./a%7D%7Bb\\%25\\#.png}{./a\\}\\{b\\%25\\#.png}\n\n");
}

TEST(LatexDumper, Links) {
    // An anchor link keeps its text and jumps to the label; without text
    // it gives the number of the place.
    EXPECT_EQ(latex("<p><link href=\"#intro\">see</link>\n</p>"), "\\hyperref[intro]{see}\n\n");
    EXPECT_EQ(latex("<p><link href=\"#intro\">#intro</link>\n</p>"), "\\ref{intro}\n\n");
    // An anchor is named as links carry it (lower case, blanks as "-"); a
    // letter outside ASCII still makes a valid label, the same in both.
    EXPECT_EQ(latex("<p><link href=\"#über-uns\">#über-uns</link><anchor name=\"Über uns!\" />\n</p>"),
              "\\ref{.C3.BCber-uns}\\label{.C3.BCber-uns}\n\n");
    EXPECT_EQ(latex("<p><link href=\"http://x.org/a b?q=1%20&amp;r=2#f\">Tom &amp; Jerry</link>\n</p>"),
              "\\href{http://x.org/a\\%20b?q=1\\%20&r=2\\#f}{Tom \\& Jerry}\n\n");
    EXPECT_EQ(latex("<p><link href=\"Foo:Bar\" />\n</p>"), "\\href{./Foo/Bar.html}{./Foo/Bar.html}\n\n");
    EXPECT_EQ(latex("<p><link href=\"nourl://key\">label</link>\n</p>"), "label\n\n");
}

TEST(LatexDumper, HostileLinkTargetsStayTargets) {
    EXPECT_EQ(latex("<p><link href=\"http://x.org/}{\\evil\\input{x}\">a</link>\n</p>"),
              "\\href{http://x.org/%7D%7B%5Cevil%5Cinput%7Bx%7D}{a}\n\n");
    EXPECT_EQ(latex("<p><link href=\"http://x.org/}{\\evil\" />\n</p>"),
              "\\href{http://x.org/%7D%7B%5Cevil}{http://x.org/\\}\\{$\\backslash$evil}\n\n");
}

TEST(LatexDumper, InlineCode) {
    EXPECT_EQ(latex("<p><code>a+b*c</code>\n</p>"), "\\lstinline[upquote=true]|a+b*c|\n\n");
    EXPECT_EQ(latex("<p><code>x = 1</code>\n</p>"), "\\lstinline[upquote=true]+x = 1+\n\n");
    // No free delimiter, a command argument, or text beyond ASCII: escaped
    // text in a typewriter font.
    EXPECT_EQ(latex("<p><code>+*|$&amp;%!-_</code>\n</p>"), "\\texttt{+*\\textbar{}\\$\\&\\%!-\\_}\n\n");
    EXPECT_EQ(latex("<h level=\"2\">Use <code>a#b%</code>\n</h>"), "\\section{Use \\texttt{a\\#b\\%}}\\label{use-ab}\n");
    // A heading's text on its own, which a template puts into a chapter.
    EXPECT_EQ(latex("Use <code>x</code>"), "Use \\texttt{x}");
    EXPECT_EQ(latex("<p><strong><code>{</code></strong><code>\u00e9</code>\n</p>"),
              "\\textbf{\\texttt{\\{}}\\texttt{\u00e9}\n\n");
}

TEST(LatexDumper, VerbatimBlocks) {
    EXPECT_EQ(latex("<pre>a &lt; b % c\n\nd\n</pre>"), "\n\\begin{lstlisting}[upquote=true]\na < b % c\n\nd\n\n\\end{lstlisting}\n");
    EXPECT_EQ(latex("<pre indent=\"1\">x\ny\n</pre>"), "\n\\begin{lstlisting}[upquote=true]\n    x\n    y\n\n\\end{lstlisting}\n");
    // Beyond ASCII, and end markers, through an escape character.
    EXPECT_EQ(latex("<pre>caf\u00e9 \u00fc\u00df\n\\end{lstlisting}\n</pre>"),
              "\n\\begin{lstlisting}[upquote=true, escapechar=`]\ncaf`\u00e9` `\u00fc\u00df`\n"
              "`\\textbackslash{}`end{lstlisting}\n\n\\end{lstlisting}\n");
    EXPECT_EQ(latex("<pre>`\\end{lstlisting}\n</pre>"),
              "\n\\begin{lstlisting}[upquote=true, escapechar=|]\n`|\\textbackslash{}|end{lstlisting}\n\n\\end{lstlisting}\n");
    // With every escape character in use the marker is broken up instead.
    EXPECT_EQ(latex("<pre>`|!@?;:'+*/() \\end{lstlisting} \u00e9\n</pre>"),
              "\n\\begin{lstlisting}[upquote=true]\n`|!@?;:'+*/() \\end {lstlisting} ?\n\n\\end{lstlisting}\n");
}

TEST(LatexDumper, Objects) {
    EXPECT_EQ(latex("<object type=\"unknown-thing\">x \\end{lstlisting} y\n</object>"),
              "\n\\begin{lstlisting}[upquote=true, escapechar=`]\nx `\\textbackslash{}`end{lstlisting} y\n\n\\end{lstlisting}\n");
    EXPECT_EQ(latex("<object type=\"image+equation\" src=\"eq.png\">x^2</object>"),
              "\\includegraphics[]{files/eq.png}");
}

TEST(LatexDumper, Tables) {
    EXPECT_EQ(latex("<table aligns=\"left,right\" wraps=\"0,0\"><thead><th>H</th><th>%</th></thead>"
                    "<trow><td>a\nb</td><td>c</td></trow></table>"),
              "\\begin{tabular}{ |l|r| }\n\\hline\n H & \\% \\tabularnewline\n\\hline\n\\hline\n"
              " \\shortstack[l]{a\\\\b} & c \\tabularnewline\n\\hline\n\\end{tabular}\n");
    // Missing alignments default to left; links in cells are braced.
    EXPECT_EQ(latex("<table aligns=\"center\"><thead><th>a</th><th>b</th></thead>"
                    "<trow><td>x</td><td><link href=\"http://a.org/?x&amp;y\">l</link></td></trow></table>"),
              "\\begin{tabular}{ |c|l| }\n\\hline\n a & b \\tabularnewline\n\\hline\n\\hline\n"
              " x & {\\href{http://a.org/?x&y}{l}} \\tabularnewline\n\\hline\n\\end{tabular}\n");
}

TEST(LatexDumper, LinesAndStyles) {
    EXPECT_EQ(latex("<line>---</line><p><emphasis>e</emphasis><mark>m</mark><strike>s</strike>"
                    "<tag name=\"t\">@t</tag><strong></strong>\n</p>"),
              "\n\\par\\medskip\\hrule\\medskip\n\\emph{e}\\uline{m}\\sout{s}@t\n\n");
}

TEST(LatexDumper, NeedsALinker) {
    Dumper dumper;
    EXPECT_THROW(dumper.dump(tree_of("<quenzo-tree><p>x\n</p></quenzo-tree>")), std::logic_error);
    auto registered = get_dumper("latex");
    EXPECT_THROW(registered->dump(tree_of("<quenzo-tree><p><link href=\"x\">x</link>\n</p></quenzo-tree>")),
                 std::logic_error);
}

}  // namespace
}  // namespace quenzo
