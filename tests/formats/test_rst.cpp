#include <gtest/gtest.h>

#include <memory>

#include "base/strings.h"
#include "formats/registry.h"
#include "formats/rst.h"
#include "formats/stub_linker.h"

namespace quenzo {
namespace {

using formats::rst::Dumper;
using testing::StubLinker;
using testing::tree_of;

std::string rst(std::string_view body) { return testing::dump_with_stub_linker<Dumper>(body); }

// The linker of a file of several pages, the page being written named
// `page` there.
class OneFileLinker : public StubLinker {
public:
    explicit OneFileLinker(std::string page) : page_(std::move(page)) {}
    std::optional<PlaceInOutput> place_in_output(std::string_view link) override {
        if (link.empty()) return PlaceInOutput{page_, {}};
        return std::nullopt;
    }

private:
    std::string page_;
};

// A page of a file of several pages, named `page` there.
std::string rst_in_file(std::string_view page, std::string_view body) {
    ValueMap options;
    options.set("page_targets", Value(true));
    Dumper dumper(std::make_shared<OneFileLinker>(std::string(page)), std::move(options));
    return join(dumper.dump(tree_of("<quenzo-tree>" + std::string(body) + "</quenzo-tree>")), "");
}

// A page whose title is its own name in a file of several pages: docutils
// takes that title as written (other titles stand for a name of the place,
// see SectionsHaveNamesOfTheirOwn).
std::string own_title(std::string_view title, int level = 1) {
    return rst_in_file(title, format("<h level=\"%i\">%s\n</h>", level, title));
}

TEST(RstDumper, HeadingsAreUnderlined) {
    struct Case {
        int level;
        const char* out;
    };
    for (const auto& [level, out] : {Case{1, "Hello\n=====\n"}, Case{2, "Hello\n-----\n"}, Case{3, "Hello\n^^^^^\n"},
                                     Case{4, "Hello\n\"\"\"\"\"\n"}, Case{5, "Hello\n\"\"\"\"\"\n"},
                                     Case{0, "Hello\n=====\n"}}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(rst(format("<h level=\"%i\">Hello\n</h>", level)), out);
    }
    // The underline covers the markup too, and wide characters twice.
    EXPECT_EQ(rst("<h level=\"2\">A <strong>b</strong>\n</h>"), "A **b**\n-------\n");
    EXPECT_EQ(own_title("\u65e5\u672c \u00e9"), "\u65e5\u672c \u00e9\n======\n");
}

// docutils checks an underline and the columns of a grid table by the
// columns it counts: two for wide and fullwidth characters, none for a
// combining mark; a tab it widens to the next multiple of eight. It cuts
// the cells of a line with a combining mark wrongly.
TEST(RstDumper, WidthsAreTheColumnsDocutilsCounts) {
    struct Case {
        const char* name;
        const char* xml;
        const char* out;
    };
    const Case titles[] = {
        {"a title with a combining mark", "e\u0301t\u00e9", "e\u0301t\u00e9\n===\n"},
        {"a title of fullwidth forms", "\uFF21\uFF22", "\uFF21\uFF22\n====\n"},
    };
    for (const Case& c : titles) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(own_title(c.xml), c.out);
    }
    const Case cases[] = {
        {"a title with a tab", "<h level=\"2\">a\tb\n</h>", "a b\n---\n"},
        {"CJK and emoji cells",
         "<table aligns=\"normal,center\" wraps=\"0,0\"><thead><th>\u65e5\u672c\u8a9e</th><th>e</th></thead>"
         "<trow><td>ab</td><td>\U0001F389</td></trow></table>",
         "+--------+----+\n| \u65e5\u672c\u8a9e | e  |\n+========+====+\n| ab     | \U0001F389 |\n+--------+----+\n\n"},
        {"a composed accent and a tab in cells",
         "<table aligns=\"normal\" wraps=\"0\"><thead><th>h</th></thead><trow><td>e\u0301</td></trow>"
         "<trow><td>a\tb</td></trow></table>",
         "+-----+\n| h   |\n+=====+\n| \u00e9   |\n+-----+\n| a b |\n+-----+\n\n"},
        {"a mark no character composes: a list table",
         "<table aligns=\"normal,normal\" wraps=\"0,0\"><thead><th>h</th><th>k</th></thead>"
         "<trow><td>\u0E17\u0E35\u0E48</td><td>a\nb</td></trow><trow><td /><td>c</td></trow></table>",
         ".. list-table::\n   :header-rows: 1\n\n   * - h\n     - k\n   * - \u0E17\u0E35\u0E48\n     - a\n       b\n"
         "   * -\n     - c\n\n"},
        {"the lines of an item without list, under its text",
         "<li bullet=\"*\" indent=\"2\">a\nb\n</li>", "\t\t- a\n\t\t  b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rst(c.xml), c.out);
    }
}

TEST(RstDumper, HeadingLevelsFollowEachOther) {
    // docutils takes an underline it has not seen for the next level down:
    // a heading two levels below the one above goes one level below.
    EXPECT_EQ(rst("<h level=\"1\">A\n</h><h level=\"3\">B\n</h><h level=\"2\">C\n</h><h level=\"3\">D\n</h>"),
              "A\n=\nB\n-\nC\n-\nD\n^\n");
}

TEST(RstDumper, InlineMarkup) {
    // An anchor has no form inside text: its target goes before the block.
    EXPECT_EQ(rst("<p><emphasis>e</emphasis> <strong>s</strong> <code>c</code> <mark>m</mark> <strike>x</strike> "
                  "H<sub>2</sub>O e<sup>x</sup> <tag name=\"t\">@t</tag><strong></strong><anchor name=\"a\" />\n</p>"),
              ".. _`a`:\n\n*e* **s** ``c`` m x H\\ :sub:`2`\\ O e\\ :sup:`x` \\@t\n");
}

TEST(RstDumper, Links) {
    // Anonymous: two links with the same text to other places do not clash.
    EXPECT_EQ(rst("<p><link href=\"Foo:Bar\">the bar</link>, <link href=\"http://x.org/\" />\n</p>"),
              "`the bar <./Foo/Bar.html>`__, `http://x.org/ <http://x.org/>`__\n");
    EXPECT_EQ(rst("<p><link href=\"http://x.org/a b\">a &lt;b&gt;</link>\n</p>"),
              "`a <b> <http://x.org/a%20b>`__\n");  // the last "<...>" is the target
    EXPECT_EQ(rst("<p><link href=\"nourl://key\">label</link>\n</p>"), "label\n");
    // A link to an anchor refers to the anchor's target by name.
    // An anchor is named as links carry it (lower case, blanks as "-").
    EXPECT_EQ(rst("<p>see <link href=\"#notespage-2\">there</link>\n</p><p><anchor name=\"Notes:Page 2\" />here\n</p>"),
              "see `there <notespage-2_>`__\n\n.. _`notespage-2`:\n\nhere\n");
    EXPECT_THROW(rst("<p><link>x</link>\n</p>"), std::logic_error);
}

// docutils stops on a reference to a name nothing defines, and reports a
// target nothing references: a name a link uses is defined once, where
// the link leads; an anchor keeps its target, which links from other files
// may name.
TEST(RstDumper, LinksWithinTheOutputHaveTargets) {
    struct Case {
        const char* name;
        const char* body;
        bool page_targets;
        const char* out;
    };
    const Case cases[] = {
        {"the page itself, or an anchor it lacks: at its start",
         "<h level=\"1\">Plan\n</h>\n<p><link href=\"#Projects:Plan\">me</link> <link href=\"#gone\">gone</link>\n</p>",
         false, ".. _`projectsplan`:\n\n.. _`gone`:\n\nPlan\n====\n\n`me <projectsplan_>`__ `gone <gone_>`__\n"},
        // A target before the title would take the id docutils gives the
        // section by its title, which the section then gets with a number,
        // perhaps another heading's: the target refers to the title, after
        // every section has its id.
        {"a heading docutils names by its title, met before or after the link: a target at the end",
         "<h level=\"1\">Plan\n</h>\n<p>Text\n</p><h level=\"2\">Second part\n</h>\n<p><link href=\"#second-part\">up</link>\n</p>",
         false, "Plan\n====\n\nText\n\nSecond part\n-----------\n\n`up <second-part_>`__\n\n"
                ".. _`second-part`: `Second part`_\n\n"},
        {"a heading whose title is the name: none, docutils names the section",
         "<h level=\"1\">Plan\n</h>\n<p><link href=\"#plan\">up</link>\n</p>", false,
         "Plan\n====\n\n`up <plan_>`__\n"},
        {"an anchor: none but the anchor's", "<p><link href=\"#mark\">m</link> <anchor name=\"mark\" />\n</p>", false,
         ".. _`mark`:\n\n`m <mark_>`__ \n"},
        {"a page of a file of several pages: none, the template places it",
         "<p><link href=\"#Projects:Other\">other</link>\n</p>", true, "`other <Projects\\:Other_>`__\n"},
        {"an anchor no link of the page uses: its target all the same, for links from other files",
         "<p><anchor name=\"mark\" />x\n</p>", false, ".. _`mark`:\n\nx\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValueMap options;
        options.set("page_targets", Value(c.page_targets));
        EXPECT_EQ(testing::dump_with_stub_linker<Dumper>(c.body, std::move(options)), c.out);
    }
}

TEST(RstDumper, Images) {
    // Inside text an image is a substitution, defined after the block; an
    // option the directive does not take is left out.
    EXPECT_EQ(rst("<p>An <img src=\"a.png\" width=\"200\" alt=\"An image\" height=\"\" _src=\"/x/a.png\" id=\"i\" /> "
                  "and <img src=\"a.png\" width=\"200\" alt=\"An image\" /> <img src=\"b c.png\" href=\"Foo\" />"
                  "<img src=\"a.png\" />\n</p>"),
              "An \\ |files/a.png|\\  and \\ |files/a.png|\\  \\ |files/b%20c.png|\\ \\ |files/a.png (2)|\\ \n\n"
              ".. |files/a.png| image:: files/a.png\n   :alt: An image\n   :width: 200\n"
              ".. |files/b%20c.png| image:: files/b%20c.png\n   :target: ./Foo.html\n"
              ".. |files/a.png (2)| image:: files/a.png\n   :alt: files/a.png\n\n");
    EXPECT_EQ(rst("<object type=\"image+diagram\" src=\"d.png\">a -&gt; b</object>"),
              "\\ |files/d.png|\\ \n\n.. |files/d.png| image:: files/d.png\n\n");
    // Without a block around it, the definition closes the output.
    EXPECT_EQ(rst("<img src=\"a.png\" />"), "\\ |files/a.png|\\ \n\n.. |files/a.png| image:: files/a.png\n\n");
}

// docutils takes every indented line after a substitution definition as
// its content, empty lines between them too: an empty comment ends the
// definitions before an indented block. A line of text that begins with
// blanks is no quote: its blanks are escaped.
TEST(RstDumper, SubstitutionDefinitionsTakeNothingThatFollows) {
    const std::string image = "<p>Text <img src=\"pic.png\" /> more\n</p>\n";
    const std::string defined = "Text \\ |files/pic.png|\\  more\n\n.. |files/pic.png| image:: files/pic.png\n\n";
    struct Case {
        const char* name;
        std::string after;  // what follows the image's paragraph
        std::string out;    // what follows the definition
    };
    const Case cases[] = {
        {"a line that begins with three blanks", "<p>   indented\n</p>", "\n\\   indented\n"},
        {"an indented block", "<div indent=\"1\">quoted\n</div>", "..\n\n\n\tquoted\n"},
        {"an indented list", "<p><ul indent=\"1\"><li bullet=\"*\">item\n</li></ul></p>", "..\n\n\n\t- item\n\t\n"},
        {"an indented literal block", "<pre indent=\"1\">code\n</pre>", "\n::\n\n\tcode\n\n"},
        {"a paragraph", "<p>next\n</p>", "\nnext\n"},
        {"a table", "<table aligns=\"normal\" wraps=\"0\"><thead><th>a</th></thead></table>",
         "\n+---+\n| a |\n+===+\n\n"},
        {"the end", "", "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rst(image + c.after), defined + c.out);
    }
    // Within a paragraph the line goes on the line above, without quote.
    EXPECT_EQ(rst("<p>first\n   second\n</p>"), "| first\n| \\   second\n\n");
}

// docutils names a section by its title and tells of a name given twice:
// a heading whose anchor a place before it has takes a name of its own
// that no link names, with the title as a substitution; links to the
// anchor reach the first.
TEST(RstDumper, SectionsHaveNamesOfTheirOwn) {
    EXPECT_EQ(rst("<h level=\"1\">Intro\n</h><p><link href=\"#intro\">up</link>\n</p><h level=\"1\">Intro\n</h>"),
              "Intro\n=====\n`up <intro_>`__\n\n|intro-1-a09452f3|\n==================\n\n"
              ".. |intro-1-a09452f3| replace:: Intro\n\n");
    // An anchor before the heading keeps the name; a second anchor of the
    // name adds no target.
    EXPECT_EQ(rst("<p><anchor name=\"intro\" />x\n</p><h level=\"2\">INTRO\n</h><p><anchor name=\"Intro\" />y\n</p>"),
              ".. _`intro`:\n\nx\n\n|intro-1-a09452f3|\n------------------\n\n.. |intro-1-a09452f3| replace:: INTRO\n\ny\n");
}

TEST(RstDumper, Lists) {
    // Apart from the text around them by empty lines.
    EXPECT_EQ(rst("<p>Tasks:\n<ul><li bullet=\"unchecked-box\">todo\n</li><li bullet=\"checked-box\">done\n</li>"
                  "<li bullet=\"xchecked-box\">no\n</li><li bullet=\"migrated-box\">m\n</li>"
                  "<li bullet=\"transmigrated-box\">t\n</li><li bullet=\"*\">plain\n</li></ul>after\n</p>"),
              "Tasks:\n\n- \u2610 todo\n- \u2611 done\n- \u2612 no\n- \u25b7 m\n- \u25c1 t\n- plain\n\nafter\n");
    EXPECT_EQ(rst("<p><ol start=\"y\"><li>a\n</li><li>b\n</li><li>c\n</li></ol></p>"), "y. a\nz. b\nA. c\n\n");
    // A sub-list stands under its item's text, apart by empty lines.
    EXPECT_EQ(rst("<p><ul><li bullet=\"*\">a\n</li><ul><li bullet=\"*\">b\nmore\n</li></ul><li bullet=\"*\">c\n</li></ul></p>"),
              "- a\n\n  - b\n    more\n\n- c\n\n");
    EXPECT_EQ(rst("<p><ol start=\"9\"><li>a\n</li><li>b\n</li><ul><li bullet=\"*\">c\n</li></ul></ol></p>"),
              "9. a\n10. b\n\n    - c\n\n\n");
}

TEST(RstDumper, LiteralBlocksTablesAndLines) {
    // A blank line ends a literal block, also before text that follows at once.
    EXPECT_EQ(rst("<pre>code &lt; 1\n\n  more\n</pre>"), "::\n\n\tcode < 1\n\t\n\t  more\n\n");
    EXPECT_EQ(rst("<object type=\"unknown-thing\">data\n</object>"), "::\n\n\tdata\n\n");
    EXPECT_EQ(rst("<p>Before\n</p><pre>code\n</pre><p>after\n</p>"), "Before\n::\n\n\tcode\n\nafter\n");
    // A transition needs an empty line on either side.
    EXPECT_EQ(rst("<p>a\n</p><line>--</line><p>b\n</p>"), "a\n\n*****\n\nb\n");
    EXPECT_EQ(rst("<table aligns=\"left,right\" wraps=\"0,0\"><thead><th>a</th><th>bb</th></thead>"
                  "<trow><td><emphasis>c</emphasis></td><td>d</td></trow></table>"),
              "+-----+----+\n| a   | bb |\n+=====+====+\n| *c* |  d |\n+-----+----+\n\n");
}

// docutils reads a table that touches a line of text as text, and joins
// the lines of a paragraph: the table stands apart, and lines broken in
// the page become a line block.
TEST(RstDumper, TablesAndLineBreaksStandApartFromText) {
    struct Case {
        const char* xml;
        const char* out;
    };
    const Case cases[] = {
        {"<p>Before:\n<table aligns=\"normal\" wraps=\"0\"><thead><th>a</th></thead><trow><td>1</td></trow></table>"
         "\nfirst line\nsecond line\n</p>",
         "Before:\n\n+---+\n| a |\n+===+\n| 1 |\n+---+\n\n\n| first line\n| second line\n\n"},
        {"<p>one\ntwo\nthree\n\nalone\n</p>", "| one\n| two\n| three\n\nalone\n"},
        {"<p>intro:\n\nx <strong>y</strong>\nz\nend\n</p>", "intro:\n\n| x **y**\n| z\n| end\n\n"},
        {"<p>a\n</p><p>b\nc\n</p><p>d\n</p>", "a\n\n| b\n| c\n\nd\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(rst(c.xml), c.out) << c.xml;
}

// docutils takes inline markup only where its start follows white space
// or an opening character and its end precedes white space or closing
// punctuation, around text without blanks at its ends, and nests none: a
// style's blanks go outside its markers, escaped white space separates it
// from the text it touches, a style inside another one or around a link
// shows its text alone, and code that holds "``" is the literal role.
TEST(RstDumper, StylesInFormsDocutilsTakes) {
    struct Case {
        const char* name;
        const char* xml;  // of a paragraph
        const char* out;
    };
    const Case cases[] = {
        {"blanks inside the markers (the wiki's \"*** tripled ***\")",
         "*<strong> tripled </strong>* /<emphasis> slanted </emphasis>/ '<code> mono </code>'",
         "\\* **tripled** \\* / *slanted* / ' ``mono`` '\n"},
        {"touching words", "x<strong>y</strong>z a<code>b</code>c H<sub>2</sub>O",
         "x\\ **y**\\ z a\\ ``b``\\ c H\\ :sub:`2`\\ O\n"},
        {"in brackets and before punctuation", "a (<emphasis>it</emphasis>) <strong>so</strong>, [<code>c</code>]",
         "a (*it*) **so**, [``c``]\n"},
        {"a bracket closed at once", "a (<emphasis>)</emphasis>", "a (\\ *)*\n"},
        {"one inside another", "<strong>a <emphasis>b</emphasis> <code>*c*</code></strong>", "**a b \\*c\\***\n"},
        {"around a link", "<emphasis>see <link href=\"http://x.org/\">x</link></emphasis>",
         "see `x <http://x.org/>`__\n"},
        {"a link touching a word", "a<link href=\"http://x.org/\">x</link>b", "a\\ `x <http://x.org/>`__\\ b\n"},
        {"code holding the literal's markers", "<code>a``b</code> <code>`x\\</code>",
         ":literal:`a\\`\\`b` :literal:`\\`x\\\\`\n"},
        {"blanks at a line's start", "<mark>  m</mark> and\n<strike> s</strike>",
         "| m and\n| s\n\n"},
        {"blanks only", "a<strong> </strong>b", "a b\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rst(std::string("<p>") + c.xml + "\n</p>"), c.out);
    }
}

// docutils wants a body element between a transition and the start or end
// of the document, a title or another transition; it takes what follows a
// paragraph that ends in "::" for a literal block, and an indented block
// after a literal block or a directive for more of its content, and knows
// no literal block of empty lines.
TEST(RstDumper, BlocksDocutilsReadsAsTheyStand) {
    struct Case {
        const char* name;
        const char* xml;
        const char* out;
    };
    const Case cases[] = {
        {"lines at the start, together and at the end", "<line /><p>a\n</p><line /><line />",
         "\n..\n\n*****\n\na\n\n*****\n\n\n..\n\n*****\n\n..\n"},
        {"a line under a heading", "<h level=\"1\">T\n</h><line />", "T\n=\n\n..\n\n*****\n\n..\n"},
        {"a paragraph that ends in \"::\"", "<p>see ::\n</p><p><ul indent=\"1\"><li bullet=\"*\">x\n</li></ul></p>",
         "see \\:\\:\n\t\n\t- x\n\t\n"},
        {"an indented block after a literal block", "<pre>code\n</pre><div indent=\"1\">quoted\n</div>",
         "::\n\n\tcode\n\n..\n\n\tquoted\n"},
        {"a literal block of empty lines", "<p>a\n</p><pre>\n\n</pre><p>b\n</p>", "a\nb\n"},
        {"a heading under a line of text", "<p>text\n</p><h level=\"2\">Title\n</h>", "text\n\nTitle\n-----\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rst(c.xml), c.out);
    }
}

// In a file of several pages every name is the output's once: two pages
// that show one image name it after their page; names that docutils
// compares as one (case, blanks) get a number.
TEST(RstDumper, ImageNamesAreUniqueInTheOutput) {
    const std::string body = "<p><img src=\"../shared.png\" /> <img src=\"A.png\" /> <img src=\"a.png\" />\n</p>";
    EXPECT_EQ(rst_in_file("One", body),
              "\\ |One files/shared.png|\\  \\ |One files/A.png|\\  \\ |One files/a.png (2)|\\ \n\n"
              ".. |One files/shared.png| image:: files/shared.png\n   :alt: files/shared.png\n"
              ".. |One files/A.png| image:: files/A.png\n   :alt: files/A.png\n"
              ".. |One files/a.png (2)| image:: files/a.png\n   :alt: files/a.png\n\n");
    EXPECT_NE(rst_in_file("Two", body).find(".. |Two files/shared.png| image:: files/shared.png\n"), std::string::npos);
    // A page on its own: the source alone.
    EXPECT_EQ(rst("<p><img src=\"http://x.org/pic\" /></p>"),
              "\\ |http://x.org/pic|\\ \n\n.. |http://x.org/pic| image:: http://x.org/pic\n\n");
}

// A page written to a file of its own: links from other files name a
// heading by the fragment of their URL, which must be an id docutils gives
// (make_id: punctuation runs as one "-", no letters outside ASCII, no
// digits in front). A heading whose anchor is such an id keeps its title;
// any other one is named, as its links name it, by an id made of the
// anchor.
TEST(RstDumper, HeadingsOfAPageHaveTheIdsLinksFromOtherFilesName) {
    class PageLinker : public StubLinker {
    public:
        std::string link(std::string_view link) override {
            const std::size_t hash = link.find('#');
            if (hash == 0 || hash == std::string_view::npos) return StubLinker::link(link);
            return "./" + std::string(link.substr(0, hash)) + ".rst#" + heading_to_anchor(link.substr(hash + 1));
        }
    };
    auto dump = [](std::string_view body) {
        Dumper dumper(std::make_shared<PageLinker>());
        return join(dumper.dump(tree_of("<quenzo-tree>" + std::string(body) + "</quenzo-tree>")), "");
    };
    struct Case {
        const char* heading;
        const char* id;
        bool titled;  // docutils names the section by its title
    };
    const Case cases[] = {
        {"Q&amp;A: &quot;x&quot; &amp; y", "qa-x-y-4c8592fb", false},
        {"Meeting notes", "meeting-notes", true},
        {"2024", "section-422940b9", false},
        {"\u65e5\u672c\u8a9e", "section-805f5ce7", false},
        {"Caf\u00e9 cr\u00e8me", "cafe-creme-2eab76ec", false},
        {"a_b", "a-b-1ba46871", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        const std::string link = dump(format("<p><link href=\"B#%s\">x</link>\n</p>", c.heading));
        EXPECT_EQ(link, format("`x <./B.rst#%s>`__\n", c.id));
        const std::string page = dump(format("<h level=\"2\">%s\n</h>", c.heading));
        if (c.titled)
            EXPECT_EQ(page.find('|'), std::string::npos) << page;
        else
            EXPECT_TRUE(page.starts_with(format("|%s|\n", c.id))) << page;
    }
}

TEST(RstDumper, NeedsALinker) {
    Dumper dumper;
    EXPECT_THROW(dumper.dump(tree_of("<quenzo-tree><p>x\n</p></quenzo-tree>")), std::logic_error);
    auto registered = get_dumper("rst", {std::make_shared<StubLinker>(), {}});
    EXPECT_EQ(registered->format_name(), "rst");
    EXPECT_EQ(get_format("rst").info.name, "reST");
}

}  // namespace
}  // namespace quenzo
