#pragma once
// The small calculator language of the inline calculator: whole numbers of
// any size, reals (double precision), complex numbers, texts, truth values
// and sequences; the usual operators with their usual binding (with "**"
// for power and "^" for exclusive or, as programmers write them); and a
// fixed table of mathematical functions and constants. Nothing else can be
// named or run, so any text from a page can be handed to it.
//
// Failures are CalculatorFailure with the kind of failure ("SyntaxError",
// "NameError", "ZeroDivisionError", "ValueError", "TypeError",
// "OverflowError") and a detail. Sizes are bounded: nesting, whole
// numbers (they fail beyond about a million bits, and cannot be written
// with more than 4300 digits) and texts.
//
// Plain functions; safe on any thread.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quenzo {

class CalculatorFailure : public std::runtime_error {
public:
    CalculatorFailure(std::string kind, const std::string& detail)
        : std::runtime_error(kind + ": " + detail), kind_(std::move(kind)) {}
    const std::string& kind() const { return kind_; }

private:
    std::string kind_;
};

// The value of the expression as its result text: "12", "2.0", "1e-05",
// "(1+2j)", "True", a text as it is, "(0.5, 1)".
std::string calculate_text(std::string_view expression);

}  // namespace quenzo
