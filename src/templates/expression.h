#pragma once
// The expressions inside template instructions: a small language that reads
// values by dotted name, compares and combines them, builds lists and calls
// only function values and the whitelisted methods of texts, mappings and
// lists (templates/wrappers.h). It never runs anything else.

#include <cstddef>
#include <forward_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/strings.h"
#include "base/value.h"
#include "parse/ruleparser.h"

namespace quenzo {

// A malformed expression; the template parser adds the file and position.
class ExpressionSyntaxError : public ParserError {
public:
    explicit ExpressionSyntaxError(std::string msg) : ParserError(std::move(msg)) {}
    const char* class_name() const noexcept override { return "ExpressionSyntaxError"; }
};

// Expressions are values themselves so that a parsed template can keep them
// among an element's attributes; templates never see them.
class Expression : public ValueObject {
public:
    std::optional<Value> property(std::string_view) const override { return std::nullopt; }
    // `context` is the run's namespace: a TemplateContextDict or a mapping.
    // Failures are TemplateErrors (or whatever a called function throws).
    // What it builds is charged to the run's budget (BuiltValuesMeter).
    virtual Value evaluate(const Value& context) const = 0;
    // Text form for logs and messages.
    std::string to_string() const override = 0;
    // Same kind with equal parts.
    virtual bool equals(const Expression& other) const = 0;
};

using ExpressionPtr = std::shared_ptr<const Expression>;

inline bool operator==(const Expression& a, const Expression& b) { return a.equals(b); }

class ExpressionLiteral : public Expression {
public:
    explicit ExpressionLiteral(Value value) : value_(std::move(value)) {}
    const Value& value() const { return value_; }
    Value evaluate(const Value&) const override;
    std::string to_string() const override { return value_.repr(); }
    bool equals(const Expression& other) const override;

private:
    Value value_;
};

// A dotted name such as «page.title» or «items.0»; parts made of digits
// index lists and texts.
class ExpressionParameter : public Expression {
public:
    struct Part {
        std::string name;
        std::optional<std::size_t> index;  // set for whole-number parts
    };

    // Fails with "Invalid parameter name: %s" for an empty part or a part
    // that begins with "_": such names could reach internals.
    explicit ExpressionParameter(std::string name);

    const std::string& name() const { return name_; }
    const std::vector<Part>& parts() const { return parts_; }
    // The last part.
    const std::string& key() const { return parts_.back().name; }
    // All parts but the last; nullopt for a one-part name, whose parent is
    // the context itself.
    std::optional<ExpressionParameter> parent() const;

    // A missing name logs "No such parameter: %s" and gives null.
    Value evaluate(const Value& context) const override;
    // The value without copying it where it lives in the context; values
    // made on the way are kept in `keep`. Null when missing (logged).
    const Value* lookup(const Value& context, std::forward_list<Value>& keep) const;
    std::string to_string() const override { return "PARAM(" + name_ + ")"; }
    bool equals(const Expression& other) const override;

private:
    std::string name_;
    std::vector<Part> parts_;
};

class ExpressionList : public Expression {
public:
    explicit ExpressionList(std::vector<ExpressionPtr> items = {}) : items_(std::move(items)) {}
    const std::vector<ExpressionPtr>& expressions() const { return items_; }
    Value evaluate(const Value& context) const override;
    std::string to_string() const override;
    bool equals(const Expression& other) const override;

private:
    std::vector<ExpressionPtr> items_;
};

enum class ExpressionOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, And, Or, Not };

// Name of an operator in text forms ("eq", "and", "not", ...).
std::string_view operator_name(ExpressionOp op);

class ExpressionOperator : public Expression {
public:
    ExpressionOperator(ExpressionOp op, ExpressionPtr left, ExpressionPtr right);
    ExpressionOp op() const { return op_; }
    // Both sides are always evaluated, left first.
    Value evaluate(const Value& context) const override;
    std::string to_string() const override;
    bool equals(const Expression& other) const override;

private:
    ExpressionOp op_;
    ExpressionPtr left_, right_;
};

class ExpressionUnaryOperator : public Expression {
public:
    ExpressionUnaryOperator(ExpressionOp op, ExpressionPtr operand);
    Value evaluate(const Value& context) const override;
    std::string to_string() const override;
    bool equals(const Expression& other) const override;

private:
    ExpressionOp op_;
    ExpressionPtr operand_;
};

class ExpressionFunctionCall : public Expression {
public:
    ExpressionFunctionCall(ExpressionParameter function, ExpressionList args)
        : function_(std::move(function)), args_(std::move(args)) {}
    const ExpressionParameter& function() const { return function_; }
    // The function is the parent's item or property of that name when it is
    // a function value, else a whitelisted method of a text, mapping or
    // list; anything else fails with "Not a valid function: %s".
    Value evaluate(const Value& context) const override;
    std::string to_string() const override;
    bool equals(const Expression& other) const override;

private:
    // The function's result, charged to the run (templates::CallCharge).
    Value call(const Value& context) const;

    ExpressionParameter function_;
    ExpressionList args_;
};

// How deep a template may nest: IF and FOR blocks, and within one
// instruction's expression brackets, calls, "not" and each operand of a
// chain of "and" or "or" (which group to the right). Parsing, running and
// freeing recurse once per level, so a hostile template must end with an
// error rather than with the process. The bound is shared: an expression
// inside nested blocks has the levels they leave.
inline constexpr std::size_t MAX_TEMPLATE_NESTING = 1000;

// One level deeper in `depth` for the time of a nested part; past `max`
// levels it fails with a `Failure` saying so, or saying `past` when given.
template <class Failure>
class NestingLevel {
public:
    NestingLevel(std::size_t& depth, std::size_t max, std::string_view past = {}) : depth_(depth) {
        if (depth_ >= max)
            throw Failure(past.empty() ? format("Too deeply nested: more than %i levels", MAX_TEMPLATE_NESTING)
                                       : std::string(past));
        ++depth_;
    }
    ~NestingLevel() { --depth_; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    std::size_t& depth_;
};

class ExpressionParser {
public:
    // One expression, or ExpressionSyntaxError; "Too deeply nested: more
    // than %i levels" past `max_depth` levels.
    ExpressionPtr parse(std::string_view text, std::size_t max_depth = MAX_TEMPLATE_NESTING) const;
};

}  // namespace quenzo
