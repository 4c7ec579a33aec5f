/*
 * Turns the text of an expression into an owned syntax tree in two passes. The tokenizer first
 * reads the whole text into tokens, with literals already converted to values. The parser then
 * descends through the precedence levels, from "or" down to names, literals and parentheses, with
 * tighter operators ending up deeper in the tree. Its methods share the position in the token list
 * and the nesting counter. Errors are thrown, so a caller gets a complete tree or none.
 */
#include "plugins/inlinecalculator/calculator_parser.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace quenzo::calc {

namespace {

// Deeper nesting of parentheses, signs or powers is a syntax error.
constexpr int MAX_NESTING = 100;
// Operations in one expression that depend on each other in a chain.
constexpr int MAX_TREE_DEPTH = 2000;

// What text holds depends on the kind: the source for a number or name, the decoded content for a
// text, the symbol for an operator. The value is set for numbers and texts, and a default token is
// the End mark.
struct CalcToken {
    enum Kind { End, Number, Text, Name, Operator } kind = End;
    std::string text;
    CalcValue value;
};

// Keeps a view, so the text must outlive the tokenizer; the tokens copy what they need. pos_ is a
// byte offset, and each reader leaves it just past its token.
class CalcTokenizer {
public:
    explicit CalcTokenizer(std::string_view text) : text_(text) {}

    std::vector<CalcToken> tokens() {
        std::vector<CalcToken> out;
        while (true) {
            skip_blanks();
            if (pos_ >= text_.size()) break;
            out.push_back(next());
        }
        // The End token lets the parser look at the current token without a range check.
        out.push_back(CalcToken{});
        return out;
    }

private:
    void skip_blanks() {
        // Line ends count as blanks, so an expression may run over several lines without a
        // backslash.
        while (pos_ < text_.size() && std::string_view(" \t\f\r\n\\").find(text_[pos_]) != std::string_view::npos) {
            if (text_[pos_] == '\\') {
                // A backslash continues a line only before its line end.
                if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
                    pos_ += 2;
                    continue;
                }
                syntax_error("unexpected character after line continuation character");
            }
            ++pos_;
        }
    }

    // Past the end this gives '\0', which is no digit, letter or sign, so looking ahead needs no
    // range test.
    char at(std::size_t p) const { return p < text_.size() ? text_[p] : '\0'; }
    static bool digit_of(char c, int base) {
        const int lower = std::tolower(static_cast<unsigned char>(c));
        // 99 is above the bases used here (2, 8, 10 and 16), so other characters fail the test
        // below; '8' fails in base 8 because 8 < 8 is false.
        const int d = std::isdigit(lower) ? lower - '0' : (lower >= 'a' && lower <= 'f') ? lower - 'a' + 10 : 99;
        return d < base;
    }

    // Digits of a base with single "_" between them; empty when none.
    std::string digits(int base) {
        std::string out;
        while (digit_of(at(pos_), base)) {
            out += text_[pos_++];
            if (at(pos_) == '_') {
                // "1_000" yields "1000", while "1__0" and "1_" fail because no digit follows the
                // underscore.
                if (!digit_of(at(pos_ + 1), base)) syntax_error("invalid decimal literal");
                ++pos_;
            }
        }
        return out;
    }

    CalcToken next() {
        const char c = text_[pos_];
        // A point starts a number only before a digit: ".5" is a number, a lone "." ends in the
        // syntax error below.
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(at(pos_ + 1)))))
            return number();
        if (c == '\'' || c == '"') return text_literal(c);
        // Invalid or incomplete UTF-8 gives a code above the Unicode range, which the test against
        // 0x110000 keeps out of names.
        const auto u = g_utf8_get_char_validated(text_.data() + pos_, static_cast<gssize>(text_.size() - pos_));
        if (c == '_' || std::isalpha(static_cast<unsigned char>(c)) ||
            (static_cast<unsigned char>(c) >= 0x80 && u < 0x110000 && g_unichar_isalpha(u)))
            return name();
        // The first match wins, so the two-character operators must stand first; otherwise "**"
        // would be read as two "*".
        static const char* const operators[] = {"**", "//", "<<", ">>", "<=", ">=", "==", "!=", "<", ">", "+", "-",
                                                "*",  "/",  "%",  "|",  "^",  "&",  "~",  "(", ")", ","};
        for (const char* op : operators) {
            if (text_.substr(pos_).starts_with(op)) {
                pos_ += std::char_traits<char>::length(op);
                return CalcToken{CalcToken::Operator, op, {}};
            }
        }
        syntax_error("invalid syntax");
    }

    // Works on two spellings: whole and number have their underscores dropped and are what gets
    // converted, source is the literal as written.
    CalcToken number() {
        const std::size_t start = pos_;
        if (at(pos_) == '0' && std::string_view("xXoObB").find(at(pos_ + 1)) != std::string_view::npos && at(pos_ + 1)) {
            const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(at(pos_ + 1))));
            const int base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
            pos_ += 2;
            // One underscore may follow the prefix, as in "0x_ff".
            if (at(pos_) == '_') ++pos_;
            const std::string d = digits(base);
            // A digit outside the base stops digits() early and is caught here: "0b12" stops at
            // the "2".
            if (d.empty() || std::isalnum(static_cast<unsigned char>(at(pos_)))) syntax_error("invalid literal");
            // The bound is 17200 digits, at most 68800 bits in base 16, and is checked before the
            // conversion.
            if (d.size() > MAX_INT_DIGITS * 4) fail("ValueError", "Exceeds the limit for integer literals");
            return CalcToken{CalcToken::Number, std::string(text_.substr(start, pos_ - start)), CalcValue(mpz_class(d, base))};
        }
        std::string whole = digits(10);
        std::string number = whole;
        bool real = false;
        if (at(pos_) == '.') {
            ++pos_;
            real = true;
            // The digits after the point may be missing: "1." is the real number 1.0.
            number += "." + digits(10);
        }
        // An "e" belongs to the number only if a digit follows, with or without a sign. In "2e" it
        // stays unread and is rejected as a trailing letter below.
        if ((at(pos_) == 'e' || at(pos_) == 'E') &&
            (std::isdigit(static_cast<unsigned char>(at(pos_ + 1))) ||
             ((at(pos_ + 1) == '+' || at(pos_ + 1) == '-') && std::isdigit(static_cast<unsigned char>(at(pos_ + 2)))))) {
            real = true;
            number += 'e';
            ++pos_;
            if (at(pos_) == '+' || at(pos_) == '-') number += text_[pos_++];
            number += digits(10);
        }
        const bool imaginary = at(pos_) == 'j' || at(pos_) == 'J';
        if (imaginary) ++pos_;
        // Without this test "12ab" would become a number followed by a name.
        if (std::isalnum(static_cast<unsigned char>(at(pos_))) || at(pos_) == '_') syntax_error("invalid decimal literal");
        const std::string source(text_.substr(start, pos_ - start));
        if (!real && !imaginary) {
            // "007" is refused but "000" is zero. Reals such as "007.5" do not get here.
            if (whole.size() > 1 && whole[0] == '0' && whole.find_first_not_of('0') != std::string::npos)
                syntax_error("leading zeros in decimal integer literals are not permitted");
            if (whole.size() > MAX_INT_DIGITS) fail("ValueError", "Exceeds the limit (4300 digits) for integer string conversion");
            return CalcToken{CalcToken::Number, source, CalcValue(mpz_class(whole, 10))};
        }
        // g_ascii_strtod reads "." as the decimal point in every locale; plain strtod would stop
        // at it where the locale uses a comma.
        const double d = g_ascii_strtod(number.c_str(), nullptr);
        // "3j" becomes 0+3j. In "2+3j" the sum stays an ordinary Binary node.
        if (imaginary) return CalcToken{CalcToken::Number, source, CalcValue(Complex(0.0, d))};
        return CalcToken{CalcToken::Number, source, CalcValue(d)};
    }

    CalcToken text_literal(char quote) {
        std::string out;
        ++pos_;
        while (true) {
            // A backslash at the very end of the text moves pos_ one past the size, hence ">=" and
            // not "==".
            if (pos_ >= text_.size() || text_[pos_] == '\n') syntax_error("unterminated string literal");
            const char c = text_[pos_++];
            if (c == quote) break;
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = at(pos_++);
            if (e == '\\' || e == '\'' || e == '"') {
                out += e;
            } else if (e == 'n') {
                out += '\n';
            } else if (e == 't') {
                out += '\t';
            } else if (e == 'x' || e == 'u') {
                const std::size_t n = e == 'x' ? 2 : 4;
                std::string hex(text_.substr(std::min(pos_, text_.size()), n));
                // Near the end of the text substr gives fewer characters than asked for, so the
                // length is tested too. "\x41" gives "A".
                if (hex.size() != n || !std::all_of(hex.begin(), hex.end(), [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); }))
                    syntax_error("truncated \\" + std::string(1, e) + " escape");
                pos_ += n;
                const auto code = static_cast<gunichar>(std::stoul(hex, nullptr, 16));
                // Surrogates are halves of UTF-16 pairs and have no valid UTF-8 form.
                if (code >= 0xD800 && code <= 0xDFFF) syntax_error("surrogate in \\u escape");
                char buffer[8];
                // g_unichar_to_utf8 writes no terminating zero, so the returned length decides how
                // much is appended.
                out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(code, buffer)));
            } else {
                // Other escapes keep their backslash.
                out += '\\';
                if (e) out += e;
            }
        }
        return CalcToken{CalcToken::Text, out, CalcValue(out)};
    }

    // next() has checked the first character, so a digit cannot start a name here although the
    // loop accepts digits.
    CalcToken name() {
        const std::size_t start = pos_;
        while (pos_ < text_.size()) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c < 0x80) {
                if (!std::isalnum(c) && c != '_') break;
                ++pos_;
                continue;
            }
            const gunichar u = g_utf8_get_char_validated(text_.data() + pos_, static_cast<gssize>(text_.size() - pos_));
            if (u >= 0x110000 || !g_unichar_isalnum(u)) break;
            // Steps over the whole character, so that pos_ does not stop inside a multibyte
            // sequence.
            pos_ = static_cast<std::size_t>(g_utf8_next_char(text_.data() + pos_) - text_.data());
        }
        return CalcToken{CalcToken::Name, std::string(text_.substr(start, pos_ - start)), {}};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// CalcNode gives its kind no default, so nodes are created here, where it has to be named.
CalcNodePtr make_node(CalcNode::Kind kind, std::string name = {}) {
    auto node = std::make_unique<CalcNode>();
    node->kind = kind;
    node->name = std::move(name);
    return node;
}

// Each grammar method returns a node it owns and leaves pos_ at the first token it did not use.
// One parser reads one token list once.
class CalcParser {
public:
    explicit CalcParser(std::vector<CalcToken> tokens) : tokens_(std::move(tokens)) {}

    CalcNodePtr parse() {
        if (peek().kind == CalcToken::End) syntax_error("invalid syntax");
        CalcNodePtr node = expression_list(true);
        // Catches what the grammar could not use, such as the second number in "1 2" or the
        // bracket in "1)".
        if (peek().kind != CalcToken::End) syntax_error("invalid syntax");
        return node;
    }

private:
    // pos_ moves only past tokens already seen to be something other than End, so the index stays
    // inside the list.
    const CalcToken& peek() const { return tokens_[pos_]; }
    // The kind is compared as well, since the text literal "(" has the same text as the operator.
    bool at_operator(std::string_view op) const { return peek().kind == CalcToken::Operator && peek().text == op; }
    bool at_keyword(std::string_view word) const { return peek().kind == CalcToken::Name && peek().text == word; }
    bool accept(std::string_view op) {
        if (!at_operator(op)) return false;
        ++pos_;
        return true;
    }
    bool starts_expression() const {
        const CalcToken& t = peek();
        if (t.kind == CalcToken::End) return false;
        if (t.kind == CalcToken::Operator) return t.text == "(" || t.text == "-" || t.text == "+" || t.text == "~";
        return true;
    }

    // Counts one level of recursion for as long as it lives, so every return gives the level back.
    // A pair of parentheses takes two levels, one in atom() and one in expression(): 49 pairs
    // around a number pass, 50 fail.
    struct Nest {
        explicit Nest(int& depth) : depth_(depth) {
            if (++depth_ > MAX_NESTING) syntax_error("too many nested parentheses");
        }
        ~Nest() { --depth_; }
        int& depth_;
    };

    // Items separated by ",": one item without a comma is itself.
    CalcNodePtr expression_list(bool top) {
        CalcNodePtr first = expression();
        if (!at_operator(",")) return first;
        auto tuple = make_node(CalcNode::Tuple);
        tuple->add(std::move(first));
        while (accept(",")) {
            // A comma at the end is allowed, so "1," is a tuple of one item. Whatever follows is
            // left to parse(), which accepts nothing but the end.
            if (!starts_expression() || (!top && at_operator(")"))) break;
            tuple->add(expression());
        }
        return tuple;
    }

    // Also the entry for call arguments and parenthesised items, so counting here bounds that
    // recursion.
    CalcNodePtr expression() {
        Nest nest(depth_);
        CalcNodePtr left = and_test();
        while (at_keyword("or")) {
            ++pos_;
            auto node = make_node(CalcNode::Or);
            node->add(std::move(left));
            node->add(and_test());
            // The tree so far becomes the left child: "a or b or c" is read as "(a or b) or c".
            left = std::move(node);
        }
        return left;
    }

    // Sits below "or", so "a or b and c" is read as "a or (b and c)".
    CalcNodePtr and_test() {
        CalcNodePtr left = not_test();
        while (at_keyword("and")) {
            ++pos_;
            auto node = make_node(CalcNode::And);
            node->add(std::move(left));
            node->add(not_test());
            left = std::move(node);
        }
        return left;
    }

    // Binds looser than comparisons: "not 1 == 2" negates the whole comparison. Repeated "not"
    // recurses, so it counts as nesting.
    CalcNodePtr not_test() {
        if (at_keyword("not")) {
            Nest nest(depth_);
            ++pos_;
            auto node = make_node(CalcNode::Not);
            node->add(not_test());
            return node;
        }
        return comparison_chain();
    }

    // A chain is one flat node: "1 < 2 < 3" has three children and two operators, with operator i
    // between children i and i + 1. Parentheses, as in "(1 < 2) < 3", give nested nodes instead.
    CalcNodePtr comparison_chain() {
        CalcNodePtr first = binary_level(0);
        static const std::vector<std::string> ops = {"<", "<=", ">", ">=", "==", "!="};
        if (!(peek().kind == CalcToken::Operator && std::find(ops.begin(), ops.end(), peek().text) != ops.end())) return first;
        auto node = make_node(CalcNode::Compare);
        node->add(std::move(first));
        while (peek().kind == CalcToken::Operator && std::find(ops.begin(), ops.end(), peek().text) != ops.end()) {
            node->operators.push_back(peek().text);
            ++pos_;
            node->add(binary_level(0));
        }
        return node;
    }

    // "|", "^", "&", shifts, "+ -", "* / // %": each groups to the left.
    CalcNodePtr binary_level(std::size_t level) {
        static const std::vector<std::vector<std::string>> levels = {
            {"|"}, {"^"}, {"&"}, {"<<", ">>"}, {"+", "-"}, {"*", "/", "//", "%"}};
        // The recursion over levels has a fixed depth of six, so it needs no nesting count.
        if (level == levels.size()) return factor();
        CalcNodePtr left = binary_level(level + 1);
        while (peek().kind == CalcToken::Operator &&
               std::find(levels[level].begin(), levels[level].end(), peek().text) != levels[level].end()) {
            auto node = make_node(CalcNode::Binary, peek().text);
            ++pos_;
            node->add(std::move(left));
            // The right operand comes from the next tighter level, which makes equal operators
            // group to the left: "10-4-3" is "(10-4)-3", that is 3.
            node->add(binary_level(level + 1));
            left = std::move(node);
        }
        return left;
    }

    CalcNodePtr factor() {
        if (at_operator("+") || at_operator("-") || at_operator("~")) {
            Nest nest(depth_);
            auto node = make_node(CalcNode::Unary, peek().text);
            ++pos_;
            // The operand may be a power, so the sign applies last: "-2**2" is "-(2**2)", that is
            // -4.
            node->add(factor());
            return node;
        }
        return power();
    }

    CalcNodePtr power() {
        CalcNodePtr base = primary();
        if (!accept("**")) return base;
        Nest nest(depth_);
        auto node = make_node(CalcNode::Binary, "**");
        node->add(std::move(base));
        // Reading a factor here allows a sign in the exponent, as in "2**-1", and groups to the
        // right: "2**3**2" is "2**(3**2)", that is 512.
        node->add(factor());
        return node;
    }

    CalcNodePtr primary() {
        CalcNodePtr node = atom();
        while (at_operator("(")) {
            // A call has the kind Call, so "f(1)(2)" fails here just as "2(3)" does.
            if (node->kind != CalcNode::Name) syntax_error("only functions can be called");
            ++pos_;
            auto call = make_node(CalcNode::Call, node->name);
            while (!at_operator(")")) {
                call->add(expression());
                // A comma before the closing bracket is accepted: "f(1,)" has one argument.
                if (!accept(",")) break;
            }
            if (!accept(")")) syntax_error("invalid syntax");
            node = std::move(call);
        }
        return node;
    }

    CalcNodePtr atom() {
        // The reference stays on the first token while pos_ moves on; it remains valid because the
        // token list is not changed during parsing.
        const CalcToken& t = peek();
        if (t.kind == CalcToken::Number || t.kind == CalcToken::Text) {
            auto node = make_node(CalcNode::Literal);
            node->value = t.value;
            ++pos_;
            // Adjacent texts join, as in the language this one follows.
            while (t.kind == CalcToken::Text && peek().kind == CalcToken::Text) {
                node->value = CalcValue(node->value.text() + peek().text);
                ++pos_;
            }
            return node;
        }
        if (t.kind == CalcToken::Name) {
            static const std::vector<std::string> keywords = {"and", "or", "not", "if", "else", "lambda", "in",
                                                              "is",  "for", "None", "import"};
            // Operator words get here when an operand is due, as in "1 + and"; they must not
            // become names.
            if (std::find(keywords.begin(), keywords.end(), t.text) != keywords.end()) syntax_error("invalid syntax");
            auto node = make_node(t.text == "True" || t.text == "False" ? CalcNode::Literal : CalcNode::Name, t.text);
            if (node->kind == CalcNode::Literal) node->value = CalcValue(t.text == "True");
            ++pos_;
            return node;
        }
        if (accept("(")) {
            Nest nest(depth_);
            // "()" is the empty tuple, "(1)" just the inner node and "(1,)" a tuple of one.
            if (accept(")")) return make_node(CalcNode::Tuple);
            CalcNodePtr inner = expression();
            if (at_operator(",")) {
                auto tuple = make_node(CalcNode::Tuple);
                tuple->add(std::move(inner));
                while (accept(",")) {
                    if (at_operator(")")) break;
                    tuple->add(expression());
                }
                inner = std::move(tuple);
            }
            if (!accept(")")) syntax_error("'(' was never closed");
            return inner;
        }
        syntax_error("invalid syntax");
    }

    std::vector<CalcToken> tokens_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

// The child must be finished, since its depth is read only now and later growth would go
// unnoticed. A literal has depth 1 and each further "+1" adds one, so 1999 additions in a row pass
// and 2000 fail.
void CalcNode::add(std::unique_ptr<CalcNode> child) {
    depth = std::max(depth, child->depth + 1);
    if (depth > MAX_TREE_DEPTH) syntax_error("expression too long");
    children.push_back(std::move(child));
}

// The whole text is tokenized first, so a bad character at the end is reported before a grammar
// error at the start.
CalcNodePtr parse_expression(std::string_view text) { return CalcParser(CalcTokenizer(text).tokens()).parse(); }

}  // namespace quenzo::calc
