/*
 * Turns the text of an expression into the text of its result: calculate_text parses it into a
 * tree, calc_evaluate works out the tree recursively with operands before their operator, and
 * value_text writes the final value.
 */
#include "plugins/inlinecalculator/calculator.h"

#include <utility>

#include "plugins/inlinecalculator/calculator_functions.h"
#include "plugins/inlinecalculator/calculator_operators.h"
#include "plugins/inlinecalculator/calculator_parser.h"

namespace quenzo {

namespace calc {
namespace {

CalcValue calc_evaluate(const CalcNode& node) {
    switch (node.kind) {
    case CalcNode::Literal:
        return node.value;
    case CalcNode::Name:
        return lookup_name(node.name);
    // The name is resolved before the arguments are evaluated, so an unknown name is reported
    // ahead of a failure inside them. The check also keeps constants away from call_function,
    // which needs a name from its table: pi(2) fails here.
    case CalcNode::Call: {
        const CalcValue f = lookup_name(node.name);
        if (!f.is_function()) fail("TypeError", std::string("'") + type_name(f) + "' object is not callable");
        Arguments args;
        for (const auto& child : node.children) args.push_back(calc_evaluate(*child));
        return call_function(node.name, args);
    }
    case CalcNode::Tuple: {
        CalcSequence items;
        for (const auto& child : node.children) items.push_back(calc_evaluate(*child));
        return items;
    }
    case CalcNode::Unary:
        return unary(node.name, calc_evaluate(*node.children[0]));
    case CalcNode::Binary: {
        const CalcValue a = calc_evaluate(*node.children[0]);
        const CalcValue b = calc_evaluate(*node.children[1]);
        if (node.name == "|" || node.name == "^" || node.name == "&" || node.name == "<<" || node.name == ">>")
            return bitwise(node.name, a, b);
        return arithmetic(node.name, a, b);
    }
    // In a chain such as 1 < 5 < 3 the right operand becomes the next left one, so no operand is
    // evaluated twice, and the first false link skips the rest.
    case CalcNode::Compare: {
        CalcValue left = calc_evaluate(*node.children[0]);
        for (std::size_t i = 0; i < node.operators.size(); ++i) {
            CalcValue right = calc_evaluate(*node.children[i + 1]);
            if (!comparison(node.operators[i], left, right)) return false;
            left = std::move(right);
        }
        return true;
    }
    // The result is the deciding operand, not a truth value: left 0 with right 5 gives 0, left 2
    // gives 5. The right side is evaluated only when the left is true.
    case CalcNode::And: {
        CalcValue left = calc_evaluate(*node.children[0]);
        return truth(left) ? calc_evaluate(*node.children[1]) : left;
    }
    case CalcNode::Or: {
        CalcValue left = calc_evaluate(*node.children[0]);
        return truth(left) ? left : calc_evaluate(*node.children[1]);
    }
    case CalcNode::Not:
        return !truth(calc_evaluate(*node.children[0]));
    }
    return {};
}

}  // namespace
}  // namespace calc

std::string calculate_text(std::string_view expression) {
    const calc::CalcNodePtr tree = calc::parse_expression(expression);
    return calc::value_text(calc::calc_evaluate(*tree));
}

}  // namespace quenzo
