// Auto-formatting while typing, driven the way the text view drives it: the
// word or line is typed into a buffer, then the rule entry point is called
// with what the view's end-of-word and end-of-line signals carry.

#include <gtest/gtest.h>

#include "base/strings.h"
#include "buffer_setup.h"
#include "formats/registry.h"
#include "gui/pageview/autoformat.h"
#include "gui/pageview/textbuffer.h"
#include "gui/pageview/texttags.h"
#include "gui/pageview/undostack.h"

namespace quenzo::gui {
namespace {

// The reference comes from the pointer that operator-> gives and holds no count of its own, so the
// RefPtr must stay alive as long as the reference is used.
TextBuffer& deref(const Glib::RefPtr<TextBuffer>& buffer) { return *buffer.operator->(); }

// Most tests call type_word or type_line on a buffer from load and compare its wiki dump. Where a
// test needs another range or other undo steps than these helpers make, it calls the formatter
// directly.
class AutoFormatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { init_buffer_tests(); }

    // A buffer holding `text` (wiki markup) with the cursor at its end, or
    // before its last line break.
    static Glib::RefPtr<TextBuffer> load(const std::string& text) {
        auto buffer = TextBuffer::create(nullptr, nullptr);
        if (!text.empty()) buffer->set_parsetree(wiki(text), false);
        // end() lies behind a last line break, on a line of its own. Stepping back one character
        // puts the cursor behind the last text, so typing after "* a\n" goes on behind "a".
        auto end = buffer->end();
        if (text.ends_with('\n')) end.backward_char();
        buffer->place_cursor(end);
        // Must follow place_cursor, since the edit mode is taken from the text at the cursor. The
        // test that moves into code and a heading calls it again.
        buffer->update_editmode();
        return buffer;
    }
    static std::string dump(const Glib::RefPtr<TextBuffer>& buffer) {
        return join(get_dumper("wiki")->dump(*buffer->get_parsetree()), "");
    }
    // Types the word and the character that ends it, then runs the word
    // rules; their answer is whether something was formatted.
    bool type_word(const Glib::RefPtr<TextBuffer>& buffer, const std::string& word, gunichar ch = ' ') {
        // The action stays open until the rule has returned, so typing and formatting fall into
        // one user action.
        TextBuffer::UserAction action(deref(buffer));
        // Positions are kept as offsets because an insert invalidates the iterators taken before
        // it.
        const int start = buffer->get_insert_iter().get_offset();
        buffer->insert_interactive_at_cursor(word);
        const int end = buffer->get_insert_iter().get_offset();
        buffer->insert_interactive_at_cursor(Glib::ustring(1, ch));
        // The range ends before the typed end character: for "3." in an empty buffer it runs from
        // 0 to 2, the space sits at 2, and ch tells the rule which character it was.
        return formatter.end_of_word(deref(buffer), buffer->get_iter_at_offset(start),
                                     buffer->get_iter_at_offset(end), word, ch);
    }
    // Types the line's text and Enter, then runs the line rules.
    void type_line(const Glib::RefPtr<TextBuffer>& buffer, const std::string& text) {
        TextBuffer::UserAction action(deref(buffer));
        buffer->insert_interactive_at_cursor(text);
        // Taken before Enter goes in, so the iterator made from it points at the typed line break
        // and not at the start of the next line.
        const int end = buffer->get_insert_iter().get_offset();
        buffer->insert_interactive_at_cursor("\n");
        formatter.end_of_line(deref(buffer), buffer->get_iter_at_offset(end));
    }

    // GoogleTest builds a new fixture for each test, so preferences set in one test do not reach
    // another.
    TextViewAutoFormatter formatter;
};

// A row with handled false still compares the dump, since a refused word must stay as text.
struct WordCase {
    std::string before;  // wiki text already there
    std::string word;
    gunichar ch;
    bool handled;
    std::string expected;  // wiki dump afterwards
};

TEST_F(AutoFormatTest, WordRulesInTheirOrder) {
    // A bullet does not keep the character that ended it: "(>)" with a tab dumps as "[>] ". A tag
    // does, so "@foo" with a semicolon dumps as "@foo;".
    const std::vector<WordCase> cases = {
        {"", "*", ' ', true, "* "},
        {"", "[]", ' ', true, "[ ] "},
        {"", "[x]", ' ', true, "[x] "},
        {"", "(>)", '\t', true, "[>] "},
        {"", "3.", ' ', true, "3. "},
        {"* one\n", "[*]", ' ', true, "[*] one\n"},  // replaced below
        {"", "@foo", ';', true, "@foo;"},
        {"", "##intro", ' ', true, "{{id: intro}} "},
        {"", "Foo:Bar", ' ', true, "[[Foo:Bar]] "},
        {"", ":Foo", ' ', true, "[[:Foo]] "},
        {"", "+Sub", ' ', true, "[[+Sub]] "},
        {"", "Page#sec", ' ', true, "[[Page#sec]] "},
        {"", "#sec", ' ', true, "[[#sec]] "},
        {"", "12:30", ' ', false, "12:30 "},
        {"", "a:b", ' ', false, "a:b "},
        {"", "wp?Foo", ' ', true, "[[wp?Foo]] "},
        {"", "~/notes.txt", ' ', true, "[[~/notes.txt]] "},
        {"", "../up", ' ', true, "[[../up]] "},
        {"", "CamelCase", ' ', true, "[[CamelCase]] "},
        {"", "CAMEL", ' ', false, "CAMEL "},
        {"", "Camel", ' ', false, "Camel "},
        {"", "camelCase", ' ', false, "camelCase "},
        {"", "(http://x.org)", ' ', true, "(http://x.org) "},
        {"", "http://x.org", ')', false, "http://x.org)"},
        // auto_reformat is off: the text stays text, and is saved so.
        {"", "**bold**", ' ', false, "*\u2060*bold*\u2060* "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + "|" + c.word);
        auto buffer = load(c.before);
        // load left the cursor behind "one". Offset 2 is past the bullet and its blank, so the
        // word lands in front of "one".
        if (c.before == "* one\n") {
            // A checkbox typed right after a bullet replaces that bullet.
            buffer->place_cursor(buffer->get_iter_at_offset(2));
        }
        EXPECT_EQ(type_word(buffer, c.word, c.ch), c.handled);
        EXPECT_EQ(dump(buffer), c.expected);
    }
}

TEST_F(AutoFormatTest, UrlInParenthesesLinksOnlyTheUrl) {
    auto buffer = load("");
    ASSERT_TRUE(type_word(buffer, "(http://x.org)"));
    auto data = buffer->get_link_data(buffer->get_iter_at_offset(1));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->get("href").as_string(), "http://x.org");
    EXPECT_FALSE(buffer->get_link_tag(buffer->get_iter_at_offset(0)));
    EXPECT_FALSE(buffer->get_link_tag(buffer->get_iter_at_offset(13)));
}

TEST_F(AutoFormatTest, NoFormattingInsideVerbatimOrHeadings) {
    auto code = load("''x''\n");
    // The quotes are markup and take no room in the buffer, so offset 1 is the end of the code
    // text "x".
    code->place_cursor(code->get_iter_at_offset(1));
    code->update_editmode();
    EXPECT_FALSE(type_word(code, "@foo"));
    // The typed "@" stands at offset 1, where a tag would begin.
    EXPECT_FALSE(code->get_tag_tag(code->get_iter_at_offset(1)));

    auto heading = load("====== Title ======\n");
    // At a line start "*" would become a bullet, as the word table shows, so here it is the
    // heading that prevents it.
    heading->place_cursor(heading->get_iter_at_offset(0));
    heading->update_editmode();
    EXPECT_FALSE(type_word(heading, "*"));
    EXPECT_FALSE(heading->get_bullet(0));

    // A numbered label further along an item stays text.
    auto item = load("* one\n");
    item->place_cursor(item->get_iter_at_offset(2));
    // At this same offset "[*]" replaces the bullet in the word table; a number must not.
    EXPECT_FALSE(type_word(item, "2."));
    EXPECT_EQ(dump(item), "* 2. one\n");
}

TEST_F(AutoFormatTest, MarkupReformatting) {
    formatter.set_preferences({.auto_reformat = true});
    struct Case {
        std::string word;
        std::string expected;
    };
    // With nothing between its marks "****" leaves no text, so the space alone remains, yet the
    // rule still answers true.
    const std::vector<Case> cases = {
        {"**bold**", "**bold** "},
        {"x^2", "x^{2} "},
        {"H_{2}", "H_{2} "},
        {"****", " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        auto buffer = load("");
        EXPECT_TRUE(type_word(buffer, c.word));
        EXPECT_EQ(dump(buffer), c.expected);
    }
    auto buffer = load("");
    ASSERT_TRUE(type_word(buffer, "**bold**"));
    // The dump writes the asterisks again for strong text, so only the buffer's own text shows
    // that the typed ones are gone.
    EXPECT_EQ(buffer->get_text(), "bold ");
}

TEST_F(AutoFormatTest, CamelCaseWords) {
    EXPECT_TRUE(TextViewAutoFormatter::camelcase("CamelCase"));
    EXPECT_TRUE(TextViewAutoFormatter::camelcase("ÄbcDef"));
    // "CAMEL" has no lower case letter, "Camel" and "Ca" no second capital and "camelCase" no
    // capital at the start. The last two would pass but for the digit and the underscore.
    for (const char* word : {"CAMEL", "Camel", "camelCase", "Ca", "Camel1Case", "Camel_Case"})
        EXPECT_FALSE(TextViewAutoFormatter::camelcase(word)) << word;
}

struct LineCase {
    std::string before;
    std::string line;
    std::string expected;
};

// Two equals signs give the top heading, dumped with six, and three give the next, dumped with
// five. The closing signs may be missing, as in "=== Sub".
TEST_F(AutoFormatTest, LineRules) {
    // Enter on the empty item "2. " ends the list: its bullet goes, and the typed break joins the
    // one already there. Enter after "[*] a" gives an open box, not a copy of the checked one.
    const std::vector<LineCase> cases = {
        {"Intro\n\n", "---", "Intro\n--------------------\n\n"},
        {"", "--", "--\n"},
        {"", "== Title ==", "====== Title ======\n"},
        {"", "=== Sub", "===== Sub =====\n"},
        {"[*] a\n", "", "[*] a\n[ ] \n"},
        {"3. a\n", "", "3. a\n4. \n"},
        {"* a\n", "", "* a\n* \n"},
        {"1. a\n2. \n", "", "1. a\n\n\n"},
        {"'''\ncode\n'''\n", "", "'''\ncode\n\n'''\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + "|" + c.line);
        auto buffer = load(c.before);
        type_line(buffer, c.line);
        EXPECT_EQ(dump(buffer), c.expected);
    }
}

TEST_F(AutoFormatTest, EmptyHeadingLine) {
    auto buffer = load("");
    type_line(buffer, "==");
    EXPECT_TRUE(buffer->get_line_is_heading(0));
    // The signs are taken out and there is no title, so the typed break is all the text left.
    EXPECT_EQ(buffer->get_text(), "\n");
    EXPECT_EQ(buffer->get_insert_iter().get_line(), 1);
}

}  // namespace
}  // namespace quenzo::gui

namespace quenzo::gui {
namespace {

TEST_F(AutoFormatTest, WordAtTheEndOfALink) {
    // Text typed at the end of a link extends it: punctuation after a URL
    // leaves the link again, and a word inside a link gets no second one.
    auto buffer = load("");
    buffer->insert_link_at_cursor("http://x.org", std::nullopt);
    {
        TextBuffer::UserAction action(deref(buffer));
        buffer->insert(buffer->end(), ". ");
        // The link covers 0 to 11. Tagging 12 to 13 takes the full stop into it and leaves the
        // space outside.
        buffer->apply_tag(buffer->get_link_tag(buffer->get_iter_at_offset(0)), buffer->get_iter_at_offset(12),
                          buffer->get_iter_at_offset(13));
    }
    // Without this check the last one on offset 12 could pass though the rule had done nothing.
    ASSERT_TRUE(buffer->get_link_tag(buffer->get_iter_at_offset(12)));
    EXPECT_TRUE(formatter.end_of_word(deref(buffer), buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(13),
                                      "http://x.org.", ' '));
    EXPECT_TRUE(buffer->get_link_tag(buffer->get_iter_at_offset(11)));
    EXPECT_FALSE(buffer->get_link_tag(buffer->get_iter_at_offset(12)));

    auto camel = load("[[CamelCase]]");
    EXPECT_FALSE(formatter.end_of_word(deref(camel), camel->get_iter_at_offset(0), camel->get_iter_at_offset(9),
                                       "CamelCase", ' '));
}

TEST_F(AutoFormatTest, OneUndoTakesTheFormattingBack) {
    auto buffer = load("");
    {
        // This action closes before the rule runs, unlike in type_word, so the undo below takes
        // back the bullet and leaves the typed "* ".
        TextBuffer::UserAction typing(deref(buffer));
        buffer->insert_interactive_at_cursor("* ");
    }
    ASSERT_TRUE(formatter.end_of_word(deref(buffer), buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(1),
                                      "*", ' '));
    ASSERT_EQ(buffer->get_bullet(0), "*");
    ASSERT_TRUE(buffer->undostack().undo());
    EXPECT_EQ(buffer->get_text(), "* ");
    EXPECT_FALSE(buffer->get_bullet(0));
}

TEST_F(AutoFormatTest, NewItemJoinsTheSubListBelow) {
    auto buffer = load("1. a\n\ta. b\n");
    // A numbered bullet is plain characters, so "1. a" is four long and offset 4 is the end of its
    // line.
    buffer->place_cursor(buffer->get_iter_at_offset(4));
    type_line(buffer, "");
    // The new item takes the first place in the sub-list, and the old "a. b" is renumbered to "b.
    // b".
    EXPECT_EQ(dump(buffer), "1. a\n\ta. \n\tb. b\n");

    auto checked = load("[x] a\n[*] b\n");
    // A checkbox takes one character.
    checked->place_cursor(checked->get_iter_at_offset(3));
    type_line(checked, "");
    EXPECT_EQ(dump(checked), "[x] a\n[ ] \n[*] b\n");
}

}  // namespace
}  // namespace quenzo::gui
