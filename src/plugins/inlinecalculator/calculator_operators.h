#pragma once
// The operators of the calculator language on values: arithmetic with
// the usual promotion from whole numbers to reals to complex numbers,
// bitwise operations on whole numbers, comparisons and the signs.

#include <string>

#include "plugins/inlinecalculator/calculator_value.h"

namespace quenzo::calc {

// "+", "-", "*", "/", "//", "%" and "**".
CalcValue arithmetic(const std::string& op, const CalcValue& a, const CalcValue& b);
// "|", "^", "&", "<<" and ">>".
CalcValue bitwise(const std::string& op, const CalcValue& a, const CalcValue& b);
// "<", "<=", ">", ">=", "==" and "!=".
bool comparison(const std::string& op, const CalcValue& a, const CalcValue& b);
bool equal(const CalcValue& a, const CalcValue& b);
// "+", "-" and "~".
CalcValue unary(const std::string& op, const CalcValue& x);

Complex complex_divide(Complex a, Complex b);

}  // namespace quenzo::calc
