#include "plugins/inlinecalculator/calculator.h"

#include <glib.h>
#include <gmpxx.h>
#include <mpfr.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <variant>
#include <vector>

namespace quenzo {

namespace {

// --- Limits ---

// Deeper nesting of parentheses, signs or powers is a syntax error.
constexpr int MAX_NESTING = 100;
// Operations in one expression that depend on each other in a chain.
constexpr int MAX_TREE_DEPTH = 2000;
// Whole numbers beyond this many bits are not computed.
constexpr std::size_t MAX_INT_BITS = 1'000'000;
// Whole numbers are written and read with at most this many digits.
constexpr std::size_t MAX_INT_DIGITS = 4300;
// Texts and sequences made by repetition.
constexpr std::size_t MAX_TEXT_LENGTH = 10'000'000;
// Steps of gcd over reals.
constexpr int MAX_GCD_STEPS = 100'000;

[[noreturn]] void fail(const char* kind, const std::string& detail) { throw CalculatorFailure(kind, detail); }
[[noreturn]] void syntax_error(const std::string& detail = "invalid syntax") { fail("SyntaxError", detail); }
[[noreturn]] void math_domain_error() { fail("ValueError", "math domain error"); }
[[noreturn]] void math_range_error() { fail("OverflowError", "math range error"); }

// --- Values ---

using Complex = std::complex<double>;
struct CalcValue;
using CalcSequence = std::vector<CalcValue>;

struct CalcFunction {
    std::string name;
};

struct CalcValue {
    std::variant<bool, mpz_class, double, Complex, std::string, CalcSequence, CalcFunction> v;

    CalcValue() : v(false) {}
    CalcValue(bool b) : v(b) {}  // NOLINT: values convert freely
    CalcValue(mpz_class i) : v(std::move(i)) {}
    CalcValue(int i) : v(mpz_class(i)) {}
    CalcValue(double d) : v(d) {}
    CalcValue(Complex c) : v(c) {}
    CalcValue(std::string s) : v(std::move(s)) {}
    CalcValue(CalcSequence s) : v(std::move(s)) {}
    CalcValue(CalcFunction f) : v(std::move(f)) {}

    bool is_bool() const { return std::holds_alternative<bool>(v); }
    bool is_int() const { return std::holds_alternative<mpz_class>(v); }
    bool is_integral() const { return is_bool() || is_int(); }
    bool is_real() const { return std::holds_alternative<double>(v); }
    bool is_complex() const { return std::holds_alternative<Complex>(v); }
    bool is_number() const { return is_integral() || is_real() || is_complex(); }
    bool is_text() const { return std::holds_alternative<std::string>(v); }
    bool is_sequence() const { return std::holds_alternative<CalcSequence>(v); }
    bool is_function() const { return std::holds_alternative<CalcFunction>(v); }

    const std::string& text() const { return std::get<std::string>(v); }
    const CalcSequence& sequence() const { return std::get<CalcSequence>(v); }
    const Complex& complex() const { return std::get<Complex>(v); }
    double real() const { return std::get<double>(v); }
};

const char* type_name(const CalcValue& x) {
    if (x.is_bool()) return "bool";
    if (x.is_int()) return "int";
    if (x.is_real()) return "float";
    if (x.is_complex()) return "complex";
    if (x.is_text()) return "str";
    if (x.is_sequence()) return "tuple";
    return "builtin_function_or_method";
}

void check_int_size(const mpz_class& i) {
    if (mpz_sizeinbase(i.get_mpz_t(), 2) > MAX_INT_BITS) fail("OverflowError", "integer too large");
}

mpz_class as_int(const CalcValue& x) {
    if (x.is_bool()) return std::get<bool>(x.v) ? 1 : 0;
    return std::get<mpz_class>(x.v);
}

// Rounds to the nearest double, ties to even.
double int_to_double(const mpz_class& i) {
    if (mpz_sizeinbase(i.get_mpz_t(), 2) <= 53) return i.get_d();
    mpfr_t f;
    mpfr_init2(f, 53);
    mpfr_set_z(f, i.get_mpz_t(), MPFR_RNDN);
    const double d = mpfr_get_d(f, MPFR_RNDN);
    mpfr_clear(f);
    if (std::isinf(d)) fail("OverflowError", "int too large to convert to float");
    return d;
}

double as_double(const CalcValue& x) {
    if (x.is_real()) return x.real();
    if (x.is_integral()) return int_to_double(as_int(x));
    fail("TypeError", std::string("must be real number, not ") + type_name(x));
}

Complex as_complex(const CalcValue& x) {
    if (x.is_complex()) return x.complex();
    if (x.is_number()) return {as_double(x), 0.0};
    fail("TypeError", std::string("must be real number, not ") + type_name(x));
}

mpz_class double_to_int(double d) {
    if (std::isinf(d)) fail("OverflowError", "cannot convert float infinity to integer");
    if (std::isnan(d)) fail("ValueError", "cannot convert float NaN to integer");
    return mpz_class(std::trunc(d));
}

bool truth(const CalcValue& x) {
    if (x.is_bool()) return std::get<bool>(x.v);
    if (x.is_int()) return std::get<mpz_class>(x.v) != 0;
    if (x.is_real()) return x.real() != 0.0;
    if (x.is_complex()) return x.complex() != Complex(0, 0);
    if (x.is_text()) return !x.text().empty();
    if (x.is_sequence()) return !x.sequence().empty();
    return true;
}

// --- Writing values ---

// Shortest digits that read back as the same double, and the exponent of
// the first one.
std::pair<std::string, int> shortest_digits(double d) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(d), std::chars_format::scientific);
    std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    std::string digits = text.substr(0, e);
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    return {digits, std::stoi(text.substr(e + 1))};
}

std::string real_text(double d, bool add_dot_zero) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    auto [digits, exp] = shortest_digits(d);
    std::string out = std::signbit(d) ? "-" : "";
    const int n = static_cast<int>(digits.size());
    if (exp < -4 || exp >= 16) {
        out += digits.substr(0, 1);
        if (n > 1) out += "." + digits.substr(1);
        const int a = std::abs(exp);
        out += exp < 0 ? "e-" : "e+";
        if (a < 10) out += '0';
        out += std::to_string(a);
    } else if (exp < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else if (n > exp + 1) {
        out += digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." + digits.substr(static_cast<std::size_t>(exp + 1));
    } else {
        out += digits + std::string(static_cast<std::size_t>(exp + 1 - n), '0');
        if (add_dot_zero) out += ".0";
    }
    return out;
}

std::string complex_text(Complex c) {
    std::string imag = real_text(c.imag(), false);
    if (c.real() == 0.0 && !std::signbit(c.real())) return imag + "j";
    if (imag[0] != '-') imag = "+" + imag;
    return "(" + real_text(c.real(), false) + imag + "j)";
}

std::string int_text(const mpz_class& i) {
    if (mpz_sizeinbase(i.get_mpz_t(), 10) > MAX_INT_DIGITS + 1)
        fail("ValueError", "Exceeds the limit (4300 digits) for integer string conversion");
    return i.get_str(10);
}

std::string quoted(const std::string& s) {
    const bool double_quotes = s.find('\'') != std::string::npos && s.find('"') == std::string::npos;
    const char quote = double_quotes ? '"' : '\'';
    std::string out(1, quote);
    for (unsigned char c : s) {
        if (c == '\\' || c == quote) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + quote;
}

std::string value_text(const CalcValue& x, bool nested = false) {
    if (x.is_bool()) return std::get<bool>(x.v) ? "True" : "False";
    if (x.is_int()) return int_text(std::get<mpz_class>(x.v));
    if (x.is_real()) return real_text(x.real(), true);
    if (x.is_complex()) return complex_text(x.complex());
    if (x.is_text()) return nested ? quoted(x.text()) : x.text();
    if (x.is_sequence()) {
        const CalcSequence& items = x.sequence();
        std::string out = "(";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i > 0) out += ", ";
            out += value_text(items[i], true);
        }
        if (items.size() == 1) out += ",";
        return out + ")";
    }
    return "<built-in function " + std::get<CalcFunction>(x.v).name + ">";
}

// --- Arithmetic ---

Complex complex_multiply(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

Complex complex_divide(Complex a, Complex b) {
    const double abs_real = std::fabs(b.real()), abs_imag = std::fabs(b.imag());
    if (abs_real >= abs_imag) {
        if (abs_real == 0.0) fail("ZeroDivisionError", "complex division by zero");
        const double ratio = b.imag() / b.real();
        const double denominator = b.real() + b.imag() * ratio;
        return {(a.real() + a.imag() * ratio) / denominator, (a.imag() - a.real() * ratio) / denominator};
    }
    if (abs_imag >= abs_real) {
        const double ratio = b.real() / b.imag();
        const double denominator = b.real() * ratio + b.imag();
        return {(a.real() * ratio + a.imag()) / denominator, (a.imag() * ratio - a.real()) / denominator};
    }
    return {NAN, NAN};
}

Complex complex_power(Complex a, Complex b) {
    if (b.real() == 0.0 && b.imag() == 0.0) return {1.0, 0.0};
    if (a.real() == 0.0 && a.imag() == 0.0) {
        if (b.imag() != 0.0 || b.real() < 0.0) fail("ZeroDivisionError", "0.0 to a negative or complex power");
        return {0.0, 0.0};
    }
    Complex result;
    if (b.imag() == 0.0 && b.real() == std::floor(b.real()) && std::fabs(b.real()) <= 100.0) {
        // Whole powers by repeated multiplication, as exact as it gets.
        auto n = static_cast<long>(b.real());
        const bool negative = n < 0;
        n = std::labs(n);
        Complex r{1.0, 0.0}, p = a;
        for (long mask = 1; mask > 0 && n >= mask; mask <<= 1) {
            if (n & mask) r = complex_multiply(r, p);
            p = complex_multiply(p, p);
        }
        result = negative ? complex_divide({1.0, 0.0}, r) : r;
    } else {
        const double vabs = std::hypot(a.real(), a.imag());
        double length = std::pow(vabs, b.real());
        const double at = std::atan2(a.imag(), a.real());
        double phase = at * b.real();
        if (b.imag() != 0.0) {
            length /= std::exp(at * b.imag());
            phase += b.imag() * std::log(vabs);
        }
        result = {length * std::cos(phase), length * std::sin(phase)};
    }
    if (std::isinf(result.real()) || std::isinf(result.imag())) fail("OverflowError", "complex exponentiation");
    return result;
}

double real_power(double x, double y) {
    if (y == 0.0) return 1.0;
    if (std::isnan(x)) return x;
    if (std::isnan(y)) return x == 1.0 ? 1.0 : y;
    if (x == 0.0 && y < 0.0) fail("ZeroDivisionError", "0.0 cannot be raised to a negative power");
    const double result = std::pow(x, y);
    if (std::isinf(result) && std::isfinite(x) && std::isfinite(y)) fail("OverflowError", "(34, 'Numerical result out of range')");
    return result;
}

// Floor division and remainder of reals with the remainder's sign that of
// the divisor.
std::pair<double, double> real_divmod(double x, double y) {
    if (y == 0.0) fail("ZeroDivisionError", "float floor division by zero");
    double mod = std::fmod(x, y);
    double div = (x - mod) / y;
    if (mod != 0.0) {
        if ((y < 0) != (mod < 0)) {
            mod += y;
            div -= 1.0;
        }
    } else {
        mod = std::copysign(0.0, y);
    }
    double floordiv;
    if (div != 0.0) {
        floordiv = std::floor(div);
        if (div - floordiv > 0.5) floordiv += 1.0;
    } else {
        floordiv = std::copysign(0.0, x / y);
    }
    return {floordiv, mod};
}

mpz_class checked(mpz_class i) {
    check_int_size(i);
    return i;
}

[[noreturn]] void unsupported(const std::string& op, const CalcValue& a, const CalcValue& b) {
    fail("TypeError", "unsupported operand type(s) for " + op + ": '" + type_name(a) + "' and '" + type_name(b) + "'");
}

// Roughly the bytes a value holds, nested items included: a sequence of
// one long text repeated is as large as the text repeated.
std::size_t footprint(const CalcValue& x) {
    if (x.is_text()) return x.text().size();
    if (x.is_int()) return mpz_sizeinbase(std::get<mpz_class>(x.v).get_mpz_t(), 2) / 8 + 1;
    if (!x.is_sequence()) return 1;
    std::size_t total = 1;
    for (const CalcValue& item : x.sequence()) total += footprint(item);
    return total;
}

void check_size(std::size_t size) {
    if (size > MAX_TEXT_LENGTH) fail("MemoryError", "result too large");
}

CalcValue repeat(const CalcValue& item, const CalcValue& count) {
    const mpz_class n = as_int(count);
    if (n <= 0) return item.is_text() ? CalcValue(std::string()) : CalcValue(CalcSequence());
    const std::size_t size = item.is_text() ? item.text().size() : item.sequence().size();
    if (size == 0) return item;
    if (n > mpz_class(static_cast<unsigned long>(MAX_TEXT_LENGTH / footprint(item))))
        fail("MemoryError", "result too large");
    const auto times = n.get_ui();
    if (item.is_text()) {
        std::string out;
        out.reserve(size * times);
        for (unsigned long i = 0; i < times; ++i) out += item.text();
        return out;
    }
    CalcSequence out;
    for (unsigned long i = 0; i < times; ++i) out.insert(out.end(), item.sequence().begin(), item.sequence().end());
    return out;
}

CalcValue int_power(const mpz_class& base, const mpz_class& exponent) {
    if (exponent < 0) {
        if (base == 0) fail("ZeroDivisionError", "0.0 cannot be raised to a negative power");
        return real_power(int_to_double(base), int_to_double(exponent));
    }
    if (abs(base) <= 1) {
        if (base == 0) return CalcValue(mpz_class(exponent == 0 ? 1 : 0));
        return CalcValue(mpz_class(base == 1 || mpz_even_p(exponent.get_mpz_t()) ? 1 : -1));
    }
    if (exponent > mpz_class(static_cast<unsigned long>(MAX_INT_BITS)) ||
        exponent.get_ui() * (mpz_sizeinbase(base.get_mpz_t(), 2) - 1) > MAX_INT_BITS)
        fail("OverflowError", "integer too large");
    mpz_class result;
    mpz_pow_ui(result.get_mpz_t(), base.get_mpz_t(), exponent.get_ui());
    return checked(std::move(result));
}

CalcValue arithmetic(const std::string& op, const CalcValue& a, const CalcValue& b) {
    if (!a.is_number() || !b.is_number()) {
        if (op == "+" && a.is_text() && b.is_text()) {
            check_size(a.text().size() + b.text().size());
            return a.text() + b.text();
        }
        if (op == "+" && a.is_sequence() && b.is_sequence()) {
            check_size(footprint(a) + footprint(b));
            CalcSequence out = a.sequence();
            out.insert(out.end(), b.sequence().begin(), b.sequence().end());
            return out;
        }
        if (op == "*" && (a.is_text() || a.is_sequence()) && b.is_integral()) return repeat(a, b);
        if (op == "*" && (b.is_text() || b.is_sequence()) && a.is_integral()) return repeat(b, a);
        unsupported(op, a, b);
    }
    if (a.is_complex() || b.is_complex()) {
        const Complex x = as_complex(a), y = as_complex(b);
        if (op == "+") return x + y;
        if (op == "-") return x - y;
        if (op == "*") return complex_multiply(x, y);
        if (op == "/") return complex_divide(x, y);
        if (op == "**") return complex_power(x, y);
        fail("TypeError", "can't take floor or mod of complex number.");
    }
    if (a.is_real() || b.is_real() || op == "/") {
        if (op == "/" && a.is_integral() && b.is_integral()) {
            const mpz_class x = as_int(a), y = as_int(b);
            if (y == 0) fail("ZeroDivisionError", "division by zero");
            if (x == 0) return y < 0 ? -0.0 : 0.0;
            const mpq_class quotient(x, y);
            mpfr_t f;
            mpfr_init2(f, 53);
            mpfr_set_q(f, mpq_class(quotient).get_mpq_t(), MPFR_RNDN);
            const double d = mpfr_get_d(f, MPFR_RNDN);
            mpfr_clear(f);
            if (std::isinf(d)) fail("OverflowError", "integer division result too large for a float");
            return d;
        }
        const double x = as_double(a), y = as_double(b);
        if (op == "+") return x + y;
        if (op == "-") return x - y;
        if (op == "*") return x * y;
        if (op == "/") {
            if (y == 0.0) fail("ZeroDivisionError", "float division by zero");
            return x / y;
        }
        if (op == "//") return real_divmod(x, y).first;
        if (op == "%") {
            if (y == 0.0) fail("ZeroDivisionError", "float modulo");
            return real_divmod(x, y).second;
        }
        // A negative real to a fractional power is complex.
        if (x < 0 && y != std::floor(y) && std::isfinite(y)) return complex_power({x, 0.0}, {y, 0.0});
        return real_power(x, y);
    }
    const mpz_class x = as_int(a), y = as_int(b);
    if (op == "+") return checked(x + y);
    if (op == "-") return checked(x - y);
    if (op == "*") {
        if (mpz_sizeinbase(x.get_mpz_t(), 2) + mpz_sizeinbase(y.get_mpz_t(), 2) > MAX_INT_BITS + 1)
            fail("OverflowError", "integer too large");
        return mpz_class(x * y);
    }
    if (op == "//" || op == "%") {
        if (y == 0) fail("ZeroDivisionError", op == "//" ? "integer division or modulo by zero" : "integer modulo by zero");
        mpz_class q, r;
        mpz_fdiv_qr(q.get_mpz_t(), r.get_mpz_t(), x.get_mpz_t(), y.get_mpz_t());
        return op == "//" ? q : r;
    }
    return int_power(x, y);
}

CalcValue bitwise(const std::string& op, const CalcValue& a, const CalcValue& b) {
    if (!a.is_integral() || !b.is_integral()) unsupported(op, a, b);
    const mpz_class x = as_int(a), y = as_int(b);
    if (op == "<<" || op == ">>") {
        if (y < 0) fail("ValueError", "negative shift count");
        mpz_class result;
        if (op == ">>") {
            if (y > mpz_class(static_cast<unsigned long>(MAX_INT_BITS))) return mpz_class(x < 0 ? -1 : 0);
            mpz_fdiv_q_2exp(result.get_mpz_t(), x.get_mpz_t(), y.get_ui());
            return result;
        }
        if (x == 0) return mpz_class(0);
        if (y > mpz_class(static_cast<unsigned long>(MAX_INT_BITS))) fail("OverflowError", "integer too large");
        mpz_mul_2exp(result.get_mpz_t(), x.get_mpz_t(), y.get_ui());
        return checked(std::move(result));
    }
    mpz_class result;
    if (op == "&") result = x & y;
    if (op == "|") result = x | y;
    if (op == "^") result = x ^ y;
    if (a.is_bool() && b.is_bool()) return result != 0;
    return result;
}

// -1, 0, 1; nullopt when unordered (nan); throws for values without order.
std::optional<int> compare_order(const CalcValue& a, const CalcValue& b, const std::string& op) {
    if (a.is_integral() && b.is_integral()) return cmp(as_int(a), as_int(b)) < 0 ? -1 : (as_int(a) == as_int(b) ? 0 : 1);
    if ((a.is_integral() || a.is_real()) && (b.is_integral() || b.is_real())) {
        if ((a.is_real() && std::isnan(a.real())) || (b.is_real() && std::isnan(b.real()))) return std::nullopt;
        if (a.is_real() && b.is_real()) return a.real() < b.real() ? -1 : (a.real() == b.real() ? 0 : 1);
        // Whole numbers against reals exactly.
        if (a.is_real()) {
            const int c = -mpz_cmp_d(as_int(b).get_mpz_t(), a.real());
            return c < 0 ? -1 : (c == 0 ? 0 : 1);
        }
        const int c = mpz_cmp_d(as_int(a).get_mpz_t(), b.real());
        return c < 0 ? -1 : (c == 0 ? 0 : 1);
    }
    if (a.is_text() && b.is_text()) {
        const int c = a.text().compare(b.text());
        return c < 0 ? -1 : (c == 0 ? 0 : 1);
    }
    if (a.is_sequence() && b.is_sequence()) {
        const CalcSequence &x = a.sequence(), &y = b.sequence();
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            const auto c = compare_order(x[i], y[i], op);
            if (!c) return std::nullopt;
            if (*c != 0) return c;
        }
        return x.size() < y.size() ? -1 : (x.size() == y.size() ? 0 : 1);
    }
    fail("TypeError", "'" + op + "' not supported between instances of '" + type_name(a) + "' and '" + type_name(b) + "'");
}

bool equal(const CalcValue& a, const CalcValue& b) {
    if (a.is_complex() || b.is_complex()) {
        if (!a.is_number() || !b.is_number()) return false;
        return as_complex(a) == as_complex(b);
    }
    const bool numbers = (a.is_integral() || a.is_real()) && (b.is_integral() || b.is_real());
    if (numbers || (a.is_text() && b.is_text())) {
        const auto c = compare_order(a, b, "==");
        return c && *c == 0;
    }
    if (a.is_sequence() && b.is_sequence()) {
        if (a.sequence().size() != b.sequence().size()) return false;
        for (std::size_t i = 0; i < a.sequence().size(); ++i)
            if (!equal(a.sequence()[i], b.sequence()[i])) return false;
        return true;
    }
    if (a.is_function() && b.is_function()) return std::get<CalcFunction>(a.v).name == std::get<CalcFunction>(b.v).name;
    return false;
}

bool comparison(const std::string& op, const CalcValue& a, const CalcValue& b) {
    if (op == "==") return equal(a, b);
    if (op == "!=") return !equal(a, b);
    if (a.is_complex() || b.is_complex())
        fail("TypeError", "'" + op + "' not supported between instances of '" + type_name(a) + "' and '" + type_name(b) + "'");
    const auto c = compare_order(a, b, op);
    if (!c) return false;
    if (op == "<") return *c < 0;
    if (op == "<=") return *c <= 0;
    if (op == ">") return *c > 0;
    return *c >= 0;
}

CalcValue unary(const std::string& op, const CalcValue& x) {
    if (op == "~") {
        if (!x.is_integral()) fail("TypeError", std::string("bad operand type for unary ~: '") + type_name(x) + "'");
        return mpz_class(-as_int(x) - 1);
    }
    if (!x.is_number()) fail("TypeError", "bad operand type for unary " + op + ": '" + type_name(x) + "'");
    if (op == "+") return x.is_bool() ? CalcValue(as_int(x)) : x;
    if (x.is_integral()) return mpz_class(-as_int(x));
    if (x.is_real()) return -x.real();
    return -x.complex();
}

// --- Functions ---

using Arguments = std::vector<CalcValue>;

void expect_arguments(const std::string& name, const Arguments& args, std::size_t min, std::size_t max) {
    if (args.size() < min || args.size() > max) {
        fail("TypeError", name + "() takes " +
                              (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) +
                              " arguments (" + std::to_string(args.size()) + " given)");
    }
}

// Negative, for whole numbers of any size too.
bool is_negative_number(const CalcValue& x) {
    if (x.is_integral()) return as_int(x) < 0;
    if (x.is_complex()) return x.complex().imag() == 0.0 && x.complex().real() < 0;
    return x.is_real() && x.real() < 0;
}

// A complex argument with a zero imaginary part counts as real.
bool is_complex_argument(const CalcValue& x) { return x.is_complex() && x.complex().imag() != 0.0; }
Complex complex_argument(const CalcValue& x) {
    if (x.is_complex() && x.complex().imag() == 0.0) return {x.complex().real(), 0.0};
    return as_complex(x);
}

double checked_real(double result, double x) {
    if (std::isnan(result) && !std::isnan(x)) math_domain_error();
    if (std::isinf(result) && std::isfinite(x)) math_range_error();
    return result;
}

Complex clog(Complex z) {
    if (z.real() == 0.0 && z.imag() == 0.0) math_domain_error();
    const double ax = std::fabs(z.real()), ay = std::fabs(z.imag());
    double real;
    constexpr double LARGE = DBL_MAX / 4.0;
    if (ax > LARGE || ay > LARGE) {
        real = std::log(std::hypot(ax / 2.0, ay / 2.0)) + M_LN2;
    } else {
        const double h = std::hypot(ax, ay);
        if (0.71 <= h && h <= 1.73) {
            const double am = std::max(ax, ay), an = std::min(ax, ay);
            real = std::log1p((am - 1) * (am + 1) + an * an) / 2.0;
        } else {
            real = std::log(h);
        }
    }
    return {real, std::atan2(z.imag(), z.real())};
}

Complex csqrt(Complex z) {
    if (z.real() == 0.0 && z.imag() == 0.0) return {0.0, z.imag()};
    double ax = std::fabs(z.real());
    const double ay = std::fabs(z.imag());
    double s;
    if (ax < DBL_MIN && ay < DBL_MIN) {
        ax = std::ldexp(ax, 53);
        s = std::ldexp(std::sqrt(ax + std::hypot(ax, std::ldexp(ay, 53))), -26);
    } else {
        ax /= 8.0;
        s = 2.0 * std::sqrt(ax + std::hypot(ax, ay / 8.0));
    }
    const double d = ay / (2.0 * s);
    if (z.real() >= 0.0) return {s, std::copysign(d, z.imag())};
    return {d, std::copysign(s, z.imag())};
}

// A logarithm (`f` is log or log10) of a positive real or whole number;
// whole numbers too large for a double go by their binary exponent.
double real_log(const CalcValue& x, double (*f)(double) = [](double d) { return std::log(d); }) {
    if (x.is_integral()) {
        const mpz_class i = as_int(x);
        if (i <= 0) math_domain_error();
        if (mpz_sizeinbase(i.get_mpz_t(), 2) <= 1000) return f(int_to_double(i));
        long exp = 0;
        const double mantissa = mpz_get_d_2exp(&exp, i.get_mpz_t());
        return f(mantissa) + f(2.0) * static_cast<double>(exp);
    }
    const double d = as_double(x);
    if (d <= 0.0) math_domain_error();
    return f(d);
}

CalcValue logarithm(const CalcValue& x, const std::optional<CalcValue>& base) {
    if (x.is_complex() || is_negative_number(x) || (base && base->is_complex())) {
        const Complex numerator = clog(complex_argument(x));
        const Complex denominator = base ? clog(complex_argument(*base)) : Complex(1.0, 0.0);
        const Complex result = complex_divide(numerator, denominator);
        if (result.imag() == 0.0) return result.real();
        return result;
    }
    const double numerator = real_log(x);
    if (!base) return numerator;
    const double denominator = real_log(*base);
    if (denominator == 0.0) fail("ZeroDivisionError", "float division by zero");
    return numerator / denominator;
}

using RealFunction = double (*)(double);
using ComplexFunction = Complex (*)(const Complex&);

CalcValue elementary(const CalcValue& x, RealFunction real, ComplexFunction complex) {
    if (is_complex_argument(x)) {
        const Complex z = x.complex();
        const Complex result = complex(z);
        if (std::isfinite(z.real()) && std::isfinite(z.imag())) {
            if (std::isinf(result.real()) || std::isinf(result.imag())) math_range_error();
            if (std::isnan(result.real()) || std::isnan(result.imag())) math_domain_error();
        }
        return result;
    }
    const double d = x.is_complex() ? x.complex().real() : as_double(x);
    return checked_real(real(d), d);
}

Complex complex_log10(const Complex& z) {
    const Complex r = clog(z);
    return {r.real() / M_LN10, r.imag() / M_LN10};
}
Complex complex_sqrt(const Complex& z) { return csqrt(z); }

// Largest whole number not above x, and the like, of a real or of both
// parts of a complex.
CalcValue rounding(const std::string& name, const CalcValue& x, double (*f)(double)) {
    if (x.is_complex()) {
        if (x.complex().imag() == 0.0) fail("TypeError", "type complex doesn't define __" + name + "__ method");
        // Whole parts have no negative zero.
        const Complex c(f(x.complex().real()) + 0.0, f(x.complex().imag()) + 0.0);
        if (c.imag() == 0.0) return c.real();
        return c;
    }
    if (x.is_integral() && name != "round") return as_int(x);
    return double_to_int(f(as_double(x)));
}

mpz_class parse_int_text(std::string text, int base) {
    const std::string original = text;
    auto invalid = [&] {
        fail("ValueError", "invalid literal for int() with base " + std::to_string(base) + ": " + quoted(original));
    };
    text.erase(0, text.find_first_not_of(" \t\n\r\f\v"));
    text.erase(text.find_last_not_of(" \t\n\r\f\v") + 1);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    int effective = base;
    if (text.size() >= 2 && text[0] == '0') {
        const char p = lower(text[1]);
        const int prefixed = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
        if (prefixed && (base == 0 || base == prefixed)) {
            effective = prefixed;
            text.erase(0, 2);
            if (!text.empty() && text[0] == '_') text.erase(0, 1);
        }
    }
    if (effective == 0) {
        effective = 10;
        // Without a prefix, base 0 reads decimals without leading zeros.
        if (text.size() > 1 && text[0] == '0' && text.find_first_not_of("0_") != std::string::npos) invalid();
    }
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            if (i == 0 || i + 1 == text.size() || text[i + 1] == '_') invalid();
            continue;
        }
        const char c = lower(text[i]);
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : 99;
        if (d >= effective) invalid();
        digits += c;
    }
    if (digits.empty()) invalid();
    if (digits.size() > MAX_INT_DIGITS && effective == 10)
        fail("ValueError", "Exceeds the limit (4300 digits) for integer string conversion");
    mpz_class result(digits, effective);
    check_int_size(result);
    return negative ? mpz_class(-result) : result;
}

std::string prefixed_int(const CalcValue& x, const char* prefix, int base) {
    if (!x.is_integral()) fail("TypeError", std::string("'") + type_name(x) + "' object cannot be interpreted as an integer");
    const mpz_class i = as_int(x);
    return (i < 0 ? "-" : "") + std::string(prefix) + mpz_class(abs(i)).get_str(base);
}

CalcValue call_function(const std::string& name, const Arguments& args);

CalcValue gcd_of(CalcValue x, CalcValue y) {
    for (int steps = 0; truth(CalcValue(comparison(">", x, CalcValue(0)))); ++steps) {
        if (steps > MAX_GCD_STEPS) fail("OverflowError", "gcd does not converge");
        CalcValue next = arithmetic("%", y, x);
        y = std::move(x);
        x = std::move(next);
    }
    return y;
}

const std::map<std::string, std::function<CalcValue(const Arguments&)>>& function_table() {
    using A = const Arguments&;
    auto one = [](const char* name, auto f) {
        return [name, f](A args) {
            expect_arguments(name, args, 1, 1);
            return f(args[0]);
        };
    };
    auto real1 = [one](const char* name, RealFunction real, ComplexFunction complex) {
        return one(name, [real, complex](const CalcValue& x) { return elementary(x, real, complex); });
    };
    auto absolute = [](const CalcValue& x) -> CalcValue {
        if (x.is_integral()) return mpz_class(abs(as_int(x)));
        if (x.is_real()) return std::fabs(x.real());
        if (x.is_complex()) return std::hypot(x.complex().real(), x.complex().imag());
        fail("TypeError", std::string("bad operand type for abs(): '") + type_name(x) + "'");
    };
    auto phase = [](const CalcValue& x) -> CalcValue {
        if (x.is_sequence() && x.sequence().size() == 2)
            return std::atan2(as_double(x.sequence()[1]), as_double(x.sequence()[0]));
        const Complex c = as_complex(x);
        return std::atan2(c.imag(), c.real());
    };
    static const std::map<std::string, std::function<CalcValue(A)>> table = {
        {"abs", one("abs", absolute)},
        {"mag", one("mag", absolute)},
        {"int",
         [](A args) -> CalcValue {
             expect_arguments("int", args, 1, 2);
             if (args.size() == 2) {
                 if (!args[0].is_text()) fail("TypeError", "int() can't convert non-string with explicit base");
                 if (!args[1].is_integral()) fail("TypeError", "an integer is required");
                 const mpz_class base = as_int(args[1]);
                 if (base != 0 && (base < 2 || base > 36)) fail("ValueError", "int() base must be >= 2 and <= 36, or 0");
                 return parse_int_text(args[0].text(), static_cast<int>(base.get_si()));
             }
             const CalcValue& x = args[0];
             if (x.is_text()) return parse_int_text(x.text(), 10);
             if (x.is_integral()) return as_int(x);
             if (x.is_real()) return double_to_int(x.real());
             fail("TypeError", std::string("int() argument must be a string or a real number, not '") + type_name(x) + "'");
         }},
        {"ord", one("ord",
                    [](const CalcValue& x) -> CalcValue {
                        if (!x.is_text()) fail("TypeError", std::string("ord() expected string of length 1, but ") + type_name(x) + " found");
                        const glong length = g_utf8_strlen(x.text().c_str(), static_cast<gssize>(x.text().size()));
                        if (length != 1)
                            fail("TypeError", "ord() expected a character, but string of length " + std::to_string(length) + " found");
                        return mpz_class(static_cast<unsigned long>(g_utf8_get_char(x.text().c_str())));
                    })},
        {"chr", one("chr",
                    [](const CalcValue& x) -> CalcValue {
                        if (!x.is_integral()) fail("TypeError", std::string("'") + type_name(x) + "' object cannot be interpreted as an integer");
                        const mpz_class i = as_int(x);
                        if (i < 0 || i > 0x10FFFF || (i >= 0xD800 && i <= 0xDFFF) || i == 0)
                            fail("ValueError", "chr() arg not in range(0x110000)");
                        char buffer[8];
                        const int n = g_unichar_to_utf8(static_cast<gunichar>(i.get_ui()), buffer);
                        return std::string(buffer, static_cast<std::size_t>(n));
                    })},
        {"hex", one("hex", [](const CalcValue& x) -> CalcValue { return prefixed_int(x, "0x", 16); })},
        {"oct", one("oct", [](const CalcValue& x) -> CalcValue { return prefixed_int(x, "0o", 8); })},
        {"atan2",
         [](A args) -> CalcValue {
             expect_arguments("atan2", args, 2, 2);
             return std::atan2(as_double(args[0]), as_double(args[1]));
         }},
        {"fmod",
         [](A args) -> CalcValue {
             expect_arguments("fmod", args, 2, 2);
             const double x = as_double(args[0]), y = as_double(args[1]);
             if (std::isinf(x) || y == 0.0) math_domain_error();
             return std::fmod(x, y);
         }},
        {"hypot",
         [](A args) -> CalcValue {
             // Wide intermediate sums so that the length is rounded once.
             std::vector<double> coordinates;
             for (const CalcValue& x : args) coordinates.push_back(as_double(x));
             for (double x : coordinates)
                 if (std::isinf(x)) return HUGE_VAL;
             mpfr_t sum, term;
             mpfr_init2(sum, 256);
             mpfr_init2(term, 256);
             mpfr_set_zero(sum, 1);
             for (double x : coordinates) {
                 mpfr_set_d(term, x, MPFR_RNDN);
                 mpfr_hypot(sum, sum, term, MPFR_RNDN);
             }
             const double result = mpfr_get_d(sum, MPFR_RNDN);
             mpfr_clear(sum);
             mpfr_clear(term);
             return result;
         }},
        {"ldexp",
         [](A args) -> CalcValue {
             expect_arguments("ldexp", args, 2, 2);
             if (!args[1].is_integral()) fail("TypeError", "Expected an int as second argument to ldexp.");
             const double x = as_double(args[0]);
             const mpz_class e = as_int(args[1]);
             const int exponent = e > 100000 ? 100000 : e < -100000 ? -100000 : static_cast<int>(e.get_si());
             return checked_real(std::ldexp(x, exponent), x);
         }},
        {"frexp", one("frexp",
                      [](const CalcValue& x) -> CalcValue {
                          int e = 0;
                          const double m = std::frexp(as_double(x), &e);
                          return CalcSequence{CalcValue(m), CalcValue(e)};
                      })},
        {"modf", one("modf",
                     [](const CalcValue& x) -> CalcValue {
                         double whole = 0.0;
                         const double d = as_double(x);
                         const double fraction = std::isinf(d) ? std::copysign(0.0, d) : std::modf(d, &whole);
                         if (std::isinf(d)) whole = d;
                         return CalcSequence{CalcValue(fraction), CalcValue(whole)};
                     })},
        {"acos", real1("acos", [](double x) { return std::acos(x); }, [](const Complex& z) { return std::acos(z); })},
        {"asin", real1("asin", [](double x) { return std::asin(x); }, [](const Complex& z) { return std::asin(z); })},
        {"atan", real1("atan", [](double x) { return std::atan(x); }, [](const Complex& z) { return std::atan(z); })},
        {"cos", real1("cos", [](double x) { return std::cos(x); }, [](const Complex& z) { return std::cos(z); })},
        {"cosh", real1("cosh", [](double x) { return std::cosh(x); }, [](const Complex& z) { return std::cosh(z); })},
        {"sin", real1("sin", [](double x) { return std::sin(x); }, [](const Complex& z) { return std::sin(z); })},
        {"sinh", real1("sinh", [](double x) { return std::sinh(x); }, [](const Complex& z) { return std::sinh(z); })},
        {"tan", real1("tan", [](double x) { return std::tan(x); }, [](const Complex& z) { return std::tan(z); })},
        {"tanh", real1("tanh", [](double x) { return std::tanh(x); }, [](const Complex& z) { return std::tanh(z); })},
        {"exp", real1("exp", [](double x) { return std::exp(x); }, [](const Complex& z) { return std::exp(z); })},
        {"log10", one("log10",
                      [](const CalcValue& x) -> CalcValue {
                          if (is_complex_argument(x) || is_negative_number(x))
                              return complex_log10(complex_argument(x));
                          return real_log(x.is_complex() ? CalcValue(x.complex().real()) : x,
                                          [](double d) { return std::log10(d); });
                      })},
        {"sqrt", one("sqrt",
                     [](const CalcValue& x) -> CalcValue {
                         if (is_complex_argument(x) || is_negative_number(x))
                             return complex_sqrt(complex_argument(x));
                         const double d = x.is_complex() ? x.complex().real() : as_double(x);
                         return std::sqrt(d);
                     })},
        {"log",
         [](A args) -> CalcValue {
             expect_arguments("log", args, 1, 2);
             return logarithm(args[0], args.size() == 2 ? std::optional<CalcValue>(args[1]) : std::nullopt);
         }},
        {"log2", one("log2", [](const CalcValue& x) -> CalcValue { return logarithm(x, CalcValue(2)); })},
        {"degrees", one("degrees", [](const CalcValue& x) -> CalcValue { return as_double(x) * (180.0 / M_PI); })},
        {"radians", one("radians", [](const CalcValue& x) -> CalcValue { return as_double(x) * (M_PI / 180.0); })},
        {"real", one("real", [](const CalcValue& x) -> CalcValue { return x.is_complex() ? CalcValue(x.complex().real()) : x; })},
        {"imag", one("imag", [](const CalcValue& x) -> CalcValue { return x.is_complex() ? CalcValue(x.complex().imag()) : CalcValue(0); })},
        {"sign", one("sign",
                     [](const CalcValue& x) -> CalcValue {
                         if (equal(x, CalcValue(0))) return CalcValue(0);
                         return CalcValue(comparison(">", x, CalcValue(0)) ? 1 : -1);
                     })},
        {"gcd",
         [](A args) -> CalcValue {
             expect_arguments("gcd", args, 2, 2);
             return gcd_of(args[0], args[1]);
         }},
        {"lcm",
         [](A args) -> CalcValue {
             expect_arguments("lcm", args, 2, 2);
             const CalcValue product = arithmetic("*", args[0], args[1]);
             CalcValue divisor = gcd_of(args[0], args[1]);
             return arithmetic("/", product, divisor);
         }},
        {"phase", one("phase", phase)},
        {"angle", one("angle", phase)},
        {"conj", one("conj",
                     [](const CalcValue& x) -> CalcValue {
                         const Complex c = as_complex(x);
                         return Complex(c.real(), -c.imag());
                     })},
        {"round", one("round", [](const CalcValue& x) { return rounding("round", x, [](double d) { return std::floor(d + 0.5); }); })},
        {"floor", one("floor", [](const CalcValue& x) { return rounding("floor", x, [](double d) { return std::floor(d); }); })},
        {"ceil", one("ceil", [](const CalcValue& x) { return rounding("ceil", x, [](double d) { return std::ceil(d); }); })},
    };
    return table;
}

CalcValue call_function(const std::string& name, const Arguments& args) { return function_table().at(name)(args); }

CalcValue lookup_name(const std::string& name) {
    if (name == "e") return M_E;
    if (name == "pi") return M_PI;
    if (name == "j") return Complex(0.0, 1.0);
    if (function_table().count(name)) return CalcFunction{name};
    fail("NameError", "name '" + name + "' is not defined");
}

// --- Reading ---

struct CalcToken {
    enum Kind { End, Number, Text, Name, Operator } kind = End;
    std::string text;
    CalcValue value;
};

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
        out.push_back(CalcToken{});
        return out;
    }

private:
    void skip_blanks() {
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

    char at(std::size_t p) const { return p < text_.size() ? text_[p] : '\0'; }
    static bool digit_of(char c, int base) {
        const int lower = std::tolower(static_cast<unsigned char>(c));
        const int d = std::isdigit(lower) ? lower - '0' : (lower >= 'a' && lower <= 'f') ? lower - 'a' + 10 : 99;
        return d < base;
    }

    // Digits of a base with single "_" between them; empty when none.
    std::string digits(int base) {
        std::string out;
        while (digit_of(at(pos_), base)) {
            out += text_[pos_++];
            if (at(pos_) == '_') {
                if (!digit_of(at(pos_ + 1), base)) syntax_error("invalid decimal literal");
                ++pos_;
            }
        }
        return out;
    }

    CalcToken next() {
        const char c = text_[pos_];
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(at(pos_ + 1)))))
            return number();
        if (c == '\'' || c == '"') return text_literal(c);
        const auto u = g_utf8_get_char_validated(text_.data() + pos_, static_cast<gssize>(text_.size() - pos_));
        if (c == '_' || std::isalpha(static_cast<unsigned char>(c)) ||
            (static_cast<unsigned char>(c) >= 0x80 && u < 0x110000 && g_unichar_isalpha(u)))
            return name();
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

    CalcToken number() {
        const std::size_t start = pos_;
        if (at(pos_) == '0' && std::string_view("xXoObB").find(at(pos_ + 1)) != std::string_view::npos && at(pos_ + 1)) {
            const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(at(pos_ + 1))));
            const int base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
            pos_ += 2;
            if (at(pos_) == '_') ++pos_;
            const std::string d = digits(base);
            if (d.empty() || std::isalnum(static_cast<unsigned char>(at(pos_)))) syntax_error("invalid literal");
            if (d.size() > MAX_INT_DIGITS * 4) fail("ValueError", "Exceeds the limit for integer literals");
            return CalcToken{CalcToken::Number, std::string(text_.substr(start, pos_ - start)), CalcValue(mpz_class(d, base))};
        }
        std::string whole = digits(10);
        std::string number = whole;
        bool real = false;
        if (at(pos_) == '.') {
            ++pos_;
            real = true;
            number += "." + digits(10);
        }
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
        if (std::isalnum(static_cast<unsigned char>(at(pos_))) || at(pos_) == '_') syntax_error("invalid decimal literal");
        const std::string source(text_.substr(start, pos_ - start));
        if (!real && !imaginary) {
            if (whole.size() > 1 && whole[0] == '0' && whole.find_first_not_of('0') != std::string::npos)
                syntax_error("leading zeros in decimal integer literals are not permitted");
            if (whole.size() > MAX_INT_DIGITS) fail("ValueError", "Exceeds the limit (4300 digits) for integer string conversion");
            return CalcToken{CalcToken::Number, source, CalcValue(mpz_class(whole, 10))};
        }
        const double d = g_ascii_strtod(number.c_str(), nullptr);
        if (imaginary) return CalcToken{CalcToken::Number, source, CalcValue(Complex(0.0, d))};
        return CalcToken{CalcToken::Number, source, CalcValue(d)};
    }

    CalcToken text_literal(char quote) {
        std::string out;
        ++pos_;
        while (true) {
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
                if (hex.size() != n || !std::all_of(hex.begin(), hex.end(), [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); }))
                    syntax_error("truncated \\" + std::string(1, e) + " escape");
                pos_ += n;
                const auto code = static_cast<gunichar>(std::stoul(hex, nullptr, 16));
                if (code >= 0xD800 && code <= 0xDFFF) syntax_error("surrogate in \\u escape");
                char buffer[8];
                out.append(buffer, static_cast<std::size_t>(g_unichar_to_utf8(code, buffer)));
            } else {
                // Other escapes keep their backslash.
                out += '\\';
                if (e) out += e;
            }
        }
        return CalcToken{CalcToken::Text, out, CalcValue(out)};
    }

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
            pos_ = static_cast<std::size_t>(g_utf8_next_char(text_.data() + pos_) - text_.data());
        }
        return CalcToken{CalcToken::Name, std::string(text_.substr(start, pos_ - start)), {}};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// --- Syntax tree ---

struct CalcNode {
    enum Kind { Literal, Name, Call, Tuple, Unary, Binary, Compare, And, Or, Not } kind;
    CalcValue value;                                 // Literal
    std::string name;                            // Name, Call; operator of Unary, Binary
    std::vector<std::string> operators;          // Compare
    std::vector<std::unique_ptr<CalcNode>> children;
    int depth = 1;

    // Long chains such as "1+1+1+..." make deep trees too; evaluating and
    // freeing them recurses, so their depth is bounded like nesting.
    void add(std::unique_ptr<CalcNode> child) {
        depth = std::max(depth, child->depth + 1);
        if (depth > MAX_TREE_DEPTH) syntax_error("expression too long");
        children.push_back(std::move(child));
    }
};
using CalcNodePtr = std::unique_ptr<CalcNode>;

CalcNodePtr make(CalcNode::Kind kind, std::string name = {}) {
    auto node = std::make_unique<CalcNode>();
    node->kind = kind;
    node->name = std::move(name);
    return node;
}

class CalcParser {
public:
    explicit CalcParser(std::vector<CalcToken> tokens) : tokens_(std::move(tokens)) {}

    CalcNodePtr parse() {
        if (peek().kind == CalcToken::End) syntax_error("invalid syntax");
        CalcNodePtr node = expression_list(true);
        if (peek().kind != CalcToken::End) syntax_error("invalid syntax");
        return node;
    }

private:
    const CalcToken& peek() const { return tokens_[pos_]; }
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
        auto tuple = make(CalcNode::Tuple);
        tuple->add(std::move(first));
        while (accept(",")) {
            if (!starts_expression() || (!top && at_operator(")"))) break;
            tuple->add(expression());
        }
        return tuple;
    }

    CalcNodePtr expression() {
        Nest nest(depth_);
        CalcNodePtr left = and_test();
        while (at_keyword("or")) {
            ++pos_;
            auto node = make(CalcNode::Or);
            node->add(std::move(left));
            node->add(and_test());
            left = std::move(node);
        }
        return left;
    }

    CalcNodePtr and_test() {
        CalcNodePtr left = not_test();
        while (at_keyword("and")) {
            ++pos_;
            auto node = make(CalcNode::And);
            node->add(std::move(left));
            node->add(not_test());
            left = std::move(node);
        }
        return left;
    }

    CalcNodePtr not_test() {
        if (at_keyword("not")) {
            Nest nest(depth_);
            ++pos_;
            auto node = make(CalcNode::Not);
            node->add(not_test());
            return node;
        }
        return comparison_chain();
    }

    CalcNodePtr comparison_chain() {
        CalcNodePtr first = binary_level(0);
        static const std::vector<std::string> ops = {"<", "<=", ">", ">=", "==", "!="};
        if (!(peek().kind == CalcToken::Operator && std::find(ops.begin(), ops.end(), peek().text) != ops.end())) return first;
        auto node = make(CalcNode::Compare);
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
        if (level == levels.size()) return factor();
        CalcNodePtr left = binary_level(level + 1);
        while (peek().kind == CalcToken::Operator &&
               std::find(levels[level].begin(), levels[level].end(), peek().text) != levels[level].end()) {
            auto node = make(CalcNode::Binary, peek().text);
            ++pos_;
            node->add(std::move(left));
            node->add(binary_level(level + 1));
            left = std::move(node);
        }
        return left;
    }

    CalcNodePtr factor() {
        if (at_operator("+") || at_operator("-") || at_operator("~")) {
            Nest nest(depth_);
            auto node = make(CalcNode::Unary, peek().text);
            ++pos_;
            node->add(factor());
            return node;
        }
        return power();
    }

    CalcNodePtr power() {
        CalcNodePtr base = primary();
        if (!accept("**")) return base;
        Nest nest(depth_);
        auto node = make(CalcNode::Binary, "**");
        node->add(std::move(base));
        node->add(factor());
        return node;
    }

    CalcNodePtr primary() {
        CalcNodePtr node = atom();
        while (at_operator("(")) {
            if (node->kind != CalcNode::Name) syntax_error("only functions can be called");
            ++pos_;
            auto call = make(CalcNode::Call, node->name);
            while (!at_operator(")")) {
                call->add(expression());
                if (!accept(",")) break;
            }
            if (!accept(")")) syntax_error("invalid syntax");
            node = std::move(call);
        }
        return node;
    }

    CalcNodePtr atom() {
        const CalcToken& t = peek();
        if (t.kind == CalcToken::Number || t.kind == CalcToken::Text) {
            auto node = make(CalcNode::Literal);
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
            if (std::find(keywords.begin(), keywords.end(), t.text) != keywords.end()) syntax_error("invalid syntax");
            auto node = make(t.text == "True" || t.text == "False" ? CalcNode::Literal : CalcNode::Name, t.text);
            if (node->kind == CalcNode::Literal) node->value = CalcValue(t.text == "True");
            ++pos_;
            return node;
        }
        if (accept("(")) {
            Nest nest(depth_);
            if (accept(")")) return make(CalcNode::Tuple);
            CalcNodePtr inner = expression();
            if (at_operator(",")) {
                auto tuple = make(CalcNode::Tuple);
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

CalcValue calc_evaluate(const CalcNode& node) {
    switch (node.kind) {
    case CalcNode::Literal:
        return node.value;
    case CalcNode::Name:
        return lookup_name(node.name);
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
    case CalcNode::Compare: {
        CalcValue left = calc_evaluate(*node.children[0]);
        for (std::size_t i = 0; i < node.operators.size(); ++i) {
            CalcValue right = calc_evaluate(*node.children[i + 1]);
            if (!comparison(node.operators[i], left, right)) return false;
            left = std::move(right);
        }
        return true;
    }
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

std::string calculate_text(std::string_view expression) {
    const CalcNodePtr tree = CalcParser(CalcTokenizer(expression).tokens()).parse();
    return value_text(calc_evaluate(*tree));
}

}  // namespace quenzo
