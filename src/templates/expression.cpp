/*
 * Turns expression text into a tree of nodes and evaluates that tree against a context value. The
 * text is cut into tokens, and a recursive descent over them builds the nodes under one depth
 * bound. Evaluation hands the same context down the tree: names are followed by pointer and copied
 * at the end, while a call finds its object, evaluates its arguments and then runs a function
 * value or a wrapped method. Values are charged to the budget on the way. A call may change the
 * context, so the order of evaluation matters.
 */
#include "templates/expression.h"

#include <charconv>
#include <forward_list>
#include <cstdint>

#include <glib.h>

#include "base/log.h"
#include "base/regex.h"
#include "base/strings.h"
#include "templates/context.h"
#include "templates/errors.h"
#include "templates/range.h"
#include "templates/valueops.h"
#include "templates/wrappers.h"

namespace quenzo {

namespace {

Logger expression_log("quenzo.templates");

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

template <typename T>
const T* same_kind(const Expression& other) {
    // Null when the other node is of a different kind, which makes equals() false before any field
    // is compared.
    return dynamic_cast<const T*>(&other);
}

// The pointer test settles shared nodes and two nulls at once; a null against a node is unequal.
bool same_expression(const ExpressionPtr& a, const ExpressionPtr& b) {
    return a == b || (a && b && a->equals(*b));
}

// ---- parameter lookup -------------------------------------------------------

[[noreturn]] void cannot_access(const std::string& name) {
    throw TemplateError(format("Can not access parameter: %s", name));
}

// The value one step down, or null when there is none: a pointer into
// `current` when the value lives there (no copy of big lists and maps on
// the way), else the value kept in `keep`. A template may read properties
// but never a method without calling it.
const Value* lookup_part(const Value& current, const ExpressionParameter::Part& part,
                         const std::string& full_name, std::forward_list<Value>& keep) {
    // A forward_list never moves its nodes, so pointers handed out earlier stay valid as more
    // values are kept. The newest value is at the front, where evaluate() looks for it.
    auto kept = [&keep](std::optional<Value> value) -> const Value* {
        if (!value) return nullptr;
        keep.push_front(std::move(*value));
        return &keep.front();
    };
    // Must come before the switch: a namespace is an object too, and would otherwise go through
    // property(), which copies the entry.
    if (auto dict = TemplateContextDict::from_value(current)) return dict->find(part.name);
    switch (current.type()) {
    case Value::Type::Map: return current.as_map().find(part.name);
    case Value::Type::List: {
        const auto& list = current.as_list();
        // An index past the end counts as missing: "list.2" on two items fails 2 < 2 and gives
        // null.
        if (part.index) return *part.index < list.size() ? &list[*part.index] : nullptr;
        // Naming a method without calling it is an error, while any other unknown name is just a
        // missing parameter.
        if (ExpressionListObject::has_method(part.name)) cannot_access(full_name);
        return nullptr;
    }
    case Value::Type::String: {
        if (part.index) {
            auto c = templates::utf8_char_at(current.as_string(), *part.index);
            return c ? kept(Value(std::move(*c))) : nullptr;
        }
        if (ExpressionStringObject::has_method(part.name)) cannot_access(full_name);
        return nullptr;
    }
    case Value::Type::Object: {
        if (auto range = TemplateRange::from_value(current)) {
            // Items of a range are made on demand, so there is no stored value to point at and the
            // new one goes into `keep`.
            if (part.index) return *part.index < range->size() ? kept(Value(range->at(*part.index))) : nullptr;
            if (ExpressionListObject::has_method(part.name)) cannot_access(full_name);
            return nullptr;
        }
        const auto& object = current.as_object();
        if (part.index) {
            // An index past the end of the items is missing for good. Only an object that offers
            // no items gets the number tried as a property name.
            if (auto items = object->items()) {
                if (*part.index >= items->size()) return nullptr;
                return kept(std::move((*items)[*part.index]));
            }
        }
        return kept(object->property(part.name));
    }
    default: return nullptr;
    }
}

// The function value named `key` of `object`, nullopt when it has none;
// whitelisted methods of texts, maps and lists are not looked up here.
std::optional<Value> function_value(const Value& object, const std::string& key) {
    if (auto dict = TemplateContextDict::from_value(object)) {
        const Value* v = dict->find(key);
        // A function stored as an entry comes before the built-in method of that name. An entry of
        // another kind does not hide the method: with a number stored as "pop", "ns.pop(...)"
        // still finds the method.
        if (v && v->is_function()) return *v;
        return dict->method(key);
    }
    if (object.is_map()) {
        const Value* v = object.as_map().find(key);
        if (v && v->is_function()) return *v;
    } else if (object.is_object()) {
        auto v = object.as_object()->property(key);
        if (v && v->is_function()) return v;
    }
    return std::nullopt;
}

// ---- tokens and literals ------------------------------------------------------

const Regex& token_re() {
    // Quoted texts come first so that spaces and operators inside them stay in one token. The
    // two-character operators stand before the single ones, or ">=" would be cut after ">". No
    // alternative takes a lone "=" or "!".
    static const Regex re(R"RE(
          '(?:\\'|[^'])*'
        | "(?:\\"|[^"])*"
        | [^\s'",\[\]()=!<>]+
        | == | != | >= | <= | [,\[\]()<>]
    )RE", Regex::Extended);
    return re;
}

const Regex& name_re() {
    // The first part must start with a letter; later parts may start with a digit, so "items.0" is
    // a name and "0.items" is not. No part may start with an underscore.
    static const Regex re(R"(^[^\W\d_]\w*(?:\.[^\W_]\w*)*$)");
    return re;
}

bool is_punctuation(std::string_view token) {
    static const std::vector<std::string_view> punctuation = {",", "[", "]", "(", ")", "==",
                                                              "!=", ">=", "<=", ">", "<"};
    return std::find(punctuation.begin(), punctuation.end(), token) != punctuation.end();
}

// Case matters: "AND" is an ordinary name.
bool is_keyword(std::string_view token) { return token == "and" || token == "or" || token == "not"; }

// "a.b>=2" gives "a.b", ">=" and "2". There is no arithmetic: "a-1" stays one token, which is
// neither a name nor a literal and is refused later.
std::vector<std::string> tokenize(std::string_view text) {
    std::vector<std::string> tokens;
    std::string stripped = strip(text);
    // Checked once here, not again for each of maybe a million tokens.
    const Regex::Utf8 utf8 = Regex::valid_utf8(stripped) ? Regex::Utf8::Valid : Regex::Utf8::Check;
    std::size_t pos = 0;
    for (;;) {
        while (pos < stripped.size() && g_ascii_isspace(stripped[pos])) ++pos;
        if (pos >= stripped.size()) break;
        auto m = token_re().match(stripped, pos, utf8);
        if (!m) throw ExpressionSyntaxError(">> " + stripped.substr(pos));
        tokens.emplace_back(m->str());
        pos = m->end();
    }
    return tokens;
}

void append_utf8(std::string& out, gunichar c) {
    char buf[8];
    // GLib writes at most 6 bytes and no closing null, so the length it returns decides what is
    // appended.
    out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(c, buf)));
}

// The text of a quoted token with the usual backslash escapes resolved.
std::optional<std::string> unquote(std::string_view token) {
    std::string out;
    // Needs a token of at least two characters, which parse_literal() checks before it calls.
    std::string_view body = token.substr(1, token.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != '\\' || i + 1 >= body.size()) {
            out += c;
            continue;
        }
        char e = body[++i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case '\n': break;  // an escaped line end continues the text
        case 'x':
        case 'u':
        case 'U': {
            std::size_t digits = e == 'x' ? 2 : (e == 'u' ? 4 : 8);
            // Here i stands on the letter. For \x41 alone i is 1 and the size 4, so 1 + 2 < 4
            // leaves room for both digits; with one digit less it fails.
            if (i + digits >= body.size()) return std::nullopt;
            std::string_view hex = body.substr(i + 1, digits);
            std::uint32_t code = 0;
            auto res = std::from_chars(hex.data(), hex.data() + hex.size(), code, 16);
            if (hex.size() != digits || res.ptr != hex.data() + hex.size() || !g_unichar_validate(code))
                return std::nullopt;
            append_utf8(out, code);
            i += digits;
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                std::uint32_t code = 0;
                std::size_t n = 0;
                // Reads one to three digits, starting with the one already in e: \101 gives 1, 8,
                // then 65, the letter A. The largest code is 511, so it needs no validity check.
                while (n < 3 && i < body.size() && body[i] >= '0' && body[i] <= '7') {
                    code = code * 8 + static_cast<std::uint32_t>(body[i] - '0');
                    ++i;
                    ++n;
                }
                // The loop stopped one past the last digit, and the outer loop steps on again;
                // without this the next character would be lost.
                --i;
                append_utf8(out, code);
            } else {
                // Unknown escapes stay as written.
                out += '\\';
                out += e;
            }
        }
    }
    return out;
}

std::optional<Value> parse_number(std::string_view token) {
    static const Regex int_re(R"(^([+-]?)(?:0([xX])([0-9a-fA-F]+)|0([oO])([0-7]+)|0([bB])([01]+)|([0-9]+))$)");
    static const Regex float_re(R"(^[+-]?(?:[0-9]+\.[0-9]*|\.[0-9]+|[0-9]+)(?:[eE][+-]?[0-9]+)?$)");
    if (auto m = int_re.full_match(token)) {
        int base = 10;
        // Group 8 holds plain decimal digits and is replaced when a prefix letter matched: "0x1F"
        // takes group 3 in base 16 and gives 31. "010" has no letter, so it is decimal 10, not
        // octal.
        std::string_view digits = m->str(8);
        if (m->matched(2)) base = 16, digits = m->str(3);
        else if (m->matched(4)) base = 8, digits = m->str(5);
        else if (m->matched(6)) base = 2, digits = m->str(7);
        std::int64_t value = 0;
        auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        // A whole number too big for 64 bits ends here and is not tried again as a float, so
        // 9223372036854775808 is no literal.
        if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
        // The sign was matched apart from the digits, so value is not negative here and negating
        // it cannot overflow.
        return Value(m->str(1) == "-" ? -value : value);
    }
    // Plain whole numbers have returned above; this is for forms such as "1.", ".5" and "1e3".
    if (float_re.full_match(token)) {
        std::string_view text = token;
        // from_chars accepts a leading minus but not a plus.
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        double value = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), value);
        if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
        return Value(value);
    }
    return std::nullopt;
}

std::optional<Value> parse_literal(std::string_view token) {
    if (token == "True") return Value(true);
    if (token == "False") return Value(false);
    if (token == "None") return Value();
    if (token.size() >= 2 && (token.front() == '\'' || token.front() == '"') && token.back() == token.front()) {
        auto text = unquote(token);
        // A bad escape makes the token no literal at all, which statement() reports as invalid.
        return text ? std::optional<Value>(Value(*text)) : std::nullopt;
    }
    return parse_number(token);
}

// Recursive descent over the tokens, loosest binding first. Each level of
// the tree it builds is a level of recursion here and when the tree runs
// and is freed, so the levels are counted against one bound.
class ExpressionGrammar {
public:
    ExpressionGrammar(std::vector<std::string> tokens, std::size_t max_depth)
        : tokens_(std::move(tokens)), max_depth_(max_depth) {}

    ExpressionPtr parse_all() {
        auto expr = expression();
        // The descent stops at the first token it cannot use: "a b" yields a tree for a and leaves
        // b, which must not be dropped in silence.
        if (pos_ < tokens_.size()) {
            ValueList rest;
            for (std::size_t i = pos_; i < tokens_.size(); ++i) rest.emplace_back(tokens_[i]);
            throw ExpressionSyntaxError(format("Unexpected text after expression: %s", Value(rest).repr()));
        }
        return expr;
    }

private:
    const std::string* peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
    bool next_is(std::string_view token) const { return peek() && *peek() == token; }

    const std::string& take() {
        if (pos_ >= tokens_.size()) throw ExpressionSyntaxError("Unexpected end of expression");
        return tokens_[pos_++];
    }

    using Level = NestingLevel<ExpressionSyntaxError>;

    ExpressionPtr expression() {
        auto left = and_expression();
        // Only an operator adds a level; a lone operand passes straight through.
        if (!next_is("or")) return left;
        ++pos_;
        const Level level(depth_, max_depth_);
        // Recursing on the right makes "a or b or c" into Or(a, Or(b, c)), so a long chain is as
        // deep as it has operators and counts against the bound.
        return std::make_shared<ExpressionOperator>(ExpressionOp::Or, left, expression());
    }

    ExpressionPtr and_expression() {
        // Operands of "or" are read through here, so "and" binds tighter: "a or b and c" becomes
        // Or(a, And(b, c)).
        auto left = not_expression();
        if (!next_is("and")) return left;
        ++pos_;
        const Level level(depth_, max_depth_);
        return std::make_shared<ExpressionOperator>(ExpressionOp::And, left, and_expression());
    }

    ExpressionPtr not_expression() {
        if (!next_is("not")) return comparison();
        ++pos_;
        const Level level(depth_, max_depth_);
        // The operand is a whole comparison, so "not a == b" negates the result of the comparison
        // and not a.
        return std::make_shared<ExpressionUnaryOperator>(ExpressionOp::Not, comparison());
    }

    ExpressionPtr comparison() {
        static const std::vector<std::pair<std::string_view, ExpressionOp>> operators = {
            {"==", ExpressionOp::Equal},     {"!=", ExpressionOp::NotEqual},
            {">", ExpressionOp::Greater},    {">=", ExpressionOp::GreaterEqual},
            {"<", ExpressionOp::Less},       {"<=", ExpressionOp::LessEqual},
        };
        auto left = statement();
        // Takes one operator at most. In "a < b < c" the second "<" is left over, and the caller
        // refuses it.
        for (const auto& [token, op] : operators) {
            if (next_is(token)) {
                ++pos_;
                return std::make_shared<ExpressionOperator>(op, left, statement());
            }
        }
        return left;
    }

    ExpressionPtr statement() {
        // The reference stays valid while items() parses on, because tokens_ is not changed after
        // construction.
        const std::string& token = take();
        if (token == "[") return std::make_shared<ExpressionList>(items("]"));
        // Parentheses only follow a function name and do not group, so "(a)" fails here.
        if (is_punctuation(token) || is_keyword(token))
            throw ExpressionSyntaxError(format("Unexpected token: \"%s\"", token));
        // The three constants would also match as names, so they are kept out and left to
        // parse_literal().
        if (token != "True" && token != "False" && token != "None" && name_re().full_match(token)) {
            ExpressionParameter name(token);
            if (!next_is("(")) return std::make_shared<ExpressionParameter>(std::move(name));
            ++pos_;
            return std::make_shared<ExpressionFunctionCall>(std::move(name), ExpressionList(items(")")));
        }
        auto value = parse_literal(token);
        if (!value) throw ExpressionSyntaxError(format("Invalid literal: %s", token));
        return std::make_shared<ExpressionLiteral>(std::move(*value));
    }

    // Items separated by "," up to `close`; a "," before `close` is allowed.
    std::vector<ExpressionPtr> items(std::string_view close) {
        // Brackets and argument lists nest without any operator, so they need a level of their
        // own: "[[1]]" takes two.
        const Level level(depth_, max_depth_);
        std::vector<ExpressionPtr> out;
        for (;;) {
            if (!peek()) throw ExpressionSyntaxError(format("Missing: \"%s\"", close));
            // Tested at the start of each round, which is what allows "[]" and "[1, 2,]". In "[,]"
            // the comma goes to expression() and fails there.
            if (*peek() == close) {
                ++pos_;
                return out;
            }
            out.push_back(expression());
            if (!peek()) throw ExpressionSyntaxError(format("Missing: \"%s\"", close));
            if (*peek() == ",") {
                ++pos_;
            } else if (*peek() != close) {
                throw ExpressionSyntaxError("Expected: \",\"");
            }
        }
    }

    std::vector<std::string> tokens_;
    std::size_t pos_ = 0;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
};

}  // namespace

// ---- expression objects ---------------------------------------------------------

bool ExpressionLiteral::equals(const Expression& other) const {
    auto o = same_kind<ExpressionLiteral>(other);
    // The types must match too, so 1 and 1.0 are different literals even if their values compare
    // equal.
    return o && o->value_.type() == value_.type() && o->value_ == value_;
}

ExpressionParameter::ExpressionParameter(std::string name) : name_(std::move(name)) {
    for (auto& part : split(name_, ".")) {
        // Names that do not come from the parser are checked here as well: "a..b" has an empty
        // part, and "a._b" a part with an underscore.
        if (part.empty() || part[0] == '_') throw TemplateError(format("Invalid parameter name: %s", name_));
        Part p{part, std::nullopt};
        if (all_digits(part)) {
            std::size_t index = 0;
            auto res = std::from_chars(part.data(), part.data() + part.size(), index);
            // A number too large for size_t gets no index and is looked up by name only. The
            // digits stay in the name in either case, so a map can have the key "0".
            if (res.ec == std::errc()) p.index = index;
        }
        parts_.push_back(std::move(p));
    }
}

std::optional<ExpressionParameter> ExpressionParameter::parent() const {
    // "a.b.c" gives "a.b". A single part has no parent, which call() takes to mean the context
    // itself.
    if (parts_.size() < 2) return std::nullopt;
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 1 < parts_.size(); ++i) names.push_back(parts_[i].name);
    return ExpressionParameter(join(names, "."));
}

// The result points into the context or into `keep`, so the caller must hold both for as long as
// it uses the pointer.
const Value* ExpressionParameter::lookup(const Value& context, std::forward_list<Value>& keep) const {
    const Value* current = &context;
    std::string reached;
    for (const auto& part : parts_) {
        reached += (reached.empty() ? "" : ".") + part.name;
        current = lookup_part(*current, part, name_, keep);
        if (!current) {
            // Names the step that failed, not the full name: "a.b.c" without b warns about "a.b".
            expression_log.warning("No such parameter: %s", reached);
            return nullptr;
        }
    }
    return current;
}

Value ExpressionLiteral::evaluate(const Value&) const {
    // Charged first, so that a literal over the budget is never copied.
    templates::charge_built(value_);
    return value_;
}

Value ExpressionParameter::evaluate(const Value& context) const {
    std::forward_list<Value> keep;
    const Value* value = lookup(context, keep);
    if (!value) return Value();
    templates::charge_built(*value);  // before the copy is made
    // A value made on the way (an object's property) is moved out, not
    // copied a second time.
    if (!keep.empty() && value == &keep.front()) return std::move(keep.front());
    // A kept value may also just contain the result. In "object.list.0" keep's front is the list
    // and value points at an item inside it, so the addresses differ and the item is copied.
    return *value;
}

bool ExpressionParameter::equals(const Expression& other) const {
    auto o = same_kind<ExpressionParameter>(other);
    return o && o->name_ == name_;
}

Value ExpressionList::evaluate(const Value& context) const {
    // The items are charged as they are evaluated; here their slots.
    templates::charge_built(templates::slots_cost(items_.size()));
    ValueList out;
    out.reserve(items_.size());
    // Items run from left to right, so a call in one item can change what later items see.
    for (const auto& item : items_) out.push_back(item->evaluate(context));
    return Value(std::move(out));
}

std::string ExpressionList::to_string() const {
    std::vector<std::string> texts;
    for (const auto& item : items_) texts.push_back(item->to_string());
    return "[" + join(texts, ", ") + "]";
}

bool ExpressionList::equals(const Expression& other) const {
    auto o = same_kind<ExpressionList>(other);
    // With both ends given, std::equal is false for lists of different length and does not read
    // past the shorter one.
    return o && std::equal(items_.begin(), items_.end(), o->items_.begin(), o->items_.end(), same_expression);
}

std::string_view operator_name(ExpressionOp op) {
    switch (op) {
    case ExpressionOp::Equal: return "eq";
    case ExpressionOp::NotEqual: return "ne";
    case ExpressionOp::Less: return "lt";
    case ExpressionOp::LessEqual: return "le";
    case ExpressionOp::Greater: return "gt";
    case ExpressionOp::GreaterEqual: return "ge";
    case ExpressionOp::And: return "and";
    case ExpressionOp::Or: return "or";
    case ExpressionOp::Not: return "not";
    }
    return "?";
}

ExpressionOperator::ExpressionOperator(ExpressionOp op, ExpressionPtr left, ExpressionPtr right)
    : op_(op), left_(std::move(left)), right_(std::move(right)) {}

Value ExpressionOperator::evaluate(const Value& context) const {
    Value a = left_->evaluate(context);
    // Both sides are evaluated whatever the operator, so "and" and "or" do not stop early: in "a
    // and f()" f is called even when a is false.
    Value b = right_->evaluate(context);
    switch (op_) {
    case ExpressionOp::Equal: return Value(templates::values_equal(a, b));
    case ExpressionOp::NotEqual: return Value(!templates::values_equal(a, b));
    case ExpressionOp::Less: return Value(templates::compare_values(a, b, "<") < 0);
    case ExpressionOp::LessEqual: return Value(templates::compare_values(a, b, "<=") <= 0);
    case ExpressionOp::Greater: return Value(templates::compare_values(a, b, ">") > 0);
    case ExpressionOp::GreaterEqual: return Value(templates::compare_values(a, b, ">=") >= 0);
    // The result is whatever bitwise_and() makes of the two values, not a plain test of their
    // truth.
    case ExpressionOp::And: return templates::bitwise_and(a, b);
    case ExpressionOp::Or: return templates::bitwise_or(a, b);
    case ExpressionOp::Not: break;
    }
    // The constructor accepts every operator, so a binary node built with Not fails only when it
    // is evaluated; the unary node checks its operator when it is built.
    throw std::logic_error("not a binary operator");
}

std::string ExpressionOperator::to_string() const {
    return format("OP(%s, %s, %s)", operator_name(op_), left_->to_string(), right_->to_string());
}

bool ExpressionOperator::equals(const Expression& other) const {
    auto o = same_kind<ExpressionOperator>(other);
    return o && o->op_ == op_ && same_expression(left_, o->left_) && same_expression(right_, o->right_);
}

ExpressionUnaryOperator::ExpressionUnaryOperator(ExpressionOp op, ExpressionPtr operand)
    : op_(op), operand_(std::move(operand)) {
    if (op_ != ExpressionOp::Not) throw std::logic_error("not a unary operator");
}

Value ExpressionUnaryOperator::evaluate(const Value& context) const {
    // Gives a boolean whatever kind of value the operand has.
    return Value(!operand_->evaluate(context).truthy());
}

std::string ExpressionUnaryOperator::to_string() const {
    return format("OP(%s, %s)", operator_name(op_), operand_->to_string());
}

bool ExpressionUnaryOperator::equals(const Expression& other) const {
    auto o = same_kind<ExpressionUnaryOperator>(other);
    return o && o->op_ == op_ && same_expression(operand_, o->operand_);
}

Value ExpressionFunctionCall::evaluate(const Value& context) const { return call(context); }

Value ExpressionFunctionCall::call(const Value& context) const {
    auto parent = function_.parent();
    const std::string& key = function_.key();
    // The object is looked up without copying it; since the arguments may
    // change the context (pop, update), it is looked up again after them.
    auto find_object = [&](std::forward_list<Value>& keep) {
        // A plain "f(x)" has no parent, so f is looked for in the context itself.
        const Value* object = parent ? parent->lookup(context, keep) : &context;
        if (!object || object->is_null()) throw TemplateError(format("No such object: %s", parent->name()));
        return object;
    };
    std::forward_list<Value> keep;
    const Value* object = find_object(keep);
    // fn is a copy of the function value, so it can still be called if the arguments remove or
    // replace the entry it came from.
    if (auto fn = function_value(*object, key)) {
        Value args = args_.evaluate(context);
        // Created after the arguments have been evaluated, so that it spans the call alone.
        templates::CallCharge charge;
        return charge.finish(fn->as_function()->call(args.as_list()));
    }
    // Checked before the arguments run, so a wrong method name fails without their side effects.
    if (!has_wrapped_method(*object, key)) throw TemplateError(format("Not a valid function: %s", function_.name()));
    Value args = args_.evaluate(context);
    // object may point into `keep`, so it must not be used between this line and the next lookup.
    keep.clear();
    object = find_object(keep);
    // The arguments may have put another kind of value under the same name, so the first check no
    // longer counts. If they removed it, as in "ns.list.f(ns.pop("list"))", find_object() has
    // already thrown instead of leaving a stale pointer.
    if (!has_wrapped_method(*object, key)) throw TemplateError(format("Not a valid function: %s", function_.name()));
    templates::CallCharge charge;
    return charge.finish(call_wrapped_method(*object, key, args.as_list()));
}

std::string ExpressionFunctionCall::to_string() const {
    return format("CALL(%s: %s)", function_.name(), args_.to_string());
}

bool ExpressionFunctionCall::equals(const Expression& other) const {
    auto o = same_kind<ExpressionFunctionCall>(other);
    return o && o->function_.name() == function_.name() && args_.equals(o->args_);
}

ExpressionPtr ExpressionParser::parse(std::string_view text, std::size_t max_depth) const {
    // Each call has its own grammar object, so parses share no position or depth. Blank text gives
    // no tokens and fails with "Unexpected end of expression".
    return ExpressionGrammar(tokenize(text), max_depth).parse_all();
}

}  // namespace quenzo
