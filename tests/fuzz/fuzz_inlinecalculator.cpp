// The inline calculator's language and text forms: every text either
// gives a result or fails with an ExpressionError, quickly and in bounded
// memory; a result is UTF-8 and puts its text behind the expression.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "plugins/inlinecalculator/inlinecalculator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    // Expressions come from page text, which is UTF-8.
    auto input = utf8_text(data, size);
    if (!input) return 0;
    try {
        const std::string result = InlineCalculator::process_text(*input);
        if (!is_valid_utf8(result)) check_equal("result is UTF-8", std::string(*input), result);
        if (input->find('\n') == std::string_view::npos && result.find("= ") == std::string::npos)
            check_equal("result follows \"= \"", std::string(*input), result);
    } catch (const ExpressionError&) {
    }
    return 0;
}
