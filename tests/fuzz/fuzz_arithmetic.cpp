// Calculations of page text: every text either has a value or fails with
// an ExpressionFailure, quickly and in bounded memory, also when names
// stand for variables and for functions that use each other; a value
// reads back as a number, and grouping changes only its commas.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "plugins/arithmetic/decimal.h"
#include "plugins/arithmetic/expression.h"

namespace quenzo::fuzz {

using namespace quenzo::arithmetic;
namespace {

void check_value(std::string_view expression, const ArithmeticVariables& variables,
                 const ArithmeticFunctions& functions) {
    std::string plain;
    try {
        plain = evaluate(expression, false, variables, functions);
    } catch (const ExpressionFailure&) {
        return;
    }
    (void)Decimal::parse(plain);
    check_equal("grouped value", AddCommas(plain), evaluate(expression, true, variables, functions));
}

void check_tokens(std::string_view text) {
    Lexer lexer(text);
    std::size_t count = 0;
    for (lexer.gettoken(); !lexer.kind().empty(); lexer.gettoken()) {
        if (++count > text.size()) check_equal("tokens end", "more tokens than bytes", std::string(text));
    }
}

}  // namespace
}  // namespace quenzo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenzo;
    using namespace quenzo::fuzz;
    using namespace quenzo::arithmetic;
    // Calculations come from page text, which is UTF-8.
    auto input = utf8_text(data, size);
    if (!input) return 0;
    FuzzInput in(reinterpret_cast<const std::uint8_t*>(input->data()), input->size());
    const std::string_view expression = in.text();
    // The names a, b, c as variables or functions over the rest.
    ArithmeticVariables variables;
    ArithmeticFunctions functions;
    for (const char* name : {"a", "b", "c"}) {
        if (in.empty()) break;
        const bool function = in.byte() & 1;
        const std::string text(in.text());
        if (function) {
            functions[name] = text;
        } else {
            try {
                variables[name] = evaluate(text);
            } catch (const ExpressionFailure&) {
            }
        }
    }
    check_tokens(expression);
    check_value(expression, variables, functions);
    return 0;
}
