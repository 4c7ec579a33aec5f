#pragma once
// The inline calculator plugin (key "inlinecalculator"): evaluates the
// expression before the cursor and writes "= " and its value behind it
// ("3*4" -> "3*4= 12", "Total: 2+2 = 5" -> "Total: 2+2 = 4"), or, on a
// dashed line under a column of numbers ("--- +"), writes their sum below
// the dashes. The language is that of calculator.h. The editor action is
// in gui/; the text forms here need no toolkit.

#include <string>
#include <string_view>

#include "base/error.h"
#include "pluginframework/plugin.h"

namespace quenzo {

inline constexpr const char* INLINECALCULATOR_PLUGIN_KEY = "inlinecalculator";

QUENZO_DECLARE_ERROR(ExpressionError, Error,
                     "The inline calculator plugin was not able\nto evaluate the expression at the cursor.");

PluginDescriptor inlinecalculator_plugin_descriptor();

// The forms of text the calculator fills in.
class InlineCalculator {
public:
    // The value's text; any failure is an ExpressionError "Kind: detail".
    static std::string safe_eval(std::string_view expression);
    // Text with a line end goes to the column form, other text to the line
    // form; the text with the result put in.
    static std::string process_text(std::string_view text);

    static std::string process_line(std::string_view line);
    static std::string process_multiline(std::string_view text);
    // "--+\s+[+-]" at the start of a line.
    static bool is_column_separator(std::string_view line);
};

}  // namespace quenzo
