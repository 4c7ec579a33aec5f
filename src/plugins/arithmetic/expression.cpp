/*
 * Evaluates a written expression in two passes and returns the result as text. SequenceBuilder
 * pulls tokens from Lexer and flattens them into number and operator strings, replacing variables
 * by their values and functions by the results of evaluating them recursively. SequenceCalculator
 * then parses that flat list again by precedence and computes it with Decimal. One Limits object
 * is passed by reference through all nested evaluations, so the bounds on depth and work hold for
 * the whole expression. Failures in these passes are thrown as ExpressionFailure.
 */
#include "plugins/arithmetic/expression.h"

#include <glib.h>

#include <utility>
#include <vector>

#include "plugins/arithmetic/decimal.h"

namespace quenzo::arithmetic {

namespace {

// Functions whose values need other functions, and so on: deeper than
// this is taken for a cycle.
constexpr int MAX_FUNCTION_DEPTH = 32;
// Functions used twice by functions used twice ... double the work at
// every level; this many function values per expression is plenty.
constexpr int MAX_FUNCTION_EVALUATIONS = 10000;
// Nested parentheses and chains of powers.
constexpr int MAX_NESTING = 200;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The character at `pos` and its length in bytes; an invalid byte is a
// character of its own that is neither a letter nor a digit.
std::pair<gunichar, std::size_t> char_at(std::string_view text, std::size_t pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) return {c, 1};
    const gunichar u = g_utf8_get_char_validated(text.data() + pos, static_cast<gssize>(text.size() - pos));
    // GLib reports invalid and incomplete sequences by these two values. Stepping over one byte
    // guarantees that a scan moves forward and picks up again at the next readable character.
    if (u == static_cast<gunichar>(-1) || u == static_cast<gunichar>(-2)) return {0xFFFD, 1};
    const char* next = g_utf8_next_char(text.data() + pos);
    return {u, static_cast<std::size_t>(next - (text.data() + pos))};
}

bool is_word_char(gunichar c) { return c == '_' || g_unichar_isalnum(c); }
bool is_decimal_digit(gunichar c) { return g_unichar_isdigit(c); }

// Length of a number at the start of `text`, 0 when there is none.
std::size_t number_length(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && is_ascii_digit(text[i])) {
        while (i < text.size() && (is_ascii_digit(text[i]) || text[i] == ',')) ++i;
        if (i < text.size() && text[i] == '.') {
            ++i;
            while (i < text.size() && is_ascii_digit(text[i])) ++i;
        }
    } else {
        // Without a leading digit only a point followed by a digit counts as a number. "-.5" gives
        // 0 here, so its minus becomes an operator and ".5" the number after it.
        if (text.empty() || text[0] != '.' || text.size() < 2 || !is_ascii_digit(text[1])) return 0;
        i = 1;
        while (i < text.size() && is_ascii_digit(text[i])) ++i;
    }
    // The percent sign belongs to the number token; the builder later turns it into a division.
    if (i < text.size() && text[i] == '%') ++i;
    return i;
}

std::string without_commas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ',') out += c;
    return out;
}

struct Limits {
    // The depth falls again as each evaluation finishes, while the evaluation count only grows.
    int depth = 0;
    int evaluations = 0;
};

std::string evaluate_with(std::string_view expression, const ArithmeticVariables& variables,
                          const ArithmeticFunctions& functions, Limits& limits);

// Turns tokens into the flat sequence of numbers and operators.
class SequenceBuilder {
public:
    SequenceBuilder(std::string_view text, const ArithmeticVariables& variables, const ArithmeticFunctions& functions,
                    Limits& limits)
        : lexer_(text), variables_(variables), functions_(functions), limits_(limits) {
        // Reads the first token ahead: each grammar method expects its token to be current already
        // and leaves the next one current when it returns.
        lexer_.gettoken();
    }

    std::vector<std::string> build() {
        expression();
        // Moves the sequence out, so a builder serves for one call.
        return std::move(sequence_);
    }

private:
    const std::string& value() const { return lexer_.value(); }
    void emit(std::string piece) { sequence_.push_back(std::move(piece)); }
    void advance() { lexer_.gettoken(); }

    void expression() {
        // The counter bounds recursion on the call stack. It is not lowered when something throws,
        // which does no harm because the builder is then discarded.
        if (++nesting_ > MAX_NESTING) throw ExpressionFailure("expression nested too deeply");
        term();
        while (value() == "+" || value() == "-") {
            emit(value());
            advance();
            term();
        }
        --nesting_;
    }

    void term() {
        power();
        while (value() == "*" || value() == "/" || value() == "x") {
            // A multiplication "x" is written as "*", the only form the calculator knows.
            emit(value() == "x" ? "*" : value());
            advance();
            power();
        }
    }

    void power() {
        if (++nesting_ > MAX_NESTING) throw ExpressionFailure("expression nested too deeply");
        factor();
        // Both spellings of the power operator become "**". The method calls itself for the right
        // side, so long chains count towards the nesting limit too.
        if (value() == "^" || value() == "**") {
            emit("**");
            advance();
            power();
        }
        --nesting_;
    }

    // Takes at most one sign and one operand. A token that fits no branch emits nothing, which
    // leaves an operator without its operand for the calculator to reject.
    void factor() {
        if (lexer_.kind().empty()) throw ExpressionFailure("expression ends early");
        if (value() == "+" || value() == "-") {
            emit(value());
            advance();
        }
        const std::string& kind = lexer_.kind();
        if (kind == "f") {
            // 12.5% becomes the three pieces 12.5, / and 100.
            const bool percent = value().back() == '%';
            std::string number = without_commas(value());
            if (percent) number.pop_back();
            emit(std::move(number));
            if (percent) {
                emit("/");
                emit("100");
            }
            advance();
        } else if (kind == "o" && value() == "(") {
            // If the text ends before the closing parenthesis, none is emitted and the calculator
            // finds it missing. Reading on at the end of the text is harmless, as the lexer just
            // reports the end again.
            emit("(");
            advance();
            expression();
            // Whatever stands here is taken for the closing parenthesis;
            // anything else leaves a sequence that does not compute.
            if (!lexer_.kind().empty()) emit(value());
            advance();
        } else if (kind == "n") {
            name();
        }
    }

    void name() {
        std::string name = value();
        advance();
        // Neighbouring words form one name joined by single blanks, however many were typed. A
        // lone "x" ends the name, so "net price x 2" multiplies the variable "net price" by 2.
        while (lexer_.kind() == "n" && value() != "x") {
            name += ' ';
            name += value();
            advance();
        }
        // Variables win over functions of the same name. The value is emitted as a single piece,
        // so it must be a plain number once its commas are gone; an expression stored here would
        // be refused.
        if (auto variable = variables_.find(name); variable != variables_.end()) {
            emit(without_commas(variable->second));
        } else if (auto function = functions_.find(name); function != functions_.end()) {
            // A function that names itself is a counter (its value comes
            // from the variable of the same name): inside others it is 0.
            if (function->second.find(name) != std::string::npos) {
                emit("0");
            } else {
                // The function is reduced to one number before it joins the sequence, so it acts
                // as if it stood in parentheses: with f as "1 + 2", "f * 3" gives 9.
                emit(evaluate_with(function->second, variables_, functions_, limits_));
            }
        } else {
            // This piece cannot be read as a number, so the calculation fails with a message that
            // contains the unknown name.
            emit(name + " undefined");
        }
    }

    Lexer lexer_;
    const ArithmeticVariables& variables_;
    const ArithmeticFunctions& functions_;
    Limits& limits_;
    std::vector<std::string> sequence_;
    int nesting_ = 0;
};

// Computes a sequence: parentheses, signs (several may follow each
// other), "**" to the right binding tighter than a sign on its left,
// "*" "/" then "+" "-" to the left.
class SequenceCalculator {
public:
    // Keeps only a reference, so the pieces must outlive the calculator.
    explicit SequenceCalculator(const std::vector<std::string>& pieces) : pieces_(pieces) {}

    Decimal calculate() {
        Decimal result = expression();
        // Leftover pieces mean the sequence was not one complete expression, so the value found so
        // far must not be returned.
        if (pos_ != pieces_.size()) ill_formed();
        return result;
    }

private:
    [[noreturn]] static void ill_formed() { throw ExpressionFailure("ill-formed expression"); }
    bool at(std::string_view piece) const { return pos_ < pieces_.size() && pieces_[pos_] == piece; }

    Decimal expression() {
        Decimal result = term();
        while (at("+") || at("-")) {
            const bool minus = at("-");
            ++pos_;
            Decimal right = term();
            // Folding from the left makes 10 - 4 - 3 come out as 3.
            result = minus ? result - right : result + right;
        }
        return result;
    }

    Decimal term() {
        Decimal result = unary();
        while (at("*") || at("/")) {
            const bool divide = at("/");
            ++pos_;
            Decimal right = unary();
            result = divide ? result / right : result * right;
        }
        return result;
    }

    Decimal unary() {
        if (at("-") || at("+")) {
            const bool minus = at("-");
            ++pos_;
            nest();
            // Recursing takes one sign after another and then a whole power, so the pieces "-",
            // "2", "**", "2" give -4. A plus is applied as well, which rounds the operand.
            Decimal operand = unary();
            --nesting_;
            return minus ? -operand : +operand;
        }
        return power();
    }

    Decimal power() {
        Decimal base = atom();
        if (!at("**")) return base;
        ++pos_;
        nest();
        // Going back through unary() lets the exponent carry its own sign and a further power: 2
        // ** 3 ** 2 is 2 to the 9th, 512.
        Decimal exponent = unary();
        --nesting_;
        return base.pow(exponent);
    }

    Decimal atom() {
        if (pos_ >= pieces_.size()) ill_formed();
        if (at("(")) {
            ++pos_;
            nest();
            Decimal inner = expression();
            --nesting_;
            if (!at(")")) ill_formed();
            ++pos_;
            return inner;
        }
        const std::string& piece = pieces_[pos_];
        // Plus and minus are not listed because unary() has consumed them before control gets
        // here.
        if (piece == ")" || piece == "*" || piece == "/" || piece == "**") ill_formed();
        ++pos_;
        try {
            return Decimal::parse(piece);
        } catch (const DecimalFailure&) {
            // Translated here rather than in evaluate_with() so that the message can show the
            // offending piece.
            throw ExpressionFailure("not a number: " + piece);
        }
    }

    void nest() {
        if (++nesting_ > MAX_NESTING) throw ExpressionFailure("expression nested too deeply");
    }

    const std::vector<std::string>& pieces_;
    std::size_t pos_ = 0;
    int nesting_ = 0;
};

std::string evaluate_with(std::string_view expression, const ArithmeticVariables& variables,
                          const ArithmeticFunctions& functions, Limits& limits) {
    // The outermost expression counts as one evaluation as well. Both limits are tested before any
    // parsing, so a cycle of functions stops at a fixed depth.
    if (++limits.evaluations > MAX_FUNCTION_EVALUATIONS) throw ExpressionFailure("too many function values");
    if (++limits.depth > MAX_FUNCTION_DEPTH) throw ExpressionFailure("functions nested too deeply");
    const std::vector<std::string> sequence = SequenceBuilder(expression, variables, functions, limits).build();
    std::string result;
    try {
        result = SequenceCalculator(sequence).calculate().to_string();
    } catch (const DecimalFailure& failure) {
        // Overflow, division by zero and invalid operations surface here, so callers have a single
        // exception type to handle. The depth is not restored on a throw, since the whole
        // evaluation is abandoned with its Limits.
        throw ExpressionFailure(failure.what());
    }
    --limits.depth;
    return result;
}

}  // namespace

bool Lexer::at_enclosed_x() const {
    // Needs a neighbour on both sides, which also keeps the two lookups below in range. In "3x4"
    // the x is an operator; in "3xa" a letter follows, so "xa" is read as a name.
    if (text_[pos_] != 'x' || pos_ == 0 || pos_ + 1 >= text_.size()) return false;
    const char before = text_[pos_ - 1];
    if (!is_ascii_digit(before) && before != '.' && before != ')') return false;
    const gunichar after = char_at(text_, pos_ + 1).first;
    return !is_word_char(after) || is_decimal_digit(after);
}

// The order of the tests matters. The enclosed x comes before names, or "3x4" would yield a name
// "x4", and "**" comes before the single operators, or it would split in two. Only blanks are
// skipped; a line break is a token of its own.
void Lexer::gettoken() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    if (pos_ >= text_.size()) {
        // An empty kind marks the end, and further calls keep returning it.
        kind_.clear();
        value_.clear();
        return;
    }
    const std::string_view rest = text_.substr(pos_);
    auto take = [this](const char* kind, std::size_t length) {
        kind_ = kind;
        value_.assign(text_.substr(pos_, length));
        pos_ += length;
    };
    if (rest[0] == '\n') return take("r", 1);
    if (std::size_t length = number_length(rest)) return take("f", length);
    if (at_enclosed_x()) return take("x", 1);
    const auto [first, first_length] = char_at(text_, pos_);
    // A name starts with a letter or underscore and may contain digits after that, as in "item2".
    if (is_word_char(first) && !is_decimal_digit(first)) {
        std::size_t end = pos_ + first_length;
        while (end < text_.size()) {
            const auto [c, length] = char_at(text_, end);
            if (!is_word_char(c)) break;
            end += length;
        }
        return take("n", end - pos_);
    }
    if (rest.starts_with("**")) return take("o", 2);
    if (std::string_view("+-*/^()").find(rest[0]) != std::string_view::npos) return take("o", 1);
    take("u", first_length);
    // The added stars keep the value from matching any operator. Where a closing parenthesis is
    // expected, this text lands in the sequence and makes the calculation fail.
    value_ += "***";
}

std::string evaluate(std::string_view expression, bool use_digit_grouping, const ArithmeticVariables& variables,
                     const ArithmeticFunctions& functions) {
    Limits limits;
    std::string result = evaluate_with(expression, variables, functions, limits);
    // Grouping is applied only to the finished result; function values used inside the expression
    // stay free of commas, which Decimal::parse() would refuse.
    return use_digit_grouping ? AddCommas(result) : result;
}

std::string AddCommas(std::string_view number) {
    // Existing commas go first, so grouping an already grouped number does not double them. The
    // sign is set aside so that -123 does not turn into "-,123".
    std::string text = without_commas(number);
    std::string sign;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        sign = text.substr(0, 1);
        text.erase(0, 1);
    }
    // Only digits before the point or exponent are grouped. A mark that is missing gives npos, the
    // largest value, so the minimum picks whichever comes first or the whole text.
    const std::size_t end = std::min(text.find('.'), text.find('E'));
    const std::string integer = text.substr(0, end);
    const std::string rest = end == std::string::npos ? std::string() : text.substr(end);
    std::string grouped;
    for (std::size_t i = 0; i < integer.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: 1234567 gets
        // one with 6 left and one with 3 left, "1,234,567".
        if (i > 0 && (integer.size() - i) % 3 == 0) grouped += ',';
        grouped += integer[i];
    }
    return sign + grouped + rest;
}

}  // namespace quenzo::arithmetic
