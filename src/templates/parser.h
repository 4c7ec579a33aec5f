#pragma once
// The template parser: turns template text into the instruction tree
// "TEMPLATE" [ "MAIN" [...], "BLOCK" [...]... ] that TemplateProcessor runs.
//
// Instructions stand between "[%" and "%]", or between "<!--[%" and "%]-->"
// to hide them from HTML and XML tools; whitespace must follow the opening
// and precede the closing marker. A "-" inside a marker chomps the text
// next to it; IF, ELIF, ELSE, FOR, BLOCK, END and INCLUDE alone on a line
// take the whole line with them.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parse/builder.h"

#include "templates/expression.h"
#include "templates/simpletree.h"

namespace quenzo {

// Holds the text between instructions until the next element call, so that
// chomping can still trim it.
class TemplateBuilderTextBuffer : public BuilderTextBuffer {
public:
    explicit TemplateBuilderTextBuffer(SimpleTreeBuilder& target) : BuilderTextBuffer(target), tree_(target) {}

    // The buffered text loses a final newline, or else its trailing blanks
    // and at most one newline before them.
    void chomp_before();
    // The next text passed on loses its leading blanks and one newline.
    void chomp_after() { clear_next_text_ = true; }

    void start_at_top(std::string_view tag, std::optional<ValueMap> attrib = std::nullopt);

protected:
    void do_start(std::string_view tag, std::optional<Attributes> attrib) override;
    void do_end(std::string_view tag) override;
    void do_append(std::string_view tag, std::optional<Attributes> attrib, std::string_view text) override;

private:
    // Applies a pending chomp-after to the text about to be passed on.
    void chomp_pending();

    SimpleTreeBuilder& tree_;
    bool clear_next_text_ = false;
};

class TemplateParser {
public:
    // Fails with a ParserError at the faulty instruction, or with a
    // TemplateError for faults that have no single place ("Unmatched IF at
    // end of MAIN", "Invalid parameter name: ...").
    SimpleTreeElementPtr parse(std::string_view text);
};

}  // namespace quenzo
