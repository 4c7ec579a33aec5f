#include "formats/escape_text.h"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "base/regex.h"
#include "formats/dumper.h"
#include "formats/wiki.h"
#include "parse/links.h"

namespace quenzo::formats {

namespace {

using Stretch = std::pair<std::size_t, std::size_t>;

// The end of what the pieces wrote, from the last blank or "<" on (where
// the URL pattern stops); about as much as a long address.
std::string tail_of(const std::vector<std::string>* pieces) {
    constexpr std::size_t most = 4096;
    std::string tail;
    if (!pieces) return tail;
    for (auto piece = pieces->rbegin(); piece != pieces->rend() && tail.size() < most; ++piece) {
        const std::size_t stop = piece->find_last_of(" \t\n\r\f\v<");
        tail.insert(0, stop == std::string::npos ? *piece : piece->substr(stop + 1));
        if (stop != std::string::npos) break;
    }
    return tail;
}

bool may_hold_url(std::string_view text) {
    return text.find_first_of(":@") != std::string_view::npos || text.find("www.") != std::string_view::npos;
}

// The stretches of the text that the reader takes for bare URLs, each up
// to where the URL pattern stops (a blank or "<"): the reader cuts
// trailing punctuation off a URL only after that, so a mark anywhere in
// the stretch would be read as part of the address.
std::vector<Stretch> url_stretches(std::string_view text, const std::vector<std::string>* pieces_before) {
    std::vector<Stretch> stretches;
    const std::string before = tail_of(pieces_before);
    if (!may_hold_url(text) && !may_hold_url(before)) return stretches;
    const std::string line = before + std::string(text);
    for (const RegexMatch& url : url_link_re().find_all(line))
        if (url.end() > before.size())
            stretches.emplace_back(std::max(url.start(), before.size()) - before.size(), url.end() - before.size());
    return stretches;
}

bool holds(std::string_view chars, char c) { return chars.find(c) != std::string_view::npos; }

bool is_word_byte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || g_ascii_isalnum(c) || c == '_';
}

// A tag starts at an "@" at the start of the text or after white space,
// followed by a word character.
bool starts_tag(std::string_view text, std::size_t at) {
    if (text[at] != '@' || at + 1 >= text.size() || !is_word_byte(text[at + 1])) return false;
    if (at == 0) return true;
    const char* before = g_utf8_find_prev_char(text.data(), text.data() + at);
    return before && g_unichar_isspace(g_utf8_get_char_validated(before, text.data() + at - before));
}

// Whether the text can come out other than it stands: most text holds no
// mark and starts no block, and is written without a closer look.
bool needs_escapes(std::string_view text, const PlainTextMarkup& markup, const TextPlace& place) {
    if (text.find_first_of(markup.marks) != std::string_view::npos) return true;
    // The text's own NO_MARKUP is written twice.
    if (text.find(wiki::NO_MARKUP) != std::string_view::npos) return true;
    if (!text.empty() && holds(place.joining_at_end, text.back())) return true;
    if (place.line_start && markup.line_reads_as_block(text)) return true;
    if (!place.block) return false;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', end + 1))
        if (end + 1 < text.size() && markup.line_reads_as_block(text.substr(end + 1))) return true;
    return false;
}

}  // namespace

TextPlace text_place(const DumperClass& dumper, std::string_view tag) {
    const auto& open = dumper.context();
    const std::vector<std::string>& before = open.back().text;
    const auto last = std::find_if(before.rbegin(), before.rend(), [](const std::string& piece) { return !piece.empty(); });
    TextPlace place;
    place.block = tag == FORMATTEDTEXT || tag == PARAGRAPH || tag == BLOCK;
    place.first = last == before.rend();
    place.line_start = place.block && (place.first || last->ends_with('\n'));
    auto style = dumper.tags().find(tag);
    place.after_mark = place.first && style != dumper.tags().end() && !style->second.first.empty();
    place.in_label = std::any_of(open.begin(), open.end(), [](const auto& element) { return element.tag == LINK; });
    place.before = &before;
    return place;
}

std::string escape_plain_text(std::string_view text, const PlainTextMarkup& markup, const TextPlace& place) {
    if (!needs_escapes(text, markup, place)) return std::string(text);
    const std::vector<Stretch> urls = url_stretches(text, place.before);
    // "]]" ends the link around a label.
    auto pairs = [&](std::size_t at) {
        return markup.pairs_at(text, at) || (place.in_label && text[at] == ']' && text[at + 1] == ']');
    };
    std::string out;
    out.reserve(text.size() + 8);
    bool line_start = place.line_start;
    std::size_t next_url = 0;
    for (std::size_t i = 0; i < text.size();) {
        while (next_url < urls.size() && urls[next_url].second <= i) ++next_url;
        const bool url_ahead = next_url < urls.size();
        if (url_ahead && urls[next_url].first <= i) {
            out.append(text.substr(i, urls[next_url].second - i));
            i = urls[next_url].second;
            line_start = false;
            continue;
        }
        if (text.substr(i, wiki::NO_MARKUP.size()) == wiki::NO_MARKUP) {
            // The text's own: written twice, so that the reader keeps one.
            out.append(wiki::NO_MARKUP).append(wiki::NO_MARKUP);
            i += wiki::NO_MARKUP.size();
            line_start = false;
            continue;
        }
        const char c = text[i];
        if (line_start && markup.line_reads_as_block(text.substr(i))) out += wiki::NO_MARKUP;
        line_start = false;
        if (i == 0 && place.after_mark && holds(markup.joining_at_start, c)) out += wiki::NO_MARKUP;
        if (holds(markup.backslashed, c)) out += '\\';
        out += c;
        ++i;
        if (c == '\n') {
            line_start = place.block;
            continue;
        }
        if (i < text.size()) {
            const bool url_next = url_ahead && urls[next_url].first == i;
            if (!url_next && (pairs(i - 1) || starts_tag(text, i - 1))) out += wiki::NO_MARKUP;
        } else if (holds(markup.joining_at_end, c) || holds(place.joining_at_end, c)) {
            out += wiki::NO_MARKUP;
        }
    }
    return out;
}

}  // namespace quenzo::formats
