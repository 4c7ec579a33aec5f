/*
 * Pins down the exact HTML that Dumper writes for small pieces of page XML. A test passes a body,
 * and sometimes options, to html(), which dumps it through the stub linker and returns one string
 * to compare, so even a changed newline fails. Tests that need a different linker, or one dumper
 * for several dumps, build a Dumper themselves, parse with tree_of() and join the pieces that
 * dump() returns. The last tests cover html_to_text() and the lookup of the dumper by its format
 * name. No fixture carries state from one test to the next.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/strings.h"
#include "formats/html.h"
#include "formats/registry.h"
#include "formats/stub_linker.h"

namespace quenzo {
namespace {

using formats::html::Dumper;
using formats::html::html_to_text;
using testing::StubLinker;
using testing::tree_of;

// Takes only the content of a page; tests that call dump() directly write the quenzo-tree root
// themselves.
std::string html(std::string_view body, ValueMap options = {}) {
    return testing::dump_with_stub_linker<Dumper>(body, std::move(options));
}

TEST(HtmlDumper, ParagraphsLineBreaksAndEmptyLines) {
    // Holds both kinds of line end: "one\n" sits inside a paragraph and gets a <br>, while the end
    // right before </p> gets none. The newline between the paragraphs stands for an empty line.
    const char* page = "<p>one\ntwo\n</p>\n<p>three\n</p>";
    EXPECT_EQ(html(page), "<p>\none<br>\ntwo\n</p>\n<br>\n<p>\nthree\n</p>\n");
    // Only the <br> of the empty line goes; its newline stays in the output, and the break after
    // "one" is untouched.
    EXPECT_EQ(html(page, {{"empty_lines", "remove"}}), "<p>\none<br>\ntwo\n</p>\n\n<p>\nthree\n</p>\n");
    // The reverse case: the break after "one" goes, while the empty line keeps its <br> because
    // the other option governs it.
    EXPECT_EQ(html(page, {{"line_breaks", "remove"}}), "<p>\none\ntwo\n</p>\n<br>\n<p>\nthree\n</p>\n");
    // An option value outside the choices reads as the default.
    EXPECT_EQ(html(page, {{"empty_lines", "drop-them"}}), html(page));
    // Each indent level adds 30pt, so 2 gives 60pt. With no newline between the two blocks, no
    // <br> appears between them.
    EXPECT_EQ(html("<p indent=\"2\">x\n</p><div indent=\"1\">y\n</div>"),
              "<p style='padding-left: 60pt'>\nx\n</p>\n<div style='padding-left: 30pt'>\ny\n</div>\n");
}

TEST(HtmlDumper, EscapingOfText) {
    // Quotes stay as they are in running text; they are escaped only in attribute values.
    EXPECT_EQ(html("<p>a &amp; b &lt; c &gt; d \"q\" 50% $ #\n</p>"),
              "<p>\na &amp; b &lt; c &gt; d \"q\" 50% $ #\n</p>\n");
    // Line ends in a pre block get no <br>, and leading blanks survive.
    EXPECT_EQ(html("<pre>if a &lt; b:\n    go()\n</pre>"), "<pre>\nif a &lt; b:\n    go()\n</pre>\n");
    // An empty strong element leaves no tags behind, but the blank before it is kept.
    EXPECT_EQ(html("<p><code>x &lt;br&gt;</code> <strong></strong><emphasis>e</emphasis>"
                   "<tag name=\"t\">@t</tag><sub>2</sub><sup>3</sup><mark>m</mark><strike>s</strike>\n</p>"),
              "<p>\n<tt>x &lt;br&gt;</tt> <i>e</i><span class=\"quenzo-tag\">@t</span><sub>2</sub><sup>3</sup>"
              "<u>m</u><s>s</s>\n</p>\n");
}

TEST(HtmlDumper, HeadingsGetAnchors) {
    // The id is lower case with "&" dropped and each blank turned into "-", so the two blanks
    // around "&" give "intro--more". The heading's own line end is dropped.
    EXPECT_EQ(html("<h level=\"2\">Intro &amp; More\n</h>"),
              "<h2>Intro &amp; More<a id=\"intro--more\" class=\"h_anchor\"></a></h2>\n");
    // Formatting stays in the heading but adds nothing to the id, which is built from the plain
    // text.
    EXPECT_EQ(html("<h level=\"1\">A <strong>bold</strong> move\n</h>"),
              "<h1>A <b>bold</b> move<a id=\"a-bold-move\" class=\"h_anchor\"></a></h1>\n");
}

TEST(HtmlDumper, BulletListsWithCheckboxesAndSubLists) {
    // A plain "*" bullet gets no class, and the p around a list is not written.
    EXPECT_EQ(html("<p><ul><li bullet=\"*\">plain\n</li><li bullet=\"checked-box\">done\n</li>"
                   "<li bullet=\"xchecked-box\">dropped\n</li></ul></p>"),
              "<ul>\n<li>plain</li>\n<li class=\"checked-box\">done</li>\n<li class=\"xchecked-box\">dropped</li>\n"
              "</ul>\n");
    // The input puts the sub-list beside its parent item, but HTML needs it inside, so the
    // parent's </li> has to wait until the nested </ul> is written.
    EXPECT_EQ(html("<p><ul><li bullet=\"*\">parent\n</li><ul><li bullet=\"unchecked-box\">child\n</li></ul>"
                   "<li bullet=\"*\">next\n</li></ul></p>"),
              "<ul>\n<li>parent\n<ul>\n<li class=\"unchecked-box\">child</li>\n</ul></li>\n<li>next</li>\n</ul>\n");
}

TEST(HtmlDumper, NumberedListStarts) {
    struct Case {
        const char* start;
        const char* open;
    };
    // A letter sets the type by its case and the start by its place in the alphabet: "c" gives
    // type a, start 3. A value that is neither letter nor number falls back to type 1 and is
    // written with its quotes escaped.
    for (const auto& [start, open] : {Case{"c", "<ol type=\"a\" start=\"3\">"}, Case{"C", "<ol type=\"A\" start=\"3\">"},
                                      Case{"5", "<ol type=\"1\" start=\"5\">"},
                                      Case{"1\" onclick=\"x", "<ol type=\"1\" start=\"1&quot; onclick=&quot;x\">"}}) {
        SCOPED_TRACE(start);
        // The start value goes into an XML attribute here, so a raw quote would end that attribute
        // before the dumper saw it.
        std::string xml = "<p><ol start=\"" + replace_all(start, "\"", "&quot;") + "\"><li>a\n</li></ol></p>";
        EXPECT_EQ(html(xml), std::string(open) + "\n<li>a</li>\n</ol>\n");
    }
    // Without a start value neither type nor start is written.
    EXPECT_EQ(html("<p><ol><li>a\n</li></ol></p>"), "<ol>\n<li>a</li>\n</ol>\n");
}

TEST(HtmlDumper, Links) {
    EXPECT_EQ(html("<p><link href=\"Foo:Bar\">Tom &amp; Jerry</link>\n</p>"),
              "<p>\n<a href=\"./Foo/Bar.html\" title=\"Tom &amp; Jerry\" class=\"page\">Tom &amp; Jerry</a>\n</p>\n");
    // A link without content uses its target as both label and title, each escaped exactly once.
    EXPECT_EQ(html("<p><link href=\"http://x.org/?a=1&amp;b=&lt;2&gt;\" />\n</p>"),
              "<p>\n<a href=\"http://x.org/?a=1&amp;b=&lt;2&gt;\" title=\"http://x.org/?a=1&amp;b=&lt;2&gt;\" "
              "class=\"http\">http://x.org/?a=1&amp;b=&lt;2&gt;</a>\n</p>\n");
    // The title is the label's plain text, since an attribute cannot hold the <i> tags.
    EXPECT_EQ(html("<p><link href=\"#intro\"><emphasis>up</emphasis></link>\n</p>"),
              "<p>\n<a href=\"#intro\" title=\"up\" class=\"page\"><i>up</i></a>\n</p>\n");
    // No target from the linker: the label without href.
    EXPECT_EQ(html("<p><link href=\"nourl://x\">gone</link>\n</p>"),
              "<p>\n<a title=\"gone\" class=\"nourl\">gone</a>\n</p>\n");
}

// Gives every link and image as written, as a linker passes URLs through.
class PassThroughLinker : public BaseLinker {
public:
    std::string link(std::string_view link) override { return std::string(link); }
    std::string img(std::string_view src) override { return std::string(src); }
};

// A link the reader's browser would run as script is written as its label
// only, however the scheme is spelled; other schemes stay links. The same
// for the link around an image.
TEST(HtmlDumper, LinksThatRunScriptAreInert) {
    struct Case {
        std::string href;  // as the linker gives it, XML-escaped
        // Whether an href is expected; the label or image must appear in either case.
        bool link;
    };
    // Blanks and control characters before or inside the scheme are ignored, as is case. They are
    // written as character references because an XML parser turns literal tabs and newlines in
    // attributes into blanks. For data URLs the media type decides: HTML and SVG lose the link,
    // PNG keeps it. "javascriptx" shows that the whole scheme name is compared, not a prefix.
    const std::vector<Case> cases{
        {"javascript://%0Aalert(1)", false},
        {"JavaScript://%0Aalert(1)", false},
        {"vbscript://msgbox(1)", false},
        {"&#9;java&#10;script:alert(1)", false},
        {"  &#13;JAVA&#9;SCRIPT:alert(1)", false},
        {"javascript:alert(1)", false},
        {"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;", false},
        {"DATA:image/svg+xml,&lt;svg onload=alert(1)&gt;", false},
        {"http://example.org/a", true},
        {"https://example.org/a", true},
        {"mailto:a@example.org", true},
        {"file:///tmp/a.txt", true},
        {"data:image/png;base64,iVBORw0KGgo=", true},
        {"javascriptx://example.org", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        Dumper dumper(std::make_shared<PassThroughLinker>());
        std::string link = join(dumper.dump(tree_of("<quenzo-tree><p><link href=\"" + c.href + "\">x</link>\n</p></quenzo-tree>")), "");
        std::string image = join(dumper.dump(tree_of("<quenzo-tree><p><img src=\"a.png\" href=\"" + c.href + "\" />\n</p></quenzo-tree>")), "");
        EXPECT_EQ(link.find(" href=") != std::string::npos, c.link) << link;
        // Matches with or without an href, because the label stays wrapped in an <a> element.
        EXPECT_NE(link.find(">x</a>"), std::string::npos) << link;
        EXPECT_EQ(image.find("<a href=") != std::string::npos, c.link) << image;
        EXPECT_NE(image.find("<img src=\"a.png\">"), std::string::npos) << image;
    }
}

TEST(HtmlDumper, HostileAttributeValuesStayInside) {
    // Parsing turns the references back into raw quotes and brackets, so the dumper has to escape
    // them again. The anchor name is reduced to "nscript", and the width is left out because it is
    // not a number.
    std::string out = html("<p><link href=\"x&quot; onmouseover=&quot;alert(1)\">a</link>"
                           "<anchor name=\"n&quot;&gt;&lt;script&gt;\" />"
                           "<img src=\"a&quot;.png\" alt=\"&quot;&gt;\" width=\"10&quot; onerror=&quot;x\" "
                           "href=\"h&quot;\" />\n</p>");
    EXPECT_EQ(out, "<p>\n<a href=\"./x&quot; onmouseover=&quot;alert(1).html\" title=\"a\" class=\"page\">a</a>"
                   "<a id=\"nscript\" class=\"anchor\"></a>"
                   "<a href=\"./h&quot;.html\"><img src=\"files/a&quot;.png\" alt=\"&quot;&gt;\"></a>\n</p>\n");
}

TEST(HtmlDumper, Images) {
    // A fractional width is cut, not rounded: 200.7 gives 200. A height of 0 is left out.
    EXPECT_EQ(html("<p><img src=\"a.png\" width=\"200.7\" height=\"0\" alt=\"A &amp; B\" />\n</p>"),
              "<p>\n<img src=\"files/a.png\" alt=\"A &amp; B\" width=\"200\">\n</p>\n");
    EXPECT_EQ(html("<p><img src=\"a.png\" width=\"wide\" height=\"30\" href=\"Foo\" />\n</p>"),
              "<p>\n<a href=\"./Foo.html\"><img src=\"files/a.png\" height=\"30\"></a>\n</p>\n");
}

TEST(HtmlDumper, Objects) {
    // An object of unknown type falls back to its escaped text in a pre block, and its lang is not
    // written.
    EXPECT_EQ(html("<object type=\"unknown-thing\" lang=\"x\">a &lt; b\n</object>"),
              "<div class=\"quenzo-object\">\n<pre>\na &lt; b\n</pre>\n</div>\n");
    // With an image source given, the image replaces the text "x^2".
    EXPECT_EQ(html("<object type=\"image+equation\" src=\"eq.png\">x^2</object>"), "<img src=\"files/eq.png\">");
}

TEST(HtmlDumper, TablesAndLines) {
    // "normal" writes no align attribute. A blank body cell becomes &nbsp;, while a blank header
    // cell stays a blank.
    EXPECT_EQ(html("<table aligns=\"left,center,normal\" wraps=\"0,0,0\"><thead><th>H1</th><th>H2</th><th> </th></thead>"
                   "<trow><td>a &amp; b</td><td> </td><td>c</td></trow></table>\n<line>-----</line>"),
              "<table>\n<thead><tr>\n"
              "  <th align=\"left\">H1</th>\n  <th align=\"center\">H2</th>\n  <th> </th>\n"
              "</tr></thead>\n<tr>\n"
              "  <td align=\"left\">a &amp; b</td>\n  <td align=\"center\">&nbsp;</td>\n  <td>c</td>\n"
              "</tr>\n</table>\n<br>\n\n<hr>\n");
}

TEST(HtmlDumper, RightToLeftBlocks) {
    // Probes with a Hebrew word, since without direction detection no dir attribute could be
    // expected.
    if (!DumperClass::isrtl("\u05e9\u05dc\u05d5\u05dd")) GTEST_SKIP() << "Pango is not available";
    EXPECT_EQ(html("<p>\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd\n</p>\n<p>hello\n</p>"),
                   "<p dir='rtl'>\n\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd\n</p>\n<br>\n<p>\nhello\n</p>\n");
    // Text without a strong direction leaves the choice to the next piece.
    EXPECT_EQ(html("<h level=\"1\">12 \u0645\u0631\u062d\u0628\u0627\n</h>"),
              "<h1 dir='rtl'>12 \u0645\u0631\u062d\u0628\u0627<a id=\"12-\u0645\u0631\u062d\u0628\u0627\" "
              "class=\"h_anchor\"></a></h1>\n");
    // Direction is decided for each item, so the second one does not inherit rtl from the first.
    EXPECT_EQ(html("<p><ul><li bullet=\"*\">\u05d0\n</li><li bullet=\"*\">b\n</li></ul></p>"),
              "<ul>\n<li dir='rtl'>\u05d0</li>\n<li>b</li>\n</ul>\n");
    // Each dump starts undecided.
    Dumper dumper(std::make_shared<StubLinker>());
    // The same dumper must serve both dumps: "1" has no direction of its own, so rtl left over
    // from this Hebrew text would show up on the next paragraph.
    dumper.dump(tree_of("<quenzo-tree>\u05d0</quenzo-tree>"));
    EXPECT_EQ(join(dumper.dump(tree_of("<quenzo-tree><p>1\n</p></quenzo-tree>")), ""), "<p>\n1\n</p>\n");
}

TEST(HtmlDumper, HtmlToText) {
    // Tags have to be removed before entities are decoded; the other way round, "&lt;x&gt;" would
    // turn into a tag and vanish.
    EXPECT_EQ(html_to_text("<b>a &amp; b</b> &lt;x&gt; <a href=\"y\">z</a>"), "a & b <x> z");
    // A "<" that opens no tag is kept as text.
    EXPECT_EQ(html_to_text("1 < 2"), "1 < 2");
}

TEST(HtmlDumper, Registered) {
    // The registry must yield a dumper that writes the same paragraph form as one built directly.
    auto dumper = get_dumper("html", {std::make_shared<StubLinker>(), {}});
    EXPECT_EQ(dumper->format_name(), "html");
    EXPECT_EQ(join(dumper->dump(tree_of("<quenzo-tree><p>x\n</p></quenzo-tree>")), ""), "<p>\nx\n</p>\n");
    EXPECT_EQ(get_format("html").info.mimetype, "text/html");
}

}  // namespace
}  // namespace quenzo
