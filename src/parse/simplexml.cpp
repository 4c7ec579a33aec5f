/*
 * Writes a token list as XML text and reads such text back into tokens. Both directions keep a
 * stack of open tag names, so an end tag is accepted only when it closes the innermost open
 * element. The writer escapes text and string attributes; the reader cuts its input at '<' and
 * '>', decodes the pieces and gives each attribute value its type in read_attribute.
 */
#include "parse/simplexml.h"

#include <algorithm>
#include <charconv>

#include "base/regex.h"
#include "base/strings.h"
#include "parse/encode.h"

namespace quenzo {

namespace {

void write_attributes(std::string& out, const std::optional<Attributes>& attrib) {
    // Absent and empty attributes both write nothing, so an empty set comes back from the parser
    // as nullopt.
    if (!attrib || attrib->empty()) return;
    for (const auto* entry : sorted_attributes(*attrib)) {
        out += ' ';
        out += entry->first;
        out += "=\"";
        const Value& value = entry->second;
        out += value.is_string() ? encode_xml_attrib(value.as_string()) : value.to_string();
        out += '"';
    }
}

Value read_attribute(std::string_view name, std::string_view raw) {
    if ((name == "href" || name == "name" || name == "id") && raw == "None") return Value();
    if (name == "indent" || name == "level") {
        long long number = 0;
        auto [ptr, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), number);
        // The whole value must be a number that fits: "12" gives 12, while "12px", an empty value
        // or one out of range falls through and stays text.
        if (ec == std::errc() && ptr == raw.data() + raw.size() && !raw.empty()) return Value(number);
    }
    return Value(decode_xml(raw));
}

}  // namespace

std::string simple_token_to_xml_dumper(const TokenList& tokens,
                                       const std::vector<std::string>& tags_without_end_tag) {
    std::string out;
    // Views into the strings of `tokens`, which outlive this call.
    std::vector<std::string_view> open;
    for (const Token& t : tokens) {
        switch (t.kind) {
        case Token::Kind::Text: out += encode_xml_text(t.data); break;
        case Token::Kind::Start: {
            out += '<';
            out += t.data;
            write_attributes(out, t.attrib);
            // A tag found here is written closed and not pushed on `open`, so `tokens` must hold
            // no end token for it: that token would be checked against the enclosing element.
            bool single = std::find(tags_without_end_tag.begin(), tags_without_end_tag.end(),
                                    t.data) != tags_without_end_tag.end();
            if (single) {
                out += " />";
            } else {
                out += '>';
                open.push_back(t.data);
            }
            break;
        }
        case Token::Kind::End:
            if (open.empty() || open.back() != t.data)
                throw AssertionError("Unexpected end tag: " + to_string(t));
            open.pop_back();
            out += "</";
            out += t.data;
            out += '>';
            break;
        }
    }
    return out;
}

TokenList simple_xml_to_token_parser(std::string_view xml) {
    static const Regex tag_name_re(R"(<([\w\-]*))");
    static const Regex attribute_re(R"re((\w+)="([^"]*)")re");
    TokenList tokens;
    std::vector<std::string> open;

    auto add_text = [&](std::string_view piece) {
        if (!piece.empty()) tokens.push_back(Token::text(decode_xml(piece)));
    };

    std::size_t pos = 0;
    while (pos < xml.size()) {
        std::size_t lt = xml.find('<', pos);
        std::size_t gt = lt == std::string_view::npos ? lt : xml.find('>', lt);
        // A '<' with no '>' after it starts no tag: everything left, that '<' included, becomes
        // one text token.
        if (gt == std::string_view::npos) {
            add_text(xml.substr(pos));
            break;
        }
        add_text(xml.substr(pos, lt - pos));
        std::string_view piece = xml.substr(lt, gt - lt + 1);
        pos = gt + 1;

        if (piece.starts_with("</")) {
            // Cuts off "</" and the final '>'. The piece holds at least these three characters, so
            // the length cannot wrap below zero.
            std::string name = strip(piece.substr(2, piece.size() - 3));
            if (open.empty()) throw AssertionError("Unexpected end tag: " + name + " expected None");
            if (open.back() != name)
                throw AssertionError("Unexpected end tag: " + name + " expected " + open.back());
            open.pop_back();
            tokens.push_back(Token::end(std::move(name)));
            continue;
        }

        // The piece starts with '<' and the group accepts zero characters, so there is a match to
        // dereference.
        std::string name(tag_name_re.match(piece)->str(1));
        std::optional<Attributes> attrib;
        for (const auto& m : attribute_re.find_all(piece)) {
            if (!attrib) attrib.emplace();
            attrib->set(std::string(m.str(1)), read_attribute(m.str(1), m.str(2)));
        }
        tokens.push_back(Token::start(name, std::move(attrib)));
        // A self-closing tag gives its start and end token at once and stays off `open`. The start
        // token above takes a copy of `name` because either branch here still moves from it.
        if (piece.ends_with("/>"))
            tokens.push_back(Token::end(std::move(name)));
        else
            open.push_back(std::move(name));
    }
    if (!open.empty()) throw AssertionError("Missing end tags for: " + join(open, ", "));
    return tokens;
}

}  // namespace quenzo
