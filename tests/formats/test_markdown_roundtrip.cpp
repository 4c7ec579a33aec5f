// Pages are stored as Markdown and read back on every load: what the
// dumper writes must read back into the same tree, and saving again must
// not change the file.

#include <gtest/gtest.h>

#include <random>

#include "base/strings.h"
#include "formats/markdown.h"

namespace quenzo {
namespace {

using formats::markdown::Dumper;
using formats::markdown::Parser;

// Reads the text as a stored page file, header block included, which makes it the inverse of
// save(). A new Parser serves each call, so the loads of one test share no parser object.
ParseTree load(std::string_view text) { return Parser().parse(text, /*file_input=*/true); }
std::string save(const ParseTree& tree) { return join(Dumper().dump_page_file(tree), ""); }

// Metadata is compared besides the XML, because a header could change while the body stays the
// same. Both checks are non-fatal, so one run reports a difference in either.
void expect_same_tree(const ParseTree& a, const ParseTree& b, std::string_view context) {
    EXPECT_EQ(a.tostring(), b.tostring()) << context;
    EXPECT_EQ(a.meta, b.meta) << context;
}

// Three saves, each read back before the next, give the same file.
void expect_stable_saves(const ParseTree& tree, std::string_view context) {
    // The result shows the kind of drift. If only the first comparison fails, the file settled
    // after one rewrite; if both fail, it changes on each save, as when every round adds an empty
    // line. The tree itself is not compared here, only the files.
    std::string first = save(tree);
    std::string second = save(load(first));
    std::string third = save(load(second));
    EXPECT_EQ(first, second) << context;
    EXPECT_EQ(second, third) << context;
}

// The opening "---" pair encloses the header, while the "---" near the end is a rule, so one text
// covers both readings of the same line. The raw string keeps backslashes as typed: the table cell
// x\ny holds a backslash and an "n", not a line break.
const char* const kCorpus = R"(---
Creation-Date: "2024-01-02T03:04:05+01:00"
tags: x, "y"
---

# Page title

Plain text with *emphasis*, **strong**, __mark__, ~~strike~~, ~sub~, ^sup^,
`code*`, ``co`de``, a star \* and a tag @todo, an anchor {#here} and
styles **with *nesting* inside**.

## Links ##

[[Page:Sub]] [[Other|label *styled*]] [[wp?Word]] <http://example.org/a?b=1>
[text](http://example.org/(x)) [](./file.pdf) <user@example.org> www.example.com,
bare http://example.org/path. and [[./my file.txt|a file]]

![alt text](./image.png){#pic width=200px href="Page:Target?x=1"}
![](./eq.png){type=equation}

- plain
- [ ] open
- [x] cancelled
- [*] done
- [>] moved
- [<] moved back
  1. sub one
  2. sub two
     - deep
- back

a. letter
b. list

3. three
4. four

> quoted text
> over lines
>> deeper
> - quoted list
> ```sh
> echo hi
> ```

```python
def f():
    return "*"
```

~~~
```
inside
~~~

```{code: lang="py" title="a ""q"""}
print()
```

| Head*1 | Head 2< | Right |
|:-------|:-------:|------:|
| a\|b   | x\ny    | **9** |
| [[L]]  |         | 1     |

---

Last paragraph.
)";

TEST(MarkdownRoundTrip, CorpusReadsBackAsTheSameTree) {
    ParseTree first = load(kCorpus);
    // The corpus holds every element kind.
    for (std::string_view tag : {"h", "p", "emphasis", "strong", "mark", "strike", "sub", "sup", "code", "tag",
                                 "anchor", "link", "img", "object", "ul", "ol", "li", "div", "pre", "table",
                                 "thead", "th", "trow", "td", "line"}) {
        // Without this check the test could pass for the wrong reason: a table read as ordinary
        // text would also come back as the same tree.
        EXPECT_TRUE(first.find_element(tag)) << tag;
    }
    ParseTree second = load(save(first));
    expect_same_tree(first, second, save(first));
    expect_stable_saves(first, "corpus");
}

// Each tree here is one that the Markdown writer once turned into a file
// that changed on every save or read back differently.
TEST(MarkdownRoundTrip, SaveDriftCases) {
    struct Case {
        const char* name;
        const char* xml;  // inside the root element
        HeaderFields meta;
    };
    // The cases whose body opens like a header begin with a rule, text and a second rule. Written
    // plainly, that gives "---", "a: b", "---" at the top of the file, which has the form of a
    // header. With empty metadata the reload must still find no key "a" and must keep both rules
    // in the body.
    const Case cases[] = {
        {"empty_meta", "<p>text\n</p>", {}},
        {"empty_meta_leading_empty_line", "\n<p>text\n</p>", {}},
        {"body_opening_like_front_matter", "<line /><p>a: b\n</p><line /><p>c\n</p>", {}},
        {"body_opening_like_front_matter_with_meta", "<line /><p>x\n</p><line />", {{"k", "v"}}},
        {"quotes_and_backslashes_in_meta", "<p>x\n</p>",
         {{"a", "say \"hi\""}, {"b", "C:\\dir\\"}, {"c", "\\\"'"}, {"d", "'q'"}}},
        {"table_cell_line_break_and_header_star",
         "<table aligns=\"normal,normal\" wraps=\"0,0\"><thead><th>a*b</th><th>c\\d</th></thead>"
         "<trow><td>one\ntwo</td><td>x*y\\</td></trow></table>",
         {}},
        {"verbatim_without_final_newline", "<pre lang=\"sh\">echo</pre>", {}},
        {"object_without_final_newline", "<object type=\"code\" lang=\"py\">print()</object>", {}},
        {"verbatim_holding_fences", "<pre>```\n~~~\n````x\n  ````  \n</pre>", {}},
        {"object_holding_fence", "<object type=\"x\">a\n```\n</object>", {}},
        {"heading_ending_in_hash", "<h level=\"1\">C#\n</h>", {}},
        {"emphasis_holding_star", "<p><emphasis>2*3</emphasis> <strong>a*</strong>\n</p>", {}},
        {"code_holding_backtick", "<p><code>a`b</code>\n</p>", {}},
        {"link_target_with_blank", "<p><link href=\"./a b.pdf\">doc</link>\n</p>", {}},
        {"image_with_parentheses", "<p><img src=\"./shot (1).png\" />\n</p>", {}},
    };
    for (const auto& c : cases) {
        ParseTree tree;
        tree.fromstring("<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree>" + std::string(c.xml) +
                        "</quenzo-tree>");
        // The XML describes the body alone, so the header fields are set on the tree directly
        // before it is saved.
        tree.meta = c.meta;
        std::string file = save(tree);
        ParseTree loaded = load(file);
        EXPECT_EQ(loaded.meta, c.meta) << c.name;
        // The reloaded tree is compared with its own reload, not with the tree built from XML,
        // since the first save may complete the content: "echo" in a verbatim block gains a final
        // newline. From then on nothing may change.
        expect_same_tree(loaded, load(save(loaded)), c.name);
        expect_stable_saves(tree, c.name);
    }
}

// Pages keep their form when the export names heading anchors: headings
// with "&", quotes, "#" and letters beyond ASCII, one of them twice, and
// links to them are stored as they were and read back as written.
TEST(MarkdownRoundTrip, HeadingsAndLinksToThemKeepTheirStoredForm) {
    // The heading that ends in "C#" carries a closing " #". Closing marks are dropped on reading,
    // as in "## Links ##", so without it the "#" of "C#" could be taken for one.
    const std::string page =
        "# Intro & More\n\n"
        "See [[#Intro & More]], [[#intro--more|down]], [[#Say \"hi\" to C#]], [[Other#\u00dcber uns]] and "
        "{#mark}[[#mark]].\n\n"
        "## Say \"hi\" to C# #\n\n## \u00dcber uns\n\n## Intro & More\n";
    ParseTree tree = load(page);
    // This is stricter than stable saves: the very first save must reproduce the page byte for
    // byte, so no link or heading may be rewritten into another spelling.
    EXPECT_EQ(save(tree), page);
    std::vector<std::string> headings, hrefs;
    for (const auto& heading : tree.iter_elements("h"))
        for (const Token& token : heading.content)
            if (token.is_text()) headings.push_back(token.data);
    // The targets are collected in document order and compared as written: "#intro--more" must
    // stay so, although "#Intro & More" is kept in its long form beside it.
    for (const auto& link : tree.iter_elements("link")) hrefs.push_back(attrib_text(link.attrib, "href"));
    EXPECT_EQ(headings, (std::vector<std::string>{"Intro & More\n", "Say \"hi\" to C#\n", "\u00dcber uns\n",
                                                   "Intro & More\n"}));
    EXPECT_EQ(hrefs, (std::vector<std::string>{"#Intro & More", "#intro--more", "#Say \"hi\" to C#",
                                                "Other#\u00dcber uns", "#mark"}));
    expect_stable_saves(tree, "headings");
}

TEST(MarkdownRoundTrip, SavedTreesKeepTheirContent) {
    // Where the first save may normalise (a final newline), the content is
    // still what the tree held.
    auto reloaded = [](const char* xml) {
        ParseTree tree;
        tree.fromstring(std::string("<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree>") + xml + "</quenzo-tree>");
        std::string out = load(save(tree)).tostring();
        // Drops the first line, the XML declaration, so that the expected strings begin at the
        // root element.
        return out.substr(out.find('\n') + 1);
    };
    // The "```" inside the block must not end it. Only the newline after "b" is new.
    EXPECT_EQ(reloaded("<pre>a\n```\nb</pre>"), "<quenzo-tree><pre>a\n```\nb\n</pre></quenzo-tree>");
    // The star of "a*" must come back as text with wraps still "0", and the line break in the cell
    // must survive although a table row takes one line of the file.
    EXPECT_EQ(reloaded("<table aligns=\"normal\" wraps=\"0\"><thead><th>a*</th></thead><trow><td>x\ny</td></trow></table>"),
              "<quenzo-tree><table aligns=\"normal\" wraps=\"0\"><thead><th>a*</th></thead>"
              "<trow><td>x\ny</td></trow></table></quenzo-tree>");
    EXPECT_EQ(reloaded("<line /><p>a\n</p><line />"), "<quenzo-tree><line /><p>a\n</p><line /></quenzo-tree>");
}

// ---- Robustness ------------------------------------------------------------------

const char* const kFragments[] = {
    "#",    "# ",   "*",     "**",    "_",      "__",       "~",       "~~",    "^",   "`",   "``",   "```",
    "~~~",  "[",    "]",     "(",     ")",      "[[",       "]]",      "<",     ">",   "> ",  "|",    "-",
    "- ",   "+ ",   "1. ",   "a. ",   "[ ] ",   "[x] ",     "{",       "}",     "{#",  "@",   "!",    "![",
    "\\",   " ",    "\t",    "\n",    "\n\n",   "---\n",    "http://", "www.",  "x@y.org", "é", "ab", ":",
    "=",    "\"",   "    ",  "```{",  "type:",  "|---|",    "](",      "){",    "#id", "px",  "\u2028", "ü",
};

std::string random_markup(std::mt19937& random, std::size_t max_fragments) {
    std::uniform_int_distribution<std::size_t> count(0, max_fragments);
    // Both bounds of the distribution are inclusive, hence the - 1. The count above can be 0, so
    // empty pages are tried too.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kFragments) - 1);
    std::string text;
    // Fragments join without separators, so "[[", "ab" and "]]" can form a link and "#" twice a
    // deeper heading mark. Each fragment is complete UTF-8, which keeps the whole text valid.
    for (std::size_t i = count(random); i > 0; --i) text += kFragments[pick(random)];
    return text;
}

// Asks only that loading, saving and loading again do not throw and that a root exists, not that
// the trees agree. A failed ASSERT leaves this helper alone, so the caller's loop goes on with the
// next text.
void expect_robust(std::string_view text) {
    ParseTree tree;
    ASSERT_NO_THROW(tree = load(text)) << text;
    ASSERT_NE(tree.root(), nullptr) << text;
    std::string saved;
    ASSERT_NO_THROW(saved = save(tree)) << text;
    ASSERT_NO_THROW(load(saved)) << text;
}

TEST(MarkdownRobustness, RandomMarkupAlwaysGivesATree) {
    // The fixed seed makes a failure repeatable with the same standard library. The generator is
    // passed by reference, so each round continues the sequence and gets another text.
    std::mt19937 random(20240102);
    for (int i = 0; i < 3000; ++i) expect_robust(random_markup(random, 120));
}

TEST(MarkdownRobustness, TruncatedPagesAlwaysGiveATree) {
    std::string corpus = kCorpus;
    // The end runs from 0 to the full size, so both the empty and the whole page are tried. A byte
    // of the form 10xxxxxx continues a character: in "é" (C3 A9) the cut before A9 is skipped.
    for (std::size_t end = 0; end <= corpus.size(); ++end) {
        // Cut at character boundaries only: page text is valid UTF-8.
        if (end < corpus.size() && (static_cast<unsigned char>(corpus[end]) & 0xC0) == 0x80) continue;
        expect_robust(std::string_view(corpus).substr(0, end));
        // The remainder is a page too: it may begin inside the header, a code block or a table,
        // with the opening line gone.
        expect_robust(std::string_view(corpus).substr(end));
    }
}

}  // namespace
}  // namespace quenzo
