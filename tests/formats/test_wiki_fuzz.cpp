/*
 * Feeds random, cut-off and partly invalid text to the wiki parser and checks that it does not
 * throw and gives a tree with the right root. random_markup strings fragments together, drawing
 * from a seeded generator that the calling test owns, and expect_tree checks the parsed result.
 * The last test adds the dumper and requires the saved text to stop changing from the second save
 * on.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/strings.h"
#include "formats/wiki.h"
#include "parse/parsetree.h"

namespace quenzo {
namespace {

// Pieces of markup, whole and broken, that random texts are made of.
const char* const kFragments[] = {
    "**", "//", "__", "~~", "''", "_{", "^{", "}", "[[", "]]", "]", "[", "|", "{{", "}}", "{{{",
    "}}}", "'''", "\n", "\n", "\n\n", "\t", "    ", " ", " ", "* ", "\xE2\x80\xA2 ", "1. ", "a. ",
    "[ ] ", "[*] ", "[x] ", "== ", "====== ", " ==", "@", "@tag", "id: ", "{{id: anchor}}",
    "http://example.org/a.", "www.x.org", "me@example.com", "-----\n", "--------------------",
    "text", "word", "\xC3\xBC", "\xE2\x80\xA8", "\xE2\x80\xA9", ":", "table:", "code: lang=\"py\"",
    "\"", "\\", "\\|", "<", "|a|b|\n", "|--|:-:|\n", "?width=20&type=eq", "./img.png", "\r",
};

// Advances the caller's generator, so each text depends on all draws before it, and a changed
// fragment list changes the later texts too. A count of 0 is possible and gives an empty text.
std::string random_markup(std::mt19937& rng, std::size_t max_pieces) {
    std::uniform_int_distribution<std::size_t> count(0, max_pieces);
    // Both bounds are inclusive, hence the minus 1. The single newline is listed twice among the
    // fragments and so is picked twice as often as a piece listed once.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kFragments) - 1);
    std::string text;
    for (std::size_t n = count(rng); n > 0; --n) text += kFragments[pick(rng)];
    return text;
}

void expect_tree(const ParseTree& tree, const std::string& input) {
    // A fatal failure here leaves only this helper, not the calling test; it keeps the next line
    // from dereferencing a null root.
    ASSERT_NE(tree.root(), nullptr) << "input: " << input;
    EXPECT_EQ(tree.root()->tag, "quenzo-tree") << "input: " << input;
}

TEST(WikiFuzz, RandomMarkupAlwaysGivesATree) {
    LogCapture quiet;
    std::mt19937 rng(20260114);
    formats::wiki::Parser parser;
    for (int i = 0; i < 3000; ++i) {
        std::string text = random_markup(rng, 60);
        ParseTree tree;
        ASSERT_NO_THROW(tree = parser.parse(text)) << "input: " << text;
        expect_tree(tree, text);
        ASSERT_NO_THROW(tree = parser.parse(text, true)) << "input: " << text;
        expect_tree(tree, text);
    }
}

TEST(WikiFuzz, TruncatedMarkupAlwaysGivesATree) {
    LogCapture quiet;
    // The last literal is split before "end" because a hex escape takes in every hex digit that
    // follows, and e is one.
    const std::string page =
        "Content-Type: text/x-quenzo-wiki\nWiki-Format: quenzo 0.6\n\n"
        "====== Title ======\n\n* [ ] **task** [[Page:Sub|label //x//]] @tag\n\t1. http://e.org.\n\n"
        "|a<|b|\n|:-|-:|\n|1\\|x|2|\n\n'''\ncode\n'''\n\t{{{code: lang=\"c\"\n\tint x;\n\t}}}\n"
        "{{./p.png?width=10|alt}} {{id: anchor}} x_{1} ^{2} ~~s~~ __m__ ''c''\n-----\n"
        "\xC3\xBC\xE2\x80\xA8" "end\n";
    formats::wiki::Parser parser;
    // Every cut, also those inside a UTF-8 sequence, which leaves invalid text.
    for (std::size_t cut = 0; cut <= page.size(); ++cut) {
        std::string text = page.substr(0, cut);
        ParseTree tree;
        ASSERT_NO_THROW(tree = parser.parse(text, true)) << "cut at " << cut;
        expect_tree(tree, text);
        // The rest is read as body text, so it can begin in the middle of a word, a table row or a
        // UTF-8 sequence.
        std::string tail = page.substr(cut);
        ASSERT_NO_THROW(tree = parser.parse(tail)) << "start at " << cut;
        expect_tree(tree, tail);
    }
}

TEST(WikiFuzz, RandomVersionsAndBytes) {
    LogCapture quiet;
    std::mt19937 rng(7);
    // Drawn as int because the standard distribution does not support char types; the cast below
    // narrows it. The zero byte is left out.
    std::uniform_int_distribution<int> byte(1, 255);
    const char* versions[] = {"quenzo 0.6", "quenzo 0.5", "quenzo 0.4", "quenzo 0.3", "other"};
    for (int i = 0; i < 500; ++i) {
        std::string text = random_markup(rng, 20);
        for (int n = 0; n < 5; ++n) text += static_cast<char>(byte(rng));
        text += random_markup(rng, 20);
        ParseTree tree;
        // The version is fixed at construction, hence a new parser each round; 500 rounds give
        // each of the 5 versions 100 texts.
        ASSERT_NO_THROW(tree = formats::wiki::Parser(versions[i % 5]).parse(text)) << "input: " << text;
        expect_tree(tree, text);
    }
}

// Saving is writing a tree and reading it back. Broken markup may settle in
// the first save (an empty link that vanishes can reveal a heading at the
// start of its line); from the second save on, the text must stay the same,
// or a page would change every time it is stored.
TEST(WikiFuzz, SavingRandomMarkupSettles) {
    LogCapture quiet;
    std::mt19937 rng(4242);
    formats::wiki::Parser parser;
    auto save = [](const ParseTree& tree) { return join(formats::wiki::Dumper().dump_page_file(tree), ""); };
    for (int i = 0; i < 3000; ++i) {
        std::string text = random_markup(rng, 40);
        ParseTree tree = parser.parse(text, true);
        std::string save1;
        ASSERT_NO_THROW(save1 = save(tree)) << "input: " << text;
        ParseTree second = parser.parse(save1, true);
        std::string save2 = save(second);
        ParseTree third = parser.parse(save2, true);
        // save1 and save2 may differ and are not compared. Here save2 must be a fixed point:
        // reading and writing it once more gives the same text.
        ASSERT_EQ(save(third), save2) << "input: " << text;
        ASSERT_EQ(third.tostring(), second.tostring()) << "input: " << text;
    }
}

}  // namespace
}  // namespace quenzo

