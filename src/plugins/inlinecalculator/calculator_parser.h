#pragma once
// Reading an expression of the calculator language into its syntax tree.
// The depth of the tree is bounded, so that evaluating and freeing it
// cannot exhaust the stack.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/inlinecalculator/calculator_value.h"

namespace quenzo::calc {

struct CalcNode {
    enum Kind { Literal, Name, Call, Tuple, Unary, Binary, Compare, And, Or, Not } kind;
    CalcValue value;                     // Literal
    std::string name;                    // Name, Call; operator of Unary, Binary
    std::vector<std::string> operators;  // Compare
    std::vector<std::unique_ptr<CalcNode>> children;
    int depth = 1;

    // Long chains such as "1+1+1+..." make deep trees too; evaluating and
    // freeing them recurses, so their depth is bounded like nesting.
    void add(std::unique_ptr<CalcNode> child);
};
using CalcNodePtr = std::unique_ptr<CalcNode>;

// The tree of a whole expression; SyntaxError when it is not one.
CalcNodePtr parse_expression(std::string_view text);

}  // namespace quenzo::calc
