/*
 * Checks the format layer without outside programs: plain text must survive a write and a read,
 * and the small helpers behind the formats must give exact results. The plain text tests put
 * markup-like strings into a tree through page_tree, and changed_on_reading writes that tree,
 * parses the result and compares the two trees. Further down, tables of input and expected output
 * pin the registry, image URLs, list labels, header lines and table layout. The last part drives
 * the dumper base class through BracketDumper, then compares the real writers' block-by-block
 * output with what they give for a whole token list.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "base/log.h"
#include "base/strings.h"
#include "formats/headers.h"
#include "formats/lists.h"
#include "formats/registry.h"
#include "formats/tables.h"
#include "insertedobjects/insertedobjects.h"
#include "parse/assertion.h"
#include "parse/encode.h"
#include "parse/links.h"
#include "stub_linker.h"

namespace quenzo {
namespace {

// ---- Plain text in page files --------------------------------------------------
// The page editor shows text as typed: "[ ] " at the start of a line stays
// those characters until the user makes a checkbox of them. A page must
// reopen as it was shown, so plain text that a page format would read as
// markup is written so that it reads back as the same plain text.

// Markup of the wiki and the Markdown format, whole and broken.
const char* const kMarkupForms[] = {
    "[ ] ", "[*] ", "[x] ", "[X] ", "[>] ", "[<] ", "* ", "- ", "+ ", "\u2022 ", "1. ", "12. ", "a. ", "Z. ",
    "== x ==", "====== x", "== ", "# x", "###### x #", "> q", ">> q", "-----", "--------------------", "---", "***",
    "___", "- - -", "'''", "```", "~~~", "{{{x:", "}}}", "|a|b|", "| a |", "\t", "    ", "\t* x",
    "**x**", "//x//", "__x__", "~~x~~", "''x''", "_{x}", "^{x}", "*x*", "~x~", "^x^", "`x`", "``x``",
    "**", "//", "__", "~~", "''", "***x***", "/////", "[[x]]", "[[x|y]]", "[[[x]]]", "]]", "[[", "{{x.png}}",
    "{{id: xy}}", "{#xy}", "@tag", "@", "a@b", "[x](y)", "![x](y.png)", "<x:y>", "<b>",
    "\\", "\\*", "\\~", "x:", "x/", "x*", "x_", "*x", "_x", "\u2060", "a\u2060\u2060b",
};

// Where plain text stands in a page, as its tree holds it ("%s" is the
// text), and whether the text may start with blanks there: list items lose
// those to their marks, as the editor does.
struct TextSpot {
    const char* name;
    const char* xml;
    // True unless a row says otherwise; the two list item rows pass false, and both plain text
    // tests read the flag to avoid a leading blank there.
    bool blanks_at_start = true;
};

// The text sits next to other characters in most rows, since a form such as "# x" may count as
// markup at the start of a line and not inside one. The "whole line" and "whole style" rows leave
// it alone between line ends or style tags.
const TextSpot kTextSpots[] = {
    {"line start", "<p>%s b\n</p>"},
    {"later line", "<p>a\n%s b\n</p>"},
    {"whole line", "<p>a\n%s\nb\n</p>"},
    {"inside a line", "<p>a %s b\n</p>"},
    {"indented", "<p><div indent=\"1\">%s b\n</div></p>"},
    {"bullet item", "<p><ul><li bullet=\"*\">%s b\n</li></ul></p>", false},
    {"numbered item", "<p><ol start=\"1\"><li>%s b\n</li></ol></p>", false},
    {"heading", "<h level=\"2\">a %s b\n</h>"},
    {"whole style", "<p>a <strong>%s</strong> b\n</p>"},
    {"style end", "<p><emphasis>a %s</emphasis>\n</p>"},
    {"style start", "<p><mark>%s a</mark>\n</p>"},
    {"link label", "<p><link href=\"Page\">a %s b</link>\n</p>"},
    {"table cell",
     "<table aligns=\"normal\" wraps=\"0\"><thead><th>H</th></thead><trow><td>a %s b</td></trow></table>"},
};

// The text is encoded before it is put in the place of "%s", so a form such as "<b>" enters the
// tree as characters and not as an element.
ParseTree page_tree(const TextSpot& spot, std::string_view text) {
    ParseTree tree;
    tree.fromstring("<quenzo-tree>" + replace_all(spot.xml, "%s", encode_xml_text(text)) + "</quenzo-tree>");
    return tree;
}

// The page file a format writes for the tree, when it reads back as another
// tree.
std::optional<std::string> changed_on_reading(const std::string& format, const ParseTree& tree) {
    // The writer returns pieces, which have to be joined before the parser can read them as one
    // page.
    const std::string written = join(get_dumper(format)->dump_page_file(tree), "");
    // Comparing the serialised trees catches more than lost characters: text that came back as a
    // style, link or list item changes the XML even when the visible letters are the same.
    if (get_parser(format)->parse(written, true).tostring() == tree.tostring()) return std::nullopt;
    // The written page goes back to the caller for its failure message, as the tree alone would
    // not show which characters were misread.
    return written;
}

TEST(PlainText, EveryMarkupFormReadsBackAsText) {
    for (const char* format : {"wiki", "markdown"}) {
        for (const TextSpot& spot : kTextSpots) {
            for (const char* form : kMarkupForms) {
                // A list item loses leading blanks to its mark, so "\t", the four blanks and "\t*
                // x" could not come back unchanged in those spots and are passed over.
                if (!spot.blanks_at_start && (form[0] == ' ' || form[0] == '\t')) continue;
                const ParseTree tree = page_tree(spot, form);
                // An empty optional means the text survived. ADD_FAILURE does not end the test, so
                // one run reports all the failing combinations of format, spot and form.
                if (auto written = changed_on_reading(format, tree))
                    ADD_FAILURE() << format << ", " << spot.name << ": \"" << form << "\" written as\n" << *written;
            }
        }
    }
}

// Forms next to each other and to the marks of the elements around them.
TEST(PlainText, RandomRunsOfMarkupReadBackAsText) {
    // The fixed seed makes a failure repeatable with the same standard library. Another library
    // may draw other runs, since the standard fixes the engine's numbers but not how the
    // distributions use them.
    std::mt19937 rng(96);
    // Both ends of this distribution are inclusive, so the upper one is the size less one; the
    // size itself would index past the array.
    std::uniform_int_distribution<std::size_t> pick_form(0, std::size(kMarkupForms) - 1);
    std::uniform_int_distribution<std::size_t> pick_spot(0, std::size(kTextSpots) - 1);
    std::uniform_int_distribution<int> count(1, 5);
    int failures = 0;
    // Stops early once ten failures are reported, to keep the log readable. The count is tested
    // between rounds and a round tries two formats, so it can end at eleven.
    for (int i = 0; i < 3000 && failures < 10; ++i) {
        const TextSpot& spot = kTextSpots[pick_spot(rng)];
        std::string text;
        // The length is drawn once, when the loop starts. Forms are joined with nothing between
        // them, so "*" marks of neighbours can merge: "**" and "*x*" give "***x*".
        for (int n = count(rng); n > 0; --n) text += kMarkupForms[pick_form(rng)];
        // The leading "x" keeps a blank from standing first in a list item, so runs such as "\t"
        // and "* " can still be tried there, as "x\t* ".
        if (!spot.blanks_at_start) text = "x" + text;
        // A bare URL ("x:" and "//x//" make one) reads back as a link to
        // itself, as the editor makes one of it when it is typed.
        if (url_link_re().search(text)) continue;
        const ParseTree tree = page_tree(spot, text);
        for (const char* format : {"wiki", "markdown"}) {
            if (auto written = changed_on_reading(format, tree)) {
                ++failures;
                ADD_FAILURE() << format << ", " << spot.name << ": \"" << text << "\" written as\n" << *written;
            }
        }
    }
}

TEST(Registry, FormatsByIdAndAlias) {
    // Ids, aliases and names are different things: "text" and "quenzo-wiki" are accepted for
    // lookup, but the format found reports its own id, "plain" or "wiki".
    EXPECT_EQ(get_format("text").id, "plain");
    EXPECT_EQ(get_format("quenzo-wiki").id, "wiki");
    EXPECT_EQ(get_format("markdown-native").info.extensions, (std::vector<std::string>{"md", "markdown"}));
    EXPECT_EQ(get_format("rst").info.name, "reST");
    EXPECT_EQ(get_format("wiki").info.mimetype, "text/x-quenzo-wiki");
    EXPECT_TRUE(get_format("wiki").info.native);
    EXPECT_FALSE(get_format("html").info.import_);
    EXPECT_THROW(get_format("nonsense"), FormatNotFoundError);
    // A known format without a reader gives another error than an unknown name, so callers can
    // tell "nonsense" from "html", which can be written but not read.
    EXPECT_THROW(get_parser("html"), FormatNotAvailableError);
    EXPECT_TRUE(get_parser("plain"));
    EXPECT_EQ(get_dumper("text")->format_name(), "plain");
}

TEST(Registry, ListFormats) {
    using L = std::vector<std::pair<std::string, std::string>>;
    // The list gives the wiki format as "quenzo-wiki", not by its id "wiki"; the name still works
    // with get_format, as the test above shows.
    EXPECT_EQ(list_formats(NATIVE_FORMAT), (L{{"quenzo-wiki", "Quenzo Wiki"}, {"markdown", "Markdown"}}));
    EXPECT_EQ(list_formats(TEXT_FORMAT).front(), (std::pair<std::string, std::string>{"plain", "Text"}));
    EXPECT_EQ(list_formats(EXPORT_FORMAT).size(), 4u);
    // Import formats cannot be listed: asking for them throws instead of returning an empty list.
    EXPECT_THROW(list_formats(IMPORT_FORMAT), std::invalid_argument);
}

TEST(ParseImageUrl, OptionsAndLogging) {
    LogCapture capture;
    // An option with an empty value is dropped without being kept as an empty attribute, so
    // "height=" leaves no trace in the result.
    EXPECT_EQ(ParserClass::parse_image_url("image.png?width=200&height="),
              (Attributes{{"src", "image.png"}, {"width", "200"}}));
    EXPECT_EQ(ParserClass::parse_image_url("a.png?x=1"), (Attributes{{"src", "a.png"}}));
    EXPECT_TRUE(capture.contains("Unknown attribute \"x\" in \"a.png?x=1\""));
    // An option without "=" is reported as mal-formed, yet the width read before it is kept.
    // Neither "height" nor "id" reaches the result.
    EXPECT_EQ(ParserClass::parse_image_url("a.png?width=1&height&id=x"),
              (Attributes{{"src", "a.png"}, {"width", "1"}}));
    EXPECT_TRUE(capture.contains("Mal-formed options in \"a.png?width=1&height&id=x\""));
    // With nothing before the "?" there is no image name to split off, so the whole string stays
    // the source.
    EXPECT_EQ(ParserClass::parse_image_url("?width=5"), (Attributes{{"src", "?width=5"}}));
    // Option values are percent-decoded, so "Page%3AName" becomes "Page:Name", while the source
    // keeps its "%20" as written.
    EXPECT_EQ(ParserClass::parse_image_url("pic%20x.png?href=Page%3AName"),
              (Attributes{{"src", "pic%20x.png"}, {"href", "Page:Name"}}));
}

TEST(ListIter, IncreaseAndConvert) {
    // Numbers count on past one digit, but letters do not become "aa": after "z" comes "A" and
    // after "Z" comes "a". Anything but a number or a single letter has no successor.
    const std::pair<const char*, std::optional<std::string>> increases[] = {
        {"9", "10"}, {"1", "2"}, {"a", "b"}, {"Z", "a"}, {"z", "A"}, {"#", std::nullopt}, {"ab", std::nullopt}, {"", std::nullopt}};
    for (const auto& [label, next] : increases) EXPECT_EQ(increase_list_iter(label), next) << label;
    // Case does not matter, so "c" and "C" are both 3, and a label that is a number already passes
    // through unchanged.
    const std::pair<const char*, std::optional<std::string>> numbers[] = {
        {"c", "3"}, {"C", "3"}, {"z", "26"}, {"A", "1"}, {"12", "12"}, {"#", std::nullopt}};
    for (const auto& [label, number] : numbers) EXPECT_EQ(convert_list_iter_letter_to_number(label), number) << label;
}

TEST(HeaderLines, Parse) {
    auto [body, headers] = parse_header_lines("Content-Type: a\nX: b\n  c\n\nbody");
    EXPECT_EQ(body, "body");
    EXPECT_EQ(headers.keys(), (std::vector<std::string>{"Content-Type", "X"}));
    // The continuation line loses its indent and is joined to the value with a line feed, so "b"
    // and "  c" give "b\nc".
    EXPECT_EQ(headers.at("X"), "b\nc");

    // The empty line after the fields is optional; the first line that is neither a field nor a
    // continuation starts the body.
    EXPECT_EQ(parse_header_lines("X: b\nbody").first, "body");
    auto [plain, none] = parse_header_lines("body");
    EXPECT_EQ(plain, "body");
    EXPECT_TRUE(none.empty());

    // A field with nothing after ":" ends at its line end.
    auto [rest, empty_field] = parse_header_lines("A:\nB: two\n\ntext\n");
    EXPECT_EQ(rest, "text\n");
    EXPECT_EQ(empty_field.at("A"), "");
    EXPECT_EQ(empty_field.at("B"), "two");

    auto [again, repeated] = parse_header_lines("A: 1\nB: 2\nA: 3\n\n");
    // A repeated field keeps the place of its first appearance but takes the last value, so the
    // order is A, B while A holds 3.
    EXPECT_EQ(repeated.keys(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(repeated.at("A"), "3");
    EXPECT_EQ(again, "");
    // A blank is needed between the colon and a value on the same line, so "NoValue:x" is body
    // text and not a field.
    EXPECT_EQ(parse_header_lines("NoValue:x\n").second.size(), 0u);
}

// What the reader makes of a text: the fields as "name=[value]" in their
// order, then the rest of the text after "|"; or "throws".
std::string read_back(std::string_view text, Regex::Utf8 utf8) {
    // Flattening the result to one string lets a table row hold it whole. A successful read always
    // contains "|", so it cannot be mistaken for "throws".
    try {
        auto [body, headers] = parse_header_lines(text, utf8);
        std::string shown;
        for (const auto& [name, value] : headers) shown += name + "=[" + value + "]";
        return shown + "|" + body;
    } catch (const RegexError&) {
        return "throws";
    }
}

// Each text with what the reader makes of it: blanks and word characters
// beyond ASCII are those of the engine's \s and \w; a line of blanks
// continues a field when it holds two of them; carriage returns are blanks.
TEST(HeaderLines, ReadsWhatItAlwaysRead) {
    // String views carry their own length, which the last row needs: its text of 9 bytes contains
    // zero bytes that would end a C string. A field line must end with a line feed, so "A: one"
    // alone is body. A single empty line is removed after the fields, so a second one stays in the
    // rest. Bad UTF-8 is refused wherever it stands, even in the body after the fields.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "|"},
        {"Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\nbody\n", "Content-Type=[text/x-quenzo-wiki]Wiki-Format=[quenzo 0.6]|body\n"},
        {"A:   spaced   \nB:\t\ttabbed\n\nx", "A=[spaced]B=[tabbed]|x"},
        {"A:\t\n\nx", "A=[]|x"},
        {"A: one\n  two\n\tthree\n\nx", "A=[one\ntwo\nthree]|x"},
        {"A: one\n  \n\nx", "A=[one\n]|x"},
        {"A: one\n \nx", "A=[one]| \nx"},
        {"A: one\n   \n  b\n\nx", "A=[one\n\nb]|x"},
        {"A: one\n  tail", "A=[one]|  tail"},
        {"A: one\nB: two\nbody", "A=[one]B=[two]|body"},
        {"A: one\n\n\nx", "A=[one]|\nx"},
        {"A: one", "|A: one"},
        {"A:", "|A:"},
        {"A:\n", "A=[]|"},
        {"A:x\nB: y\n", "|A:x\nB: y\n"},
        {": v\n", "|: v\n"},
        {"A B: v\n", "|A B: v\n"},
        {" A: v\n", "| A: v\n"},
        {"a_b-9: v\n--: w\n__: z\n\n", "a_b-9=[v]--=[w]__=[z]|"},
        {"A: v: w\n\n", "A=[v: w]|"},
        {"A: one\r\nB: two\r\n\r\nbody\r\n", "A=[one]B=[two]|\r\nbody\r\n"},
        {"A:\r\n\r\nx", "A=[]|\r\nx"},
        {"A: one\n\r\n\nx", "A=[one]|\r\n\nx"},
        {"A: one\n\v\f\nB: two\n", "A=[one\n]B=[two]|"},
        {"A: 1\nB: 2\nA: 3\n\nx", "A=[3]B=[2]|x"},
        {"Tïtel: Grüße\n\nx", "Tïtel=[Grüße]|x"},
        {"日本: 語\n\nx", "日本=[語]|x"},
        {"A:\u00a0v\u00a0\n\u00a0more\n\nx", "A=[v\u00a0\nmore]|x"},
        {"A:\u00a0\n\nx", "A=[]|x"},
        {"A: one\n\u00a0\u00a0\n\nx", "A=[one\n\u00a0]|x"},
        {"A: one\n \u3000\n\nx", "A=[one\n\u3000]|x"},
        {"A\u00b7B: v\n\nx", "|A\u00b7B: v\n\nx"},
        {"A\u2028: v\n", "|A\u2028: v\n"},
        {"A: \x01\x7f\n\x1b: v\n", "A=[\x01\x7f]|\x1b: v\n"},
        // Text that is no UTF-8 is refused, as the engine refuses it.
        {"A: \xff\xfe\n\nx", "throws"},
        {"\xff: v\n", "throws"},
        {"A: v\n\nbody \xff", "throws"},
        {"plain \xc3", "throws"},
        {std::string_view("A: a\0b\n\0\n", 9), std::string_view("A=[a\0b]|\0\n", 10)},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(read_back(text, Regex::Utf8::Check), expected) << ::testing::PrintToString(std::string(text));
        // A caller that found the text valid gets the same.
        if (Regex::valid_utf8(text)) {
            // The four texts that throw do not get here, as Utf8::Valid is a promise by the caller
            // and is given here just for text that passed valid_utf8.
            EXPECT_EQ(read_back(text, Regex::Utf8::Valid), expected) << ::testing::PrintToString(std::string(text));
        }
    }
}

TEST(HeaderLines, DumpLeavesOutWhatCannotBeReadBack) {
    HeaderFields fields{{"X", "b\nc"}};
    // A line feed inside a value is written with a tab after it, which marks the next line as a
    // continuation for the reader.
    EXPECT_EQ(dump_header_lines(fields), "X: b\n\tc\n");
    HeaderFields awkward{{"Empty", "  "}, {"Gaps", " a\n\n  \nb "}, {"Y", "y"}};
    std::string text = dump_header_lines(HeaderPairs{{"Content-Type", "text/x-quenzo-wiki"}}, awkward);
    // "Empty" holds nothing but blanks and is left out whole. In "Gaps" the lines are trimmed and
    // the blank ones dropped, since an empty line would end the header block and push the rest
    // into the body.
    EXPECT_EQ(text, "Content-Type: text/x-quenzo-wiki\nGaps: a\n\tb\nY: y\n");
    // The dump does not add the empty line between fields and body, so the caller has to put it
    // in.
    auto [body, back] = parse_header_lines(text + "\nbody\n");
    EXPECT_EQ(body, "body\n");
    EXPECT_EQ(back.at("Gaps"), "a\nb");
    EXPECT_EQ(back.at("Y"), "y");
}

TEST(TableParser, LayoutFunctions) {
    using namespace TableParser;
    // A column takes its width plus two, for the blank on either side of a cell: width 3 gives
    // five dashes and width 0 gives two.
    EXPECT_EQ(rowsep({3, 0}), "+-----+--+");
    // The colons that show alignment take the place of dashes, so these cells stay as wide as in
    // rowsep: ":----" is 5 for width 3 and "------:" is 7 for width 5.
    EXPECT_EQ(headsep({3, 5}, {"left", "right"}), "|:----|------:|");
    EXPECT_EQ(headsep({1, 1}, {"center"}), "|:-:|---|");
    EXPECT_EQ(rowline({"a", "bb", "c"}, {3, 4, 3}, {"left", "right", "center"}), "| a   |   bb |  c  |");
    // The "<" of a wrapped column replaces the closing blank, so both cells are four characters
    // wide and the columns still line up.
    EXPECT_EQ(headline({"a", "b"}, {2, 2}, {"left", "left"}, {0, 1}), "| a  | b <|");
    // Short rows and align lists are padded, not cut.
    EXPECT_EQ(rowline({"a"}, {1, 2}, {}), "| a |    |");
    EXPECT_EQ(width2dim({{"abc", "\xC3\xBC"}, {"a", "de"}}), (std::vector<int>{3, 2}));
    // One row becomes a list of line rows, as many as its tallest cell has lines; "c" has one line
    // and is filled up with an empty string.
    auto lines = convert_to_multiline_cells({{"a\nb", "c"}});
    EXPECT_EQ(lines, (std::vector<Rows>{{{"a", "c"}, {"b", ""}}}));
    auto [aligns, wraps] = get_options(Attributes{{"aligns", "left,right"}, {"wraps", "0,1,x"}});
    EXPECT_EQ(aligns, (std::vector<std::string>{"left", "right"}));
    // A wrap value that is no number counts as 0 instead of failing, so "0,1,x" gives 0, 1, 0.
    EXPECT_EQ(wraps, (std::vector<int>{0, 1, 0}));
}

// A dumper that writes elements as [tag:content], to test the base.
class BracketDumper : public DumperClass {
public:
    using DumperClass::DumperClass;
    // The same format that the format_html hook of ObjectTypeWithHtml serves, on which the object
    // test below relies.
    std::string_view format_name() const override { return "html"; }
    const TagTable& tags() const override {
        // Static, because the method returns a reference that must outlive the call. "strong" is
        // handled by this table and "p" by its dump_p method; "h" has neither, which the unknown
        // tag check below uses.
        static const TagTable table = {{"strong", {"*", "*"}}};
        return table;
    }
    std::string encode_text(std::string_view, std::string_view text) const override {
        return replace_all(text, "<", "&lt;");
    }
    // The strings are the element's content, already encoded and with inner elements written, so
    // wrapping is all that is left to do.
    Strings dump_p(std::string_view tag, Attributes&, Strings strings) override { return wrap(tag, strings); }
    Strings dump_img(std::string_view tag, Attributes& attrib, Strings) override {
        return {"[" + std::string(tag) + ":" + attrib_text(attrib, "src") + ":" + attrib_text(attrib, "type") + "]"};
    }
    Strings dump_object_fallback(std::string_view, Attributes&, Strings strings) override {
        return wrap("fallback", strings);
    }

private:
    static Strings wrap(std::string_view tag, const Strings& strings) {
        return {"[" + std::string(tag) + ":" + join(strings, "") + "]"};
    }
};

ParseTree tree_of(std::string_view body) {
    ParseTree tree;
    tree.fromstring(body);
    return tree;
}

TEST(DumperClass, WrapsDispatchesAndEncodes) {
    BracketDumper dumper;
    auto lines = dumper.dump(tree_of("<quenzo-tree><p>a&lt;b <strong>s</strong><strong></strong>\nline 2\n</p></quenzo-tree>"));
    // The content was joined to one string by wrap, yet the result comes as lines, with the
    // closing "]" as a last piece without a line end. The empty strong element leaves nothing, not
    // even its two marks.
    EXPECT_EQ(lines, (std::vector<std::string>{"[p:a&lt;b *s*\n", "line 2\n", "]"}));
    EXPECT_EQ(dumper.get_lines(), lines);
    // The try block is there to check the message, which EXPECT_THROW cannot do; FAIL covers the
    // case that nothing is thrown.
    try {
        dumper.dump(tree_of("<quenzo-tree><h level=\"1\">x</h></quenzo-tree>"));
        FAIL();
    } catch (const AssertionError& e) {
        EXPECT_STREQ(e.what(), "BUG: Unknown tag: h");
    }
    // Token lists can be unbalanced where a parsed tree cannot: first an end tag that does not
    // match the open one, then an element that is never closed.
    EXPECT_THROW(dumper.dump(TokenList{Token::start("p"), Token::end("strong")}), AssertionError);
    EXPECT_THROW(dumper.dump(TokenList{Token::start("p")}), AssertionError);
}

TEST(DumperClass, PrefixLines) {
    // Pieces are not lines: "b" and "c\n" belong to one line, so they are joined before the prefix
    // goes in and "c" gets no tab of its own.
    EXPECT_EQ(DumperClass::prefix_lines("\t", {"a\nb", "c\n"}), (std::vector<std::string>{"\ta\n", "\tbc\n"}));
}

class ObjectTypeWithHtml : public InsertedObjectType {
public:
    // Registered in lower case, while the page in the test below says "Rendered": the lookup
    // ignores case.
    ObjectTypeWithHtml() : InsertedObjectType({"rendered", "Rendered", "", false, {}}) {}
    std::shared_ptr<InsertedObjectWidget> create_widget(InsertedObjectModel&) override { return nullptr; }

protected:
    std::shared_ptr<InsertedObjectModel> do_model_from_data(Notebook*, Page*, ConfigDict&, std::string_view) override {
        return nullptr;
    }
    ObjectData do_data_from_model(InsertedObjectModel&) const override { return {}; }
    // The data arrives decoded and the result goes to the output as it is, so any escaping is up
    // to the object type.
    std::optional<Lines> format_html(DumperClass&, ConfigDict& attrib, std::string_view data) const override {
        return Lines{"<" + attrib["type"].to_string() + ">" + std::string(data)};
    }
};

TEST(DumperClass, ObjectsThroughTypesImagesAndFallback) {
    ObjectTypeWithHtml type;
    inserted_object_types().register_object(type);
    BracketDumper dumper;
    auto text = join(dumper.dump(tree_of(
                         "<quenzo-tree><object type=\"Rendered\">a&lt;b</object>"
                         "<object type=\"image+equation\" src=\"eq.png\">x</object>"
                         "<object type=\"unknown\">data</object></quenzo-tree>")),
                     "");
    // The registry is shared by the whole program and the type is local to this test, so it has to
    // be taken out again before the test ends.
    inserted_object_types().unregister_object(type);
    // The three objects take three routes. The registered type writes its own output, with the
    // type as the page spells it. "image+equation" goes to dump_img with "equation" as its type
    // and without its data "x". The unknown type ends in the fallback.
    EXPECT_EQ(text, "<Rendered>a<b[img:eq.png:equation][fallback:data]");
}

// A page is written a top-level block at a time, its output pieces joined
// as they pile up, so that a large page is not held many times over: every
// writer must give what it gives for the page's whole token list.
TEST(DumperClass, LargePagesAreWrittenAsTheirWholeTokenList) {
    std::string many_blocks, one_paragraph, one_list;
    for (int i = 0; i < 1200; ++i)
        many_blocks += format("== Part %d ==\nSome **strong** text, [[Page%d]] and @tag%d\n\n"
                              "* item\n\t* sub **item**\n\n", i, i, i % 7);
    // A thousand styled words and links with a single line end, so the whole page is one block
    // that cannot be divided at the top level.
    for (int i = 0; i < 1000; ++i) one_paragraph += format("word%d **b** //i// [[P%d]] ", i, i);
    one_paragraph += "\n";
    // Every fifth item is at the top level and the four after it are nested, so the list keeps
    // opening and closing sublists: items 0 and 5 are top, 1 to 4 are sub.
    for (int i = 0; i < 1500; ++i) one_list += format("%s item %d [[Q%d]]\n", i % 5 ? "\t*" : "*", i, i);
    const std::pair<const char*, std::string> pages[] = {
        {"many blocks", many_blocks},
        {"one long paragraph", one_paragraph},
        {"one long list", "Text before\n" + one_list + "text after\n"},
        {"lists, table, code",
         "Intro\n1. one\n2. two\n\ta. sub\n\n| a | b |\n|---|---|\n| c | d |\n\n'''\ncode\n'''\n[ ] task\n[*] done\n\nend\n"},
    };
    for (const auto& [name, text] : pages) {
        const ParseTree tree = get_parser("wiki")->parse(text);
        for (const char* format_name : {"wiki", "markdown", "plain", "rst", "html", "latex"}) {
            const DumperOptions options{std::make_shared<testing::StubLinker>(), {}};
            // The reference result comes from the whole token list at once. A new dumper is made
            // for each call, so nothing left from one way of writing can reach the next.
            const std::string whole = join(get_dumper(format_name, options)->dump(tree.iter_tokens()), "");
            EXPECT_EQ(get_dumper(format_name, options)->dump_text(tree), whole) << name << ", " << format_name;
            EXPECT_EQ(join(get_dumper(format_name, options)->dump(tree), ""), whole) << name << ", " << format_name;
        }
        // The wiki writer must give back the source exactly, so the pages above have to be spelled
        // the way that writer spells them; a page in another valid spelling would fail here.
        EXPECT_EQ(join(get_dumper("wiki")->dump(tree), ""), text) << name;
    }
}

TEST(DumperClass, RightToLeft) {
    EXPECT_EQ(DumperClass::isrtl("abc"), false);
    EXPECT_EQ(DumperClass::isrtl("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"), true);  // Hebrew
    // The answer has three states: text without letters has no direction, which is not the same as
    // left to right.
    EXPECT_EQ(DumperClass::isrtl("123 ..."), std::nullopt);
}

}  // namespace
}  // namespace quenzo
