/*
 * Walks a line from one "=" to the next, cuts out the text on both sides, and lets the types of
 * the two sides decide whether to write a result, store a definition or leave the line alone.
 * parse runs parseLine from the top; parseLine finds the bounds and hands them to act, which calls
 * evaluate and writes through the subclass's replaceText. The maps of variables and functions
 * carry definitions from line to line, so the order of the lines matters. Positions are bytes here
 * but characters in replaceText; char_offset converts them.
 */
#include "plugins/arithmetic/parser.h"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "base/log.h"

namespace quenzo::arithmetic {

namespace {

const Logger arithmetic_log("quenzo.plugins.arithmetic");

constexpr std::size_t NONE = std::string::npos;

struct Match {
    std::size_t start;
    std::size_t end;
};

// " ?= ?": an "=" with at most one blank on each side, from `from` on.
std::optional<Match> find_equal_sign(std::string_view line, std::size_t from) {
    // The blanks beside the sign belong to the match: "2 x 3 = 5" gives start 5 and end 8, so
    // neither side has to be trimmed of them.
    for (std::size_t p = from; p < line.size(); ++p) {
        std::size_t q = p;
        if (line[q] == ' ' && q + 1 < line.size() && line[q + 1] == '=') ++q;
        if (line[q] != '=') continue;
        ++q;
        if (q < line.size() && line[q] == ' ') ++q;
        return Match{p, q};
    }
    return std::nullopt;
}

// "  +|\t": two or more blanks or a tab, the first in [from, to).
std::optional<Match> next_separator(std::string_view line, std::size_t from, std::size_t to) {
    for (std::size_t p = from; p < to; ++p) {
        if (line[p] == '\t') return Match{p, p + 1};
        // A single blank is part of a calculation. A longer run is taken whole, so it makes one
        // separator and the next search starts at the text after it.
        if (line[p] == ' ' && p + 1 < to && line[p + 1] == ' ') {
            std::size_t q = p;
            while (q < to && line[q] == ' ') ++q;
            return Match{p, q};
        }
    }
    return std::nullopt;
}

// Gives 0 when there is no separator, which has no effect where the caller takes the maximum with
// its own start.
std::size_t last_separator_end(std::string_view line, std::size_t from, std::size_t to) {
    std::size_t end = 0;
    while (auto match = next_separator(line, from, to)) {
        end = match->end;
        from = match->end;
    }
    return end;
}

// For "é =" the byte position 4 is character 3, as "é" takes two bytes in UTF-8. Positions past
// the end count as the end.
long char_offset(const std::string& line, std::size_t byte) {
    return g_utf8_pointer_to_offset(line.data(), line.data() + std::min(byte, line.size()));
}

bool is_one_of(const std::string& type, std::string_view types) {
    return type.size() == 1 && types.find(type[0]) != std::string_view::npos;
}

}  // namespace

// Drops the parentheses so that operands and operators alternate, then looks at the tokens in even
// places only. "(price + tax) x 12" has the operands price, tax and 12 and is "e"; "2 x 3" is "a";
// "(5)" is "f". The text is returned with its parentheses, because evaluate needs them.
std::pair<std::string, std::string> Parser::TypeAndValueOf(std::string_view text) {
    std::string bare;
    for (char c : text)
        if (c != '(' && c != ')') bare += c;
    Lexer lexer(bare);
    std::vector<std::pair<std::string, std::string>> operands;
    bool odd = false;
    for (lexer.gettoken(); !lexer.kind().empty(); lexer.gettoken(), odd = !odd)
        if (!odd) operands.emplace_back(lexer.kind(), lexer.value());
    std::string type = "a";
    if (operands.empty()) {
        type = "v";
    } else if (operands.size() == 1 && (operands[0].first == "f" || operands[0].first == "n")) {
        type = operands[0].first;
    } else if (std::any_of(operands.begin(), operands.end(),
                           [](const auto& token) { return token.first == "n" || token.first == "x"; })) {
        type = "e";
    }
    return {type, std::string(text)};
}

// With 6 decimals "0.3333333333333333" becomes "0.333333", while "6" stays, since "6.000000" is
// longer. Text that is not wholly a number comes back unchanged. The fixed form has no commas:
// "1,234,567.12345678" is written as "1234567.123457".
std::string Parser::fixed_point_result(const std::string& result, int decimals) {
    std::string number;
    for (char c : result)
        if (c != ',') number += c;
    if (number.empty()) return result;
    char* end = nullptr;
    const double value = g_ascii_strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size()) return result;
    // Room for the largest double in fixed point with 100 decimals.
    char buffer[512];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc()) return result;
    std::string fixed(buffer, written.ptr);
    return fixed.size() < result.size() ? fixed : result;
}

void Parser::writeResult(int i, long start, long end, const std::string& text) {
    replaceText(i, start, end, fixed_point_result(text, output_decimals));
}

void Parser::parse() {
    const int lines = countLines();
    for (int i = 0; i < lines; ++i) parseLine(i);
}

void Parser::parseLine(int i) {
    std::string line = readLine(i);
    std::size_t previous_end = 0;
    std::optional<Match> equal = find_equal_sign(line, 0);
    while (equal) {
        const std::size_t leading = line.find_first_not_of(' ') == NONE ? line.size() : line.find_first_not_of(' ');
        // The left side begins after the furthest of these: the previous "=", the leading blanks,
        // the last separator and the label. In "Total: 2 x 3 =" the label's colon is at 5, so the
        // expression starts at 7.
        std::size_t left_start = std::max(previous_end, leading);
        if (equal->start > previous_end) {
            left_start = std::max(left_start, last_separator_end(line, previous_end, equal->start));
            const std::string_view before(line.data() + previous_end, equal->start - previous_end);
            if (auto label = before.find(": "); label != NONE) left_start = std::max(left_start, previous_end + label + 2);
        }
        const std::string_view left =
            left_start < equal->start ? std::string_view(line).substr(left_start, equal->start - left_start) : "";

        const std::size_t right_start = equal->end;
        const std::optional<Match> next = find_equal_sign(line, equal->end);
        const std::size_t trimmed = line.find_last_not_of(' ') == NONE ? 0 : line.find_last_not_of(' ') + 1;
        // The right side ends at the next "=", the first separator or the trailing blanks,
        // whichever comes first.
        std::size_t right_end = std::min(next ? next->start : line.size(), trimmed);
        if (auto separator = next_separator(line, right_start, line.size()))
            right_end = std::min(right_end, separator->start);
        // For "2 x 3 = " the trimmed length is 7 but the right side starts at 8; without this the
        // length below would wrap around.
        right_end = std::max(right_end, right_start);
        const std::string_view right = std::string_view(line).substr(right_start, right_end - right_start);

        act(i, line, right_start, right_end, left, right);

        // The line is read again because a result may have moved the rest. In "10 x 10 =   2 + 2
        // =" writing 100 shifts the second sign by three. The end of the current sign lies before
        // the written text, so it still holds. The views left and right point into the old line
        // and must not be used after this.
        line = readLine(i);
        const std::size_t this_end = equal->end;
        equal = next ? find_equal_sign(line, this_end) : std::nullopt;
        previous_end = this_end;
    }
}

void Parser::act(int i, const std::string& line, std::size_t start, std::size_t end, std::string_view left_text,
                 std::string_view right_text) {
    // Named copies rather than structured bindings, which lambdas below use.
    const std::pair<std::string, std::string> left_side = TypeAndValueOf(left_text);
    const std::pair<std::string, std::string> right_side = TypeAndValueOf(right_text);
    const std::string& left_type = left_side.first;
    const std::string& left = left_side.second;
    const std::string& right_type = right_side.first;
    const std::string& right = right_side.second;
    const long start_char = char_offset(line, start);
    const long end_char = char_offset(line, end);
    auto write = [&](const std::string& text) { writeResult(i, start_char, end_char, text); };
    auto write_value_of = [&](const std::string& expression) {
        try {
            write(evaluate(expression, true, variables, functions));
        } catch (const ExpressionFailure&) {
            arithmetic_log.warning("eval error: %s, %s, %s, %s", left_type, left, right_type, right);
        }
    };

    if (left_type == "v") return;
    if (left_type != "n") {
        // An old result is replaced, an empty place is filled, and anything else on the right
        // stays: "2 x 3 = 1 + 5" is not touched.
        if (is_one_of(right_type, "vf")) write_value_of(left);
        return;
    }
    // Only the text is stored, so names in it may be defined later. From then on the name is
    // handled as a function, even if a variable has the same name.
    if (is_one_of(right_type, "en")) {
        functions[left] = right;
        return;
    }
    const auto function = functions.find(left);
    if (function == functions.end()) {
        if (right_type == "v") {
            if (auto variable = variables.find(left); variable != variables.end()) write(AddCommas(variable->second));
            return;
        }
        try {
            // The value is computed before the map entry is made, so a failure leaves the name as
            // it was. The line itself is not rewritten: "price = 2 x 6" sets price to 12 and keeps
            // its text.
            variables[left] = evaluate(right, true, variables, functions);
        } catch (const ExpressionFailure&) {
            arithmetic_log.warning("exec error: %s, %s, %s, %s", left_type, left, right_type, right);
            throw;
        }
        return;
    }
    // A function that names itself counts: its value comes from the
    // variable of the same name, which each use moves on.
    const std::string text = function->second;
    if (text.find(left) == std::string::npos) {
        write_value_of(left);
    } else if (!variables.count(left)) {
        // The first value of such a function comes from the right side. After "count = count + 1",
        // the line "count = 5" stores 5 and writes nothing.
        if (!right.empty()) variables[left] = evaluate(right, true, variables, functions);
    } else {
        // With count at 5, the next "count =" writes 6 and stores it, and the one after that
        // writes 7.
        const std::string value = evaluate(text, true, variables, functions);
        write(value);
        variables[left] = value;
    }
}

void TextLinesParser::replaceText(int i, long start, long end, const std::string& text) {
    std::string& line = lines_.at(static_cast<std::size_t>(i));
    const long length = g_utf8_strlen(line.c_str(), static_cast<gssize>(line.size()));
    auto byte_at = [&line](long offset) {
        return static_cast<std::size_t>(g_utf8_offset_to_pointer(line.c_str(), offset) - line.c_str());
    };
    if (end > start) {
        start = std::min(start, length);
        end = std::min(end, length);
        // Both byte positions are computed before the erase. Offsets are held to the line's length
        // because the UTF-8 functions would otherwise walk past its end.
        line.erase(byte_at(start), byte_at(end) - byte_at(start));
    }
    line.insert(byte_at(std::min(start, length)), text);
}

}  // namespace quenzo::arithmetic
