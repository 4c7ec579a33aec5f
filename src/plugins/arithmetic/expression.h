#pragma once
// Calculations as people write them in running text: "1,250 + 750",
// "200 x 5%", "2x3", "(price + tax) x 12", where names stand for the
// variables and functions that earlier lines of the page defined. The text
// is read into tokens (Lexer), the tokens into a flat sequence of numbers,
// operators and parentheses, and that sequence is computed with Decimal
// (exact, 100 significant digits). Nothing but this arithmetic runs.
//
// Plain functions over values; safe on any thread.

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenzo::arithmetic {

// An expression that has no value. Not a message for the user: the
// arithmetic plugin logs it or passes it on.
class ExpressionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Name -> value text (a number, possibly with thousands separators).
using ArithmeticVariables = std::map<std::string, std::string>;
// Name -> expression text, computed each time the name is used.
using ArithmeticFunctions = std::map<std::string, std::string>;

// Reads a text token by token. Kinds: "f" number (with commas and a
// trailing "%"), "x" a multiplication written as an x between operands,
// "n" name, "o" operator, "r" line end, "u" any other character (its value
// is the character followed by "***"), "" the end of the text. Only U+0020
// counts as white space.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // Moves to the next token and sets kind() and value().
    void gettoken();
    const std::string& kind() const { return kind_; }
    const std::string& value() const { return value_; }

private:
    bool at_enclosed_x() const;

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string kind_;
    std::string value_;
};

// The value of the expression as text ("2.50", "1E+1", with grouping
// "1,001"). Tokens left over after the expression are ignored: "2 3" is 2.
// Throws ExpressionFailure when the text has no value: an undefined name,
// an ill-formed expression, division by zero, an invalid operation, an
// overflow, or functions that refer to each other too deeply.
std::string evaluate(std::string_view expression, bool use_digit_grouping = true,
                     const ArithmeticVariables& variables = {}, const ArithmeticFunctions& functions = {});

// "1234567.891" -> "1,234,567.891"; existing commas are dropped first; the
// part from "." or "E" on is left as it is.
std::string AddCommas(std::string_view number);

}  // namespace quenzo::arithmetic
