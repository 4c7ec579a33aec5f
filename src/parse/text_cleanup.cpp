/*
 * Normalises white space in page text with two independent functions, each returning a new string
 * and leaving its input as it was.
 */
#include "parse/text_cleanup.h"

#include "base/strings.h"

namespace quenzo {

std::string convert_space_to_tab(std::string_view text, int tabstop) {
    std::string out;
    out.reserve(text.size());
    // A tabstop of zero or less counts as 1, which keeps the divisions below defined.
    auto stop = static_cast<std::size_t>(tabstop > 0 ? tabstop : 1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t line_end = text.find('\n', pos);
        line_end = line_end == std::string_view::npos ? text.size() : line_end + 1;
        std::string_view line = text.substr(pos, line_end - pos);
        pos = line_end;

        std::size_t tabs = line.find_first_not_of('\t');
        if (tabs == std::string_view::npos) tabs = line.size();
        std::size_t blanks_end = line.find_first_not_of(' ', tabs);
        if (blanks_end == std::string_view::npos) blanks_end = line.size();
        std::size_t blanks = blanks_end - tabs;
        if (blanks < stop || (blanks_end < line.size() && line[blanks_end] == '\t')) {
            out += line;
            continue;
        }
        out += line.substr(0, tabs);
        // With tabstop 4, a tab and six blanks before the text give tabs = 1 and blanks = 6: one
        // more tab, then two blanks left over.
        out.append(blanks / stop, '\t');
        out.append(blanks % stop, ' ');
        out += line.substr(blanks_end);
    }
    return out;
}

std::string fix_unicode_whitespace(std::string_view text) {
    return replace_all(replace_all(text, "\u2028", "\n"), "\u2029", " ");
}

}  // namespace quenzo
