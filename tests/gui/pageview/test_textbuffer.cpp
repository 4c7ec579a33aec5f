// The page buffer: its text tags, loading parse trees into it and dumping
// them back. Loading a page and dumping it must give the same page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "base/strings.h"
#include "formats/registry.h"
#include "buffer_setup.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/textbuffer_snapshot.h"
#include "newfs/local.h"
#include "notebook/notebook.h"
#include "support/tempdir.h"

namespace quenzo::gui {
namespace {

using quenzo::testing::TempDir;


// Fixture for the tests below. Most of them go one way: wiki text or a tree into a buffer, an edit
// or a read, then a dump compared as wiki text. The helpers are shared so that loading and dumping
// happen alike in these tests.
class TextBufferTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, not before each test, so whatever it sets up
    // is shared by them all.
    static void SetUpTestSuite() { init_buffer_tests(); }

    Glib::RefPtr<TextBuffer> load(const std::string& text) {
        return load_wiki(text);
    }
    // A buffer that is showing a template gives no tree. The marker text stands in for it, so that
    // a comparison fails with readable output instead of reading an empty result.
    static std::string round_trip(const Glib::RefPtr<TextBuffer>& buffer) {
        auto tree = buffer->get_parsetree();
        return tree ? wiki_text(*tree) : "<template>";
    }
    // The bullet text of every line that has one.
    static std::vector<std::string> bullets(const Glib::RefPtr<TextBuffer>& buffer) {
        // Lines without a bullet are skipped, so an index in the result is the position among the
        // bullets and not a line number.
        std::vector<std::string> found;
        for (int line = 0; line < buffer->get_line_count(); ++line)
            if (auto bullet = buffer->get_bullet(line)) found.push_back(*bullet);
        return found;
    }
};

// ---- text tags -------------------------------------------------------------------

TEST_F(TextBufferTest, NewBufferIsEmpty) {
    auto buffer = TextBuffer::create(nullptr, nullptr);
    EXPECT_FALSE(buffer->hascontent());
    EXPECT_EQ(buffer->get_char_count(), 0);
    auto tree = buffer->get_parsetree();
    ASSERT_TRUE(tree);
    EXPECT_FALSE(tree->hascontent());

    // The cast turns the temporary tree into something whose address can be taken. The tree dies
    // at the end of this statement, so create() has to finish reading it before it returns.
    auto loaded = TextBuffer::create(nullptr, nullptr, &static_cast<const ParseTree&>(wiki("Text\n")));
    EXPECT_TRUE(loaded->hascontent());
    // Loading a page is not an edit: the buffer has content and is still unmodified.
    EXPECT_FALSE(loaded->get_modified());

    // With the template flag set, text that is present counts as no content and gives no tree at
    // all. That differs from an empty buffer, which gives a tree without content.
    loaded->set_showing_template(true);
    EXPECT_FALSE(loaded->hascontent());
    EXPECT_FALSE(loaded->get_parsetree());
}

TEST_F(TextBufferTest, PriorityOrderOfTextTags) {
    // One link, one tag and one list item, so that each of these kinds is made once and takes one
    // slot in the order.
    auto buffer = load("[[a link]] @tag\n* item\n");
    std::vector<std::string> order;
    buffer->get_tag_table()->foreach([&](const Glib::RefPtr<Gtk::TextTag>& tag) {
        std::string kind(quenzo_tag_of(tag));
        std::string name = tag->property_name().get_value();
        // The tag table hands its tags out in no promised order, so the list grows to fit each
        // priority as it comes: priority 18 makes it 19 long. A priority that no tag holds would
        // show as an empty string and fail the comparison.
        order.resize(std::max<std::size_t>(order.size(), tag->get_priority() + 1));
        // Text tags made for content are listed by their kind, the fixed ones by their name.
        order[tag->get_priority()] = kind == "link" || kind == "tag" || kind == "li" || kind == "div"
                                         ? kind
                                         : name;
    });
    // Lowest priority first. In GTK the higher priority wins where two tags set the same property,
    // so a list item's tag gives way to everything else and the verbatim styles override links and
    // inline styles.
    std::vector<std::string> expected = {"li",          "find-match", "find-highlight", "style-h1",
                                         "style-h2",    "style-h3",   "style-h4",       "style-h5",
                                         "style-h6",    "style-emphasis", "style-strong", "style-mark",
                                         "style-strike", "style-sub", "style-sup",      "link",
                                         "tag",         "style-pre",  "style-code"};
    EXPECT_EQ(order, expected);
}

// Link and tag text tags made while a tree loads take their priorities
// all at once, by either of two ways; each must keep the order that one by
// one placement gives: links above the inline styles, tags above links,
// verbatim above both, and text tags of others where they were.
TEST_F(TextBufferTest, PriorityOrderHoldsForManyLinks) {
    // Gives the kinds from lowest to highest priority, with a run of neighbours of one kind folded
    // into one entry. The result has the same form for twenty links as for sixty.
    auto kinds_by_priority = [](const Glib::RefPtr<TextBuffer>& buffer) {
        std::vector<std::pair<int, std::string>> all;
        buffer->get_tag_table()->foreach([&](const Glib::RefPtr<Gtk::TextTag>& tag) {
            std::string kind(quenzo_tag_of(tag));
            // List items and plain indented blocks share the lowest place in the order, and their
            // order among themselves does not matter here.
            if (kind == "li" || kind == "div") kind = "indent";
            all.emplace_back(tag->get_priority(), kind == "link" || kind == "tag" || kind == "indent"
                                                      ? kind
                                                      : std::string(tag->property_name().get_value()));
        });
        std::sort(all.begin(), all.end());
        std::vector<std::string> kinds;
        // Folding joins neighbours only. A link that ended up between two styles would make "link"
        // appear twice, so a single misplaced tag still fails the test.
        for (const auto& [priority, kind] : all)
            if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
        return kinds;
    };
    auto links = [](int n, const char* prefix) {
        std::string text;
        for (int i = 0; i < n; ++i) text += format("* [[%s%i]]%s\n", prefix, i, i % 5 ? "" : " and @tag");
        return text;
    };
    auto buffer = load(links(20, "A"));
    buffer->create_tag("spell");  // made after the page loaded: stays on top
    const std::vector<std::string> expected = {
        "indent", "find-match", "find-highlight", "style-h1", "style-h2", "style-h3", "style-h4",
        "style-h5", "style-h6", "style-emphasis", "style-strong", "style-mark", "style-strike", "style-sub",
        "style-sup", "link", "tag", "style-pre", "style-code", "spell"};
    EXPECT_EQ(kinds_by_priority(buffer), expected);

    // Few new links among many older ones; then many new ones (each way of
    // placing them once more).
    for (const auto& [n, prefix] : std::vector<std::pair<int, const char*>>{{2, "B"}, {40, "C"}}) {
        SCOPED_TRACE(prefix);
        buffer->insert_parsetree(buffer->get_iter_at_line(3), wiki(links(n, prefix)));
        EXPECT_EQ(kinds_by_priority(buffer), expected);
    }
    // The first three A lines come first, then the C batch, then the B batch that it pushed down,
    // then the rest of A. The substr() drops the first three lines from the full A text.
    EXPECT_EQ(round_trip(buffer), wiki_text(wiki(links(3, "A") + links(40, "C") + links(2, "B") +
                                                 links(20, "A").substr(links(3, "A").size()))));
}

// A tree put into formatted text brings its own formatting and takes none
// from around it, wherever it goes in.
TEST_F(TextBufferTest, InsertedTreeTakesNoFormattingFromAround) {
    struct Case {
        int offset;
        const char* expected;
    };
    // Offsets count characters in the buffer, where markup takes no room: "bold Page text". Offset
    // 0 is before the bold, 2 splits it, 5 is right before the link and 14 is the end of the line,
    // before its newline. The split case has to give bold text on both sides with the plain
    // snippet between.
    const Case cases[] = {
        {0, "plain //it//**bold** [[Page]] text\n"},
        {2, "**bo**plain //it//**ld** [[Page]] text\n"},
        {5, "**bold** plain //it//[[Page]] text\n"},
        {14, "**bold** [[Page]] textplain //it//\n"},
    };
    ParseTree snippet;
    snippet.fromstring("<quenzo-tree>plain <emphasis>it</emphasis></quenzo-tree>");
    for (const Case& c : cases) {
        // A fresh buffer for each case, because an insert shifts the offsets that the next case
        // counts on.
        auto buffer = load("**bold** [[Page]] text\n");
        buffer->insert_parsetree(buffer->get_iter_at_offset(c.offset), snippet);
        EXPECT_EQ(round_trip(buffer), c.expected) << c.offset;
    }
}

TEST_F(TextBufferTest, IndentTextTags) {
    auto buffer = TextBuffer::create(nullptr, nullptr);
    // The indent tags are reached through this helper, which wants a plain reference; operator->()
    // gives the pointer held by the RefPtr.
    TextBufferInternals tags(*buffer.operator->());
    auto item = tags.get_indent_tag(2, "*");
    EXPECT_EQ(item, tags.get_indent_tag(2, "*"));  // shared by every item alike
    EXPECT_EQ(item->property_left_margin().get_value(), 72);
    // A negative indent makes a hanging first line: the bullet stands out to the left and wrapped
    // lines line up with the text behind it.
    EXPECT_EQ(item->property_indent().get_value(), -12);
    EXPECT_EQ(item->quenzo_tag, "li");
    EXPECT_EQ(attrib_text(*item->quenzo_attrib, "style"), "bullet-list");
    // The name holds direction, level and kind of list, not the number itself: "3." gives
    // "numbered-list". RightToLeftIndent reads the direction back out of this name.
    EXPECT_EQ(tags.get_indent_tag(1, "3.")->property_name().get_value(), "indent-LTR-1-numbered-list");
    // Without a bullet the same call gives a plain indented block, kind "div" instead of "li".
    EXPECT_EQ(tags.get_indent_tag(1)->quenzo_tag, "div");
    // For right-to-left text the indent is set on the right margin instead of the left.
    EXPECT_EQ(tags.get_indent_tag(1, std::nullopt, "RTL")->property_right_margin().get_value(), 42);
    // A bullet that is neither known nor numbered is refused with an exception, so it cannot turn
    // into a tag of unknown style.
    EXPECT_THROW(tags.get_indent_tag(1, "-"), TextBufferBug);
}

TEST_F(TextBufferTest, NumberedBullets) {
    // A numbered bullet is a number, a single letter or "#", followed by exactly one dot. The last
    // entry is one accented letter of two bytes, which shows that letters are counted and not
    // bytes.
    for (const char* yes : {"1.", "a.", "Z.", "#.", "12.", "\xC3\xA9."}) EXPECT_TRUE(is_numbered_bullet(yes)) << yes;
    for (const char* no : {"1", "ab.", "1..", "a)", "."}) EXPECT_FALSE(is_numbered_bullet(no)) << no;
    EXPECT_EQ(increase_list_bullet("9."), "10.");
    // The letters run on from lower to upper case, so "z." is followed by "A.". OrderedListStart
    // relies on the same step.
    EXPECT_EQ(increase_list_bullet("z."), "A.");
    // Being a numbered bullet does not mean having a successor: the accented letter passes the
    // check above, yet there is no next bullet for it, and the caller gets an empty optional.
    EXPECT_EQ(increase_list_bullet("\xC3\xA9."), std::nullopt);
    EXPECT_EQ(AUTOFORMAT_BULLETS().at("(x)"), "xchecked-box");
    EXPECT_FALSE(AUTOFORMAT_BULLETS().contains("[y]"));
}

TEST_F(TextBufferTest, LineNumbers) {
    auto buffer = load("one\ntwo\n");
    EXPECT_THROW(buffer->get_iter_at_line(-1), LineNumberError);
    EXPECT_THROW(buffer->get_iter_at_line(buffer->get_line_count()), LineNumberError);
    EXPECT_NO_THROW(buffer->get_iter_at_line(buffer->get_line_count() - 1));
    EXPECT_TRUE(buffer->get_line_is_empty(2));
    EXPECT_FALSE(buffer->get_line_is_empty(1));
}

TEST_F(TextBufferTest, RightToLeftIndent) {
    auto buffer = load("\t\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n\t123\n\n\t456\n");
    auto dir_of = [&](int line) {
        // The name looks like "indent-LTR-1-...". The first seven characters are "indent-", so the
        // three after them are the direction. A line without an indent tag gives an empty string.
        for (auto& tag : tags_at(buffer->get_iter_at_line(line)))
            if (is_indent_tag(quenzo_tag_of(tag))) return std::string(tag->property_name().get_value()).substr(7, 3);
        return std::string();
    };
    EXPECT_EQ(dir_of(0), "RTL");
    EXPECT_EQ(dir_of(1), "RTL");  // no strong character: as the line above
    EXPECT_EQ(dir_of(3), "LTR");  // below an empty line
    EXPECT_EQ(buffer->get_indent(0), 1);
}

// ---- loading and dumping -----------------------------------------------------------------

TEST_F(TextBufferTest, RoundTripKeepsWikiText) {
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"paragraphs", "One line\nand another\n\nA second paragraph\n"},
        {"headings", "====== Title ======\n\n===== Sub =====\ntext\n\n==== Third ====\n"},
        {"nested_lists_with_checkboxes",
         "* one\n\t* one and a half\n\t\t[ ] deep box\n* two\n[*] done\n[x] dropped\n[>] moved\n[<] back\n"},
        {"numbered_lists", "1. first\n2. second\n\ta. sub\n\tb. sub two\n3. third\n"},
        {"numbered_from_three", "3. c\n4. d\n"},
        {"indented_blocks", "\tIndented once\n\t\tIndented twice\nplain\n"},
        {"verbatim_block", "'''\nVerbatim **not bold**\n\tand indented\n'''\nafter\n"},
        {"indented_verbatim", "\t'''\n\tcode in a list\n\t'''\n"},
        {"inline_verbatim", "Some ''code'' here\n"},
        {"links", "[[Page]] and [[Page|label]] and [[http://example.org|site]] and https://example.org\n"},
        {"link_with_formatting", "[[Page|a **bold** label]] after\n"},
        {"tags", "@todo and @demo here\n"},
        {"anchors", "An anchor {{id: here}} in text\n"},
        {"images", "An image {{./pic.png?width=48}} and {{./other.png?height=20&id=x|alt text}}\n"},
        {"missing_image", "{{./missing.png?width=100}}\n"},
        {"table", "|Name|Count<|\n|:---|----:|\n|apples|3|\n|pears|5|\n\nafter\n"},
        {"unknown_object", "{{{unknowntype: key=\"value\"\nsome data\n}}}\nafter\n"},
        {"unknown_image_object", "An {{{image+thing: src=\"a.png\"\n}}} inline\n"},
        {"horizontal_line", "before\n--------------------\nafter\n"},
        {"styles", "**strong**, //emphasis//, __marked__, ~~struck~~, H_{2}O and x^{2}.\n"},
        {"overlapping_styles", "**bold //both** italic//\n"},
        {"style_over_line_end", "**bold\nstill bold**\n"},
        {"heading_then_list", "===== Tasks =====\n[ ] one\n[*] two\n"},
        {"list_items_with_links", "* [[+Big plan]] @todo\n* [[+Archive]]\n"},
        {"url_with_space", "[[http://x.org/a%20b|x]]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseTree tree = wiki(c.text);
        // The buffer is measured against the dump of the tree it was loaded from, not against the
        // text in the table. A rewrite that the wiki parser or writer makes by itself therefore
        // does not count against the buffer.
        std::string expected = wiki_text(tree);
        auto buffer = TextBuffer::create(nullptr, nullptr, &tree);
        EXPECT_EQ(round_trip(buffer), expected);
    }
}

TEST_F(TextBufferTest, OrderedListStart) {
    struct Case {
        const char* start;
        std::vector<std::string> bullets;
    };
    // The start attribute can be a number or a letter, and the bullets after it are counted up
    // from there. The last case passes the end of the lower case letters: y, z, A.
    const Case cases[] = {{"3", {"3.", "4.", "5."}}, {"c", {"c.", "d.", "e."}}, {"y", {"y.", "z.", "A."}}};
    for (const Case& c : cases) {
        ParseTree tree;
        tree.fromstring(format("<quenzo-tree><ol start=\"%s\"><li>a</li><li>b</li><li>c</li></ol></quenzo-tree>",
                               c.start));
        auto buffer = TextBuffer::create(nullptr, nullptr, &tree);
        EXPECT_EQ(bullets(buffer), c.bullets) << c.start;
    }
}

TEST_F(TextBufferTest, FailedInsertLeavesBufferAsItWas) {
    auto buffer = load("Existing text\n");
    buffer->set_modified(false);
    ParseTree tree;
    // The unknown element comes last, after plain and bold text that could be inserted. The insert
    // fails halfway, and the part already put in has to be taken out again.
    tree.fromstring("<quenzo-tree><p>new <strong>bold</strong><blink>x</blink></p></quenzo-tree>");
    EXPECT_THROW(buffer->insert_parsetree(buffer->end(), tree), ParseTreeInsertError);
    EXPECT_EQ(buffer->get_text(), "Existing text\n");
    EXPECT_FALSE(buffer->get_modified());
    // The flag must be cleared on the way out of the exception as well, or the buffer would go on
    // acting as if a tree were still loading.
    EXPECT_FALSE(buffer->insert_tree_in_progress());

    // The same failure on a modified buffer. The flag has to return to its earlier value: just
    // clearing it after a failure would pass the first half and lose the user's unsaved state
    // here.
    buffer->set_modified(true);
    EXPECT_THROW(buffer->insert_parsetree(buffer->begin(), tree), ParseTreeInsertError);
    EXPECT_EQ(buffer->get_text(), "Existing text\n");
    EXPECT_TRUE(buffer->get_modified());
}

// The copy that an autosave dumps on a worker thread must give what the
// buffer's own dump gives, for every kind of content and for buffers
// edited by hand (overlapping styles, a literal object character, a lone
// "@" tag, verbatim in the middle of a line, a link shown as its target).
TEST_F(TextBufferTest, CopyTakenForABackgroundDumpGivesTheBuffersTree) {
    auto copy_tree = [](const Glib::RefPtr<TextBuffer>& buffer) {
        auto snapshot = TextBufferSnapshot::take(*buffer.operator->());
        // Filled by the worker and read here only after join(), so the two threads do not touch it
        // at the same time.
        std::optional<ParseTree> tree;
        // As the autosave's worker does it: off the main thread.
        std::thread([&] { tree = snapshot->parsetree(); }).join();
        return tree ? tree->tostring() : "<template>";
    };
    auto own_tree = [](const Glib::RefPtr<TextBuffer>& buffer) {
        auto tree = buffer->get_parsetree();
        return tree ? tree->tostring() : "<template>";
    };
    // The pages mix the kinds of content within one buffer, where one can affect the next. The
    // last page is empty and has to agree as well.
    const char* const pages[] = {
        "====== Title ======\nIntro with **bold //both** italic// and ~~struck~~ H_{2}O x^{2} __marked__.\n\n"
        "===== Tasks =====\n[ ] one [[Page|label]] @todo\n\t[*] done https://example.org\n\t\t[x] dropped\n"
        "* bullet {{./pic.png?width=48}} image\n1. first\n2. second\n\ta. sub\n\n"
        "\tIndented once\n\t\tIndented twice {{id: here}}\n\t'''\n\tcode in a list\n\t'''\n"
        "'''\nVerbatim **not bold**\n'''\nSome ''code'' here and [[http://x.org/a%20b|x]]\n"
        "|Name|Count<|\n|:---|----:|\n|apples|3|\n\n"
        "{{{unknowntype: key=\"value\"\nsome data\n}}}\n--------------------\n"
        "An {{{image+thing: src=\"a.png\"\n}}} inline and **bold\nover a line end**\n",
        "* [[+Big plan]] @todo\n* [[+Archive]]\n",
        "3. c\n4. d\n",
        "",
    };
    for (const char* text : pages) {
        SCOPED_TRACE(text);
        auto buffer = load(text);
        EXPECT_EQ(copy_tree(buffer), own_tree(buffer));
    }

    auto edited = TextBuffer::create(nullptr, nullptr);
    edited->set_text("abc a\uFFFCb code x\n");
    auto at = [&](int offset) { return edited->get_iter_at_offset(offset); };
    // "ab" becomes strong and "bc" emphasis, overlapping on "b". The verbatim stretch from 9 to 13
    // covers "ode ", so it begins in the middle of a word.
    edited->apply_tag(edited->get_style_tag("strong"), at(0), at(2));
    edited->apply_tag(edited->get_style_tag("emphasis"), at(1), at(3));
    edited->apply_tag(edited->get_style_tag("pre"), at(9), at(13));
    // The inserts that follow go in at the cursor, so it has to be at the end or they would split
    // the text prepared above.
    edited->place_cursor(edited->end());
    edited->insert_tag_at_cursor("@");
    edited->insert_at_cursor(" and ");
    edited->insert_tag_at_cursor("@foo");
    edited->insert_at_cursor(" ");
    edited->insert_link_at_cursor("https://example.org/x", std::nullopt);
    edited->insert_at_cursor("\n");
    EXPECT_EQ(copy_tree(edited), own_tree(edited));

    // A template gives no tree; carriage returns, which the toolkit may
    // count as line ends, leave the dump to the buffer.
    edited->set_showing_template(true);
    EXPECT_EQ(copy_tree(edited), "<template>");
    auto returns = TextBuffer::create(nullptr, nullptr);
    returns->set_text("a\rb\n");
    EXPECT_EQ(TextBufferSnapshot::take(*returns.operator->()), nullptr);
}

// The copy taken in steps: an edit between two steps starts it over, so
// that the copy is the buffer as it is when the copy is whole, and a copy
// that is not whole, or was edited since, is not handed out.
TEST_F(TextBufferTest, CopyInStepsStartsOverAfterAnEdit) {
    // The page has to be long enough that one step(0) cannot copy it whole. With a short page the
    // first step could finish, and there would be no gap to edit in.
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "* item " + std::to_string(i) + " with **bold** and [[Link" + std::to_string(i) + "]]\n";
    auto buffer = load(text);
    auto copy_of = [](const std::shared_ptr<const TextBufferSnapshot>& snapshot) {
        return snapshot ? snapshot->parsetree()->tostring() : "<none>";
    };

    SnapshotTaker taker(*buffer.operator->());
    EXPECT_FALSE(taker.step(0));  // a piece of the lines, not all
    EXPECT_EQ(taker.finish(), nullptr);

    EXPECT_FALSE(taker.step(0));
    // One edit far down and one near the top, so that both ends of the page change between steps.
    // The second edit changes only a text tag and no characters, which has to end up in the copy
    // too.
    buffer->insert(buffer->get_iter_at_line(280), "inserted between steps\n");
    buffer->apply_tag(buffer->get_style_tag("emphasis"), buffer->get_iter_at_line(2),
                      buffer->get_iter_at_line(3));
    // This ends because nothing edits the buffer inside the loop; a copy that was started over can
    // then run to its end.
    while (!taker.step(0)) {
    }
    EXPECT_EQ(copy_of(taker.finish()), buffer->get_parsetree()->tostring());

    // step(-1) takes the whole copy in one call, unlike the pieces of step(0). The edit after it
    // makes that complete copy out of date, so finish() gives nothing.
    EXPECT_TRUE(taker.step(-1));
    buffer->insert(buffer->end(), "typed after the copy\n");
    EXPECT_EQ(taker.finish(), nullptr);
}

TEST_F(TextBufferTest, OverlappingStylesDump) {
    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_text("abc\n");
    auto at = [&](int offset) { return buffer->get_iter_at_offset(offset); };
    // Strong covers "ab" and emphasis "bc". XML elements cannot overlap, so the dump closes the
    // emphasis together with the strong after "b" and opens a second one for "c".
    buffer->apply_tag(buffer->get_style_tag("strong"), at(0), at(2));
    buffer->apply_tag(buffer->get_style_tag("emphasis"), at(1), at(3));
    auto tree = buffer->get_parsetree();
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->tostring(),
              "<?xml version='1.0' encoding='utf-8'?>\n<quenzo-tree><p><strong>a<emphasis>b</emphasis></strong>"
              "<emphasis>c</emphasis>\n</p></quenzo-tree>");
}

TEST_F(TextBufferTest, MissingImagesKeepTheirOwnAttributes) {
    // Has to exist before the page loads, since the message about the missing file is logged while
    // loading.
    LogCapture log;
    auto buffer = load("{{./one.png?width=10}} {{./two.png}}\n");
    auto first = buffer->get_image_data(buffer->get_iter_at_offset(0));
    // An image takes one character in the buffer: the first is at offset 0, the space at 1 and the
    // second image at 2.
    auto second = buffer->get_image_data(buffer->get_iter_at_offset(2));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(attrib_text(*first, "src"), "./one.png");
    EXPECT_EQ(attrib_text(*first, "width"), "10");
    EXPECT_EQ(attrib_text(*second, "src"), "./two.png");
    // This compares the objects, not their pixels: the two missing images must not share one
    // pixbuf.
    EXPECT_NE(buffer->get_iter_at_offset(0).get_pixbuf(), buffer->get_iter_at_offset(2).get_pixbuf());
    EXPECT_TRUE(log.contains("No such image"));
}

TEST_F(TextBufferTest, ImageFromFile) {
    TempDir dir;
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 40, 20);
    // A new pixbuf starts with undefined pixels, so it is filled before it is saved.
    pixbuf->fill(0x336699ff);
    std::string path = (dir.path() / "pic.png").string();
    pixbuf->save(path, "png");
    auto buffer = TextBuffer::create(nullptr, nullptr);
    // Only the width is given, and the height follows from the proportions of the file: 40 by 20
    // shown 20 wide is 10 high.
    buffer->insert_image_at_cursor(nullptr, path, Attributes{{"width", "20"}});
    auto shown = buffer->begin().get_pixbuf();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->get_width(), 20);
    EXPECT_EQ(shown->get_height(), 10);
}

TEST_F(TextBufferTest, LinkShownAsItsOwnTarget) {
    struct Case {
        const char* xml;
        Value href;
    };
    // A link whose text equals its target keeps no href of its own, so the target goes along with
    // the text. The comparison minds case, so "home" for "Home" keeps its href. An empty href
    // counts as none.
    const Case cases[] = {
        {"<link href=\"Home\">Home</link>", Value()},
        {"<link href=\"Home\">home</link>", Value("Home")},
        {"<link href=\"\">text</link>", Value()},
    };
    for (const Case& c : cases) {
        ParseTree tree;
        tree.fromstring(std::string("<quenzo-tree><p>") + c.xml + "</p></quenzo-tree>");
        auto buffer = TextBuffer::create(nullptr, nullptr, &tree);
        auto tag = buffer->get_link_tag(buffer->begin());
        ASSERT_TRUE(tag) << c.xml;
        EXPECT_EQ(tag_attrib(tag, "href"), c.href) << c.xml;
    }
    auto buffer = load("[[Home]]\n");
    // The tag itself has no href here, but get_link_data() fills it in from the text of the link.
    // Readers should use that call and not the tag's own attribute.
    EXPECT_EQ(attrib_text(*buffer->get_link_data(buffer->begin()), "href"), "Home");

    auto file_link = TextBuffer::create(nullptr, nullptr);
    file_link->insert_link_at_cursor("report", FilePath("/tmp/report.pdf"));
    // A file path given as the target is stored as a file URI, while the shown text stays
    // "report".
    EXPECT_EQ(attrib_text(*file_link->get_link_data(file_link->begin()), "href"), "file:///tmp/report.pdf");
}

TEST_F(TextBufferTest, LinkEndsWithItsElement) {
    auto buffer = load("**bold [[Page|link //italic//]] after**\n");
    // The length of the text up to there serves as the offset, 18, just behind the first letter of
    // "after". Bytes and characters agree because it is all ASCII.
    auto after = buffer->get_iter_at_offset(std::string("bold link italic a").size());
    EXPECT_FALSE(buffer->get_link_tag(after));
    // The bold around the link goes on after it: closing the link must not close the formatting
    // that was open before.
    EXPECT_TRUE(buffer->get_tag(after, "strong"));
    // Offset 12 is inside "italic", so the link also covers formatted text within it.
    EXPECT_TRUE(buffer->get_link_tag(buffer->get_iter_at_offset(12)));
}

TEST_F(TextBufferTest, PasteBehindBullet) {
    auto buffer = load("* item\n");
    ParseTree snippet;
    snippet.fromstring("<quenzo-tree>new </quenzo-tree>");
    // The insert is asked for at offset 0, before the bullet. With the last argument true it goes
    // behind the bullet and its space, so that the line stays a list item.
    buffer->insert_parsetree(buffer->begin(), snippet, true);
    EXPECT_EQ(buffer->get_text(), "\u2022 new item\n");
}

TEST_F(TextBufferTest, TagsAndAnchorsReaders) {
    auto buffer = load("@foo {{id: here}}\n");
    EXPECT_EQ(attrib_text(*buffer->get_tag_data(buffer->begin()), "name"), "foo");
    // The text "@foo " fills offsets 0 to 4, and the anchor is the single character at 5.
    auto anchor = buffer->get_anchor_data(buffer->get_iter_at_offset(5));
    ASSERT_TRUE(anchor);
    EXPECT_EQ(attrib_text(*anchor, "name"), "here");
}

TEST_F(TextBufferTest, LiteralObjectCharacterIsLeftOut) {
    auto buffer = TextBuffer::create(nullptr, nullptr);
    // GTK uses this character to mark the place of an embedded image or widget. Here it is plain
    // text with no object behind it, so the dump has nothing to write for it.
    buffer->set_text("a\uFFFCb\n");
    EXPECT_EQ(round_trip(buffer), "ab\n");
}

TEST_F(TextBufferTest, DumpRules) {
    // Dumps a stretch of the buffer; a negative end means up to the end of the text.
    auto dump = [](const Glib::RefPtr<TextBuffer>& buffer, int start = 0, int end = -1) {
        auto to = end < 0 ? buffer->end() : buffer->get_iter_at_offset(end);
        return wiki_text(*buffer->get_parsetree(buffer->get_iter_at_offset(start), to));
    };
    LogCapture log;
    // An image never sits inside inline formatting.
    EXPECT_EQ(dump(load("**a {{./x.png}} b**\n")), "**a** {{./x.png}} **b**\n");
    // A selection from inside a list item's text takes no bullet along.
    EXPECT_EQ(dump(load("* item one\n* item two\n"), 4), "em one\n* item two\n");

    auto buffer = TextBuffer::create(nullptr, nullptr);
    buffer->set_text("a code b\n");
    buffer->apply_tag(buffer->get_style_tag("pre"), buffer->get_iter_at_offset(2), buffer->get_iter_at_offset(6));
    EXPECT_EQ(dump(buffer), "a ''code'' b\n");  // verbatim inside a line

    auto tags = TextBuffer::create(nullptr, nullptr);
    // A tag with no name behind its "@" is still dumped as the plain character and not lost.
    tags->insert_tag_at_cursor("@");
    tags->insert_at_cursor(" and ");
    tags->insert_tag_at_cursor("@foo");
    tags->insert_at_cursor("\n");
    EXPECT_EQ(dump(tags), "@ and @foo\n");
    // In "@ and @foo" offset 7 is the "f", inside the second tag. The name is given without its
    // "@".
    EXPECT_EQ(attrib_text(*tags->get_tag_data(tags->get_iter_at_offset(7)), "name"), "foo");
}

TEST_F(TextBufferTest, PastedParagraphTakesTheIndentThere) {
    auto buffer = load("\t\tindented\n");
    buffer->place_cursor(buffer->begin());
    ParseTree paragraph;
    // The paragraphs have indents of 0 and 1 of their own. Pasted at a line with indent 2 they are
    // added to it, giving 2 and 3, and the line that was there moves down with its 2 unchanged.
    paragraph.fromstring("<quenzo-tree><p>new\n</p><p indent=\"1\">deeper\n</p></quenzo-tree>");
    buffer->insert_parsetree_at_cursor(paragraph, true);
    EXPECT_EQ(buffer->get_indent(0), 2);
    EXPECT_EQ(buffer->get_indent(1), 3);
    EXPECT_EQ(buffer->get_indent(2), 2);
}

// ---- typing ------------------------------------------------------------------------------

TEST_F(TextBufferTest, TypingRules) {
    // The cursor is placed first because that also sets the formatting for the text to come. The
    // result is the dump of the whole buffer, not just of the typed part.
    auto typed = [](const Glib::RefPtr<TextBuffer>& buffer, int offset, const std::string& text) {
        buffer->place_cursor(buffer->get_iter_at_offset(offset));
        buffer->insert_at_cursor(text);
        return wiki_text(*buffer->get_parsetree());
    };
    // At the very start of a list item the text goes behind the bullet.
    EXPECT_EQ(typed(load("* item\n"), 0, "new "), "* new item\n");
    // Inside a tag a word end is dropped; at its end it is plain text.
    EXPECT_EQ(typed(load("@foo bar\n"), 2, " "), "@foo bar\n");
    auto tag = load("@foo\n");
    EXPECT_EQ(typed(tag, 4, " "), "@foo \n");
    // Offset 4 is now the typed space, which must be outside the tag.
    EXPECT_FALSE(tag->get_tag_tag(tag->get_iter_at_offset(4)));
    // A space after a link is not linked; a letter extends the link.
    auto link = load("[[Page|label]]\n");
    typed(link, 5, " ");
    EXPECT_FALSE(link->get_link_tag(link->get_iter_at_offset(5)));
    auto letter = load("[[Page|label]]\n");
    EXPECT_EQ(typed(letter, 5, "s"), "[[Page|labels]]\n");
    // Enter at the end of a heading gives a plain line.
    auto heading = load("====== Title ======\n");
    typed(heading, 5, "\n");
    // The same buffer goes on: after the newline at offset 5, offset 6 is the start of the new
    // line, where typed text must not continue the heading.
    EXPECT_EQ(typed(heading, 6, "plain"), "====== Title ======\nplain\n");
    // Bold stretches go on at their end, not at their start.
    auto bold = load("**bold** text\n");
    EXPECT_EQ(typed(bold, 4, "er"), "**bolder** text\n");
    // This works on the buffer as the line above left it, so the stretch is already "bolder" when
    // text goes in before it.
    EXPECT_EQ(typed(bold, 0, "a "), "a **bolder** text\n");
}

TEST_F(TextBufferTest, EditModeAtLineStart) {
    auto buffer = load("===== Head =====\n* item\n");
    buffer->place_cursor(buffer->get_iter_at_line(1));
    auto names = [&] {
        std::vector<std::string> kinds;
        for (auto& tag : buffer->get_editmode()) kinds.emplace_back(quenzo_tag_of(tag));
        return kinds;
    };
    // The start of the list line directly follows the heading's newline. The formatting comes from
    // the line that the cursor is on, not from the text before it.
    EXPECT_EQ(names(), std::vector<std::string>{"li"});
    // Optional, so that no signal at all can be told from a signal with an empty list.
    std::optional<std::vector<std::string>> announced;
    // Connected after the first cursor move, so what it records comes from the move below.
    buffer->signal_textstyle_changed().connect([&](auto styles) { announced = styles; });
    buffer->place_cursor(buffer->get_iter_at_offset(2));
    EXPECT_EQ(names(), std::vector<std::string>{"h"});
    // The text tag's kind is just "h" for a heading, while the signal names the style with its
    // level, "h2".
    EXPECT_EQ(announced, std::vector<std::string>{"h2"});
}

// ---- pages ---------------------------------------------------------------------------------

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps line ends as they are on disk, so the comparison is byte for byte. A file
    // that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every demo page goes through the buffer and back to its file unchanged.
// The demo files are kept in the form the wiki format writes (padded table
// columns, lines of twenty hyphens), so any change is the buffer's doing;
// storing without a buffer must agree as well.
TEST_F(TextBufferTest, DemoNotebookPagesStoreUnchanged) {
    // Two separate copies of the notebook, so that storing through the buffer and storing without
    // one cannot overwrite each other's files.
    TempDir dir;
    for (const char* copy : {"buffer", "plain"})
        std::filesystem::copy(quenzo::testing::demo_notebook_dir(), dir.path() / copy, std::filesystem::copy_options::recursive);
    auto notebook = Notebook::new_from_dir(FilePath((dir.path() / "buffer").string()));
    auto plain_notebook = Notebook::new_from_dir(FilePath((dir.path() / "plain").string()));
    int pages = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path() / "buffer")) {
        if (entry.path().extension() != ".txt") continue;
        auto rel = std::filesystem::relative(entry.path(), dir.path() / "buffer");
        // Turns a file path into a page name: "Some/Sub_page.txt" becomes "Some:Sub page". Note
        // that replace_extension() changes rel itself, so it no longer names the file afterwards.
        std::string name = replace_all(replace_all(rel.replace_extension().string(), "/", ":"), "_", " ");
        SCOPED_TRACE(name);
        // Read before the page is loaded or stored, since the store writes to this same file.
        std::string before = read_file(entry.path());

        PagePtr page = notebook->get_page(Path(name));
        auto buffer = TextBuffer::of(page->get_textbuffer(TextBuffer::constructor(*notebook, *page)));
        ASSERT_TRUE(buffer);
        EXPECT_TRUE(buffer->hascontent());
        auto copy = TextBufferSnapshot::take(*buffer.operator->())->parsetree();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->tostring(), buffer->get_parsetree()->tostring());
        // Loading leaves the buffer unmodified. The flag is set by hand to stand for an edit,
        // while the content stays the same.
        buffer->set_modified(true);
        notebook->store_page(*page);
        std::string stored = read_file(entry.path());

        PagePtr plain = plain_notebook->get_page(Path(name));
        // Puts the page's own tree back in, so this store goes through the parser and the writer
        // without a text buffer.
        plain->set_parsetree(plain->get_parsetree());
        plain_notebook->store_page(*plain);
        // The relative path is worked out again because rel has lost its extension by now.
        std::string plain_stored = read_file(dir.path() / "plain" / std::filesystem::relative(entry.path(), dir.path() / "buffer"));

        EXPECT_EQ(stored, before);
        EXPECT_EQ(plain_stored, before);
        ++pages;
    }
    // Without this count the test would pass if the loop found no pages at all. It has to change
    // when demo pages are added or removed.
    EXPECT_EQ(pages, 9);
}

TEST_F(TextBufferTest, PageTreeKeepsEncodedUrls) {
    TempDir dir;
    dir.write("nb/notebook.quenzo", "[Notebook]\nname=nb\n");
    dir.write("nb/A.txt", "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n[[http://x.org/a%20b]]\n");
    auto notebook = Notebook::new_from_dir(FilePath((dir.path() / "nb").string()));
    PagePtr page = notebook->get_page(Path("A"));
    auto buffer = TextBuffer::of(page->get_textbuffer(TextBuffer::constructor(*notebook, *page)));
    // The reader sees the decoded address, with a space.
    EXPECT_EQ(buffer->get_text(), "http://x.org/a b\n");
    // The decoding is for display only: both the page's tree and the tree dumped from the buffer
    // must keep the encoded form, or storing the page would change the link.
    EXPECT_NE(page->get_parsetree()->tostring().find("a%20b"), std::string::npos);
    EXPECT_NE(wiki_text(*buffer->get_parsetree()).find("a%20b"), std::string::npos);
}

}  // namespace
}  // namespace quenzo::gui
