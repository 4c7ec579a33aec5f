/*
 * Evaluates a mathematical expression inside the text it was typed in and returns that text with
 * the value added. process_text chooses the form by the presence of a line end: process_line sets
 * aside a label, the earlier steps of an equation chain and a stale result, while
 * process_multiline joins the lines above a dashed separator into one expression. Both evaluate
 * through safe_eval, which turns a CalculatorFailure into an ExpressionError, so a failed
 * evaluation returns no half-built text. Nothing is kept between calls.
 */
#include "plugins/inlinecalculator/inlinecalculator.h"

#include <vector>

#include "base/i18n.h"
#include "plugins/inlinecalculator/calculator.h"

namespace quenzo {

namespace {

constexpr std::string_view WHITE_SPACE = " \t\n\r\f\v";

bool is_white_space(char c) { return WHITE_SPACE.find(c) != std::string_view::npos; }

std::string_view trim_right(std::string_view text) {
    const std::size_t end = text.find_last_not_of(WHITE_SPACE);
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// The views point into `text` and must not outlive it. A final line end adds no empty last line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

PluginDescriptor inlinecalculator_plugin_descriptor() {
    PluginDescriptor d;
    d.key = INLINECALCULATOR_PLUGIN_KEY;
    d.config_key = "InlineCalculatorPlugin";
    d.info = PluginInfo{tr("Inline Calculator"),
                        tr("This plugin allows you to quickly evaluate simple\n"
                           "mathematical expressions in quenzo.\n"
                           "\n"
                           "This is a core plugin shipping with quenzo.\n"),
                        "The Quenzo developers", "Plugins:Inline Calculator"};
    return d;
}

std::string InlineCalculator::safe_eval(std::string_view expression) {
    try {
        return calculate_text(expression);
    } catch (const CalculatorFailure& failure) {
        throw ExpressionError(failure.what());
    }
}

bool InlineCalculator::is_column_separator(std::string_view line) {
    std::size_t dashes = 0;
    while (dashes < line.size() && line[dashes] == '-') ++dashes;
    // White space between the dashes and the sign is required: "--- +" passes, "---+" does not.
    std::size_t j = dashes;
    while (j < line.size() && is_white_space(line[j])) ++j;
    return dashes >= 2 && j > dashes && j < line.size() && (line[j] == '+' || line[j] == '-');
}

std::string InlineCalculator::process_line(std::string_view line) {
    std::string prefix, postfix;
    if (const std::size_t colon = line.rfind(':'); colon != std::string_view::npos) {
        prefix = line.substr(0, colon + 1);
        line.remove_prefix(colon + 1);
    }
    // In a chain just the last step is evaluated: "1+2=3+4=" keeps "1+2=" as prefix and works on
    // "3+4=". The test for last > 0 keeps last - 1 from wrapping round when the text starts with
    // "=".
    if (const std::size_t last = line.rfind('='); last != std::string_view::npos && last > 0) {
        if (const std::size_t before = line.rfind('=', last - 1); before != std::string_view::npos) {
            prefix += line.substr(0, before + 1);
            line.remove_prefix(before + 1);
        }
    }
    const bool has_equal = line.find('=') != std::string_view::npos;
    // Space typed after an old result is put back behind the new one. Space right after "=" is
    // dropped instead, because the "= " written below already supplies it.
    if (has_equal && !line.empty() && is_white_space(line.back()) && !trim_right(line).ends_with('=')) {
        const std::string_view trimmed = trim_right(line);
        postfix = line.substr(trimmed.size());
        line = trimmed;
    }
    if (has_equal) line = line.substr(0, line.find('='));
    return prefix + std::string(line) + "= " + safe_eval(line) + postfix;
}

std::string InlineCalculator::process_multiline(std::string_view text) {
    const std::vector<std::string_view> lines = split_lines(text);
    std::size_t separator = 0;
    while (separator < lines.size() && !is_column_separator(lines[separator])) ++separator;
    if (separator == lines.size()) throw ExpressionError(tr("Could not parse expression"));
    // back() has a character to read, since a separator line holds dashes and a sign.
    const char op = trim_right(lines[separator]).back();
    std::string expression;
    for (std::size_t i = 0; i < separator; ++i) {
        // The parentheses keep each line a unit: under "--- -", the lines "5" and "1-2" become
        // "(5) - (1-2)".
        if (i > 0) expression += std::string(" ") + op + " ";
        expression += "(" + std::string(lines[i]) + ")";
    }
    const std::string result = safe_eval(expression);
    std::string out;
    // Lines below the separator are not copied, so a result from an earlier run is replaced.
    for (std::size_t i = 0; i <= separator; ++i) out += std::string(lines[i]) + "\n";
    return out + result + "\n";
}

std::string InlineCalculator::process_text(std::string_view text) {
    if (text.find('\n') != std::string_view::npos) return process_multiline(text);
    return process_line(text);
}

}  // namespace quenzo
