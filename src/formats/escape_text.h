#pragma once
// Plain text as a native page format writes it, so that the format's reader
// takes it back as the same plain text: the page editor shows text such as
// "[ ] " at a line start or "**" as typed, and a page must reopen as it
// was shown. What would read as markup gets wiki::NO_MARKUP put inside it
// (an invisible mark that both native grammars leave out of plain text),
// or a backslash before a mark that no such break keeps plain. Bare URLs
// are written as they stand: the reader links them, as the editor does
// when they are typed, and a mark inside one would end up in its address.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quenzo {
class DumperClass;
}

namespace quenzo::formats {

// What a native grammar reads as markup in plain text.
struct PlainTextMarkup {
    // Every character that can take part in markup inside a line; text
    // without any of them (and without block marks at its line starts)
    // is written as it stands.
    std::string_view marks;
    // Whether text[at] and the character after it make markup together
    // ("**", "[["): a break goes between them.
    bool (*pairs_at)(std::string_view text, std::size_t at) = nullptr;
    // Written after a backslash, wherever they stand.
    std::string_view backslashed;
    // Characters that make markup with the opening mark of the style that
    // holds the text, when they start it ("*" after "**").
    std::string_view joining_at_start;
    // Characters that make markup with what follows the text, when they
    // end it (a closing "**" after "*").
    std::string_view joining_at_end;
    // Whether a line starting with this text reads as a block of its own.
    bool (*line_reads_as_block)(std::string_view line) = nullptr;
};

// Where a piece of text stands in what is written.
struct TextPlace {
    // The text starts a line of a block (a paragraph's line).
    bool line_start = false;
    // Every line after a line end in the text starts a line of a block.
    bool block = false;
    // No text of the element comes before it.
    bool first = false;
    // The text comes right after the opening mark of a style.
    bool after_mark = false;
    // The text is (part of) a link's label, which "]]" would end.
    bool in_label = false;
    // More characters that join what follows (":" before the closing mark
    // of wiki emphasis).
    std::string_view joining_at_end;
    // What the element wrote before the text: a URL at its end goes on
    // into the text up to a blank.
    const std::vector<std::string>* before = nullptr;
};

// Where a text piece inside `tag` stands, as the dumper is at it now.
TextPlace text_place(const DumperClass& dumper, std::string_view tag);

std::string escape_plain_text(std::string_view text, const PlainTextMarkup& markup, const TextPlace& place);

}  // namespace quenzo::formats
