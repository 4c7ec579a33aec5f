#pragma once
// The fixed table of mathematical functions and constants of the
// calculator language: the only names an expression can use.

#include <string>
#include <vector>

#include "plugins/inlinecalculator/calculator_value.h"

namespace quenzo::calc {

using Arguments = std::vector<CalcValue>;

// The constant or function of that name; NameError for any other name.
CalcValue lookup_name(const std::string& name);
// Calls the function of that name, which lookup_name has found.
CalcValue call_function(const std::string& name, const Arguments& args);

}  // namespace quenzo::calc
