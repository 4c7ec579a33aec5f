/*
 * Parses and runs the text, then joins the output pieces; render drops the run, so there a failed
 * run shows only as the text written before it stopped.
 */
#pragma once
// Runs template text in tests.

#include <string>
#include <string_view>

#include "base/strings.h"
#include "templates/template.h"

namespace quenzo::testing {

struct Rendered {
    std::string text;
    TemplateRun run;
};

inline Rendered render_run(std::string_view text, const ValueMap& context = {}) {
    Template::Output output;
    auto run = Template::from_text(text)->process(output, context);
    return {join(output, ""), run};
}

inline std::string render(std::string_view text, const ValueMap& context = {}) {
    return render_run(text, context).text;
}

}  // namespace quenzo::testing
