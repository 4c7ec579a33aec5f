/*
 * Converts calculator values between the kinds of number and into text, and throws the failures
 * that reading and evaluating an expression share. The number conversions build on each other,
 * from whole number to real to complex, and refuse other kinds with a TypeError. Text output
 * starts in value_text(), which picks a form by kind and calls itself for the items of a sequence.
 * No state is kept between calls.
 */
#include "plugins/inlinecalculator/calculator_value.h"

#include <mpfr.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "plugins/inlinecalculator/calculator.h"

namespace quenzo::calc {

// Declared noreturn, so functions with a result can end in a failure without a return after it.
[[noreturn]] void fail(const char* kind, const std::string& detail) { throw CalculatorFailure(kind, detail); }
[[noreturn]] void syntax_error(const std::string& detail) { fail("SyntaxError", detail); }
[[noreturn]] void math_domain_error() { fail("ValueError", "math domain error"); }
[[noreturn]] void math_range_error() { fail("OverflowError", "math range error"); }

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
    // The sign does not count, and a number of exactly MAX_INT_BITS bits still passes.
    if (mpz_sizeinbase(i.get_mpz_t(), 2) > MAX_INT_BITS) fail("OverflowError", "integer too large");
}

// Callers check is_integral() first; for other kinds std::get throws std::bad_variant_access, not
// a calculator failure.
mpz_class as_int(const CalcValue& x) {
    if (x.is_bool()) return std::get<bool>(x.v) ? 1 : 0;
    return std::get<mpz_class>(x.v);
}

double int_to_double(const mpz_class& i) {
    // Up to 53 bits fit a double exactly. Beyond that get_d() would cut off the low bits instead
    // of rounding, so MPFR does it: 2^53 + 3 becomes 2^53 + 4.
    if (mpz_sizeinbase(i.get_mpz_t(), 2) <= 53) return i.get_d();
    mpfr_t f;
    mpfr_init2(f, 53);
    mpfr_set_z(f, i.get_mpz_t(), MPFR_RNDN);
    const double d = mpfr_get_d(f, MPFR_RNDN);
    // Freed before the overflow test, which may throw.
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
    // The fraction is dropped towards zero: -2.7 gives -2.
    return mpz_class(std::trunc(d));
}

// Zero and empty values are false. NaN is true because it differs from 0.0, and so are functions.
bool truth(const CalcValue& x) {
    if (x.is_bool()) return std::get<bool>(x.v);
    if (x.is_int()) return std::get<mpz_class>(x.v) != 0;
    if (x.is_real()) return x.real() != 0.0;
    if (x.is_complex()) return x.complex() != Complex(0, 0);
    if (x.is_text()) return !x.text().empty();
    if (x.is_sequence()) return !x.sequence().empty();
    return true;
}

mpz_class checked(mpz_class i) {
    check_int_size(i);
    return i;
}

namespace {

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
    // Very small and very large numbers take an exponent of at least two digits: 1e16 gives
    // "1e+16", 0.000012 gives "1.2e-05".
    if (exp < -4 || exp >= 16) {
        out += digits.substr(0, 1);
        if (n > 1) out += "." + digits.substr(1);
        const int a = std::abs(exp);
        out += exp < 0 ? "e-" : "e+";
        if (a < 10) out += '0';
        out += std::to_string(a);
    } else if (exp < 0) {
        // For 0.00012 the exponent is -4, so three zeros go between the point and "12".
        out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else if (n > exp + 1) {
        // The point falls inside the digits: "12345" with exponent 3 splits after four digits into
        // "1234.5".
        out += digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." + digits.substr(static_cast<std::size_t>(exp + 1));
    } else {
        // Zeros fill up to the point: 100.0 has the digit "1" and exponent 2, which gives "100",
        // then ".0" if asked for.
        out += digits + std::string(static_cast<std::size_t>(exp + 1 - n), '0');
        if (add_dot_zero) out += ".0";
    }
    return out;
}

std::string complex_text(Complex c) {
    std::string imag = real_text(c.imag(), false);
    // A real part of +0.0 is left out, as in "2j". For -0.0 it is kept, so its sign shows:
    // "(-0+2j)".
    if (c.real() == 0.0 && !std::signbit(c.real())) return imag + "j";
    if (imag[0] != '-') imag = "+" + imag;
    return "(" + real_text(c.real(), false) + imag + "j)";
}

std::string int_text(const mpz_class& i) {
    // In base 10 mpz_sizeinbase may report one digit too many; the added one keeps a number of
    // 4300 digits from being refused for that.
    if (mpz_sizeinbase(i.get_mpz_t(), 10) > MAX_INT_DIGITS + 1)
        fail("ValueError", "Exceeds the limit (4300 digits) for integer string conversion");
    return i.get_str(10);
}

}  // namespace

std::string quoted(const std::string& s) {
    // Double quotes are used only when they save escaping: "it's" gets them, but a text with both
    // kinds gets single quotes and escapes those inside.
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
            // Bytes from 0x80 up pass unchanged, which keeps UTF-8 characters whole.
            out += static_cast<char>(c);
        }
    }
    return out + quote;
}

// A text alone is returned as it is; inside a sequence it is quoted, so that a comma in it cannot
// be taken for a separator.
std::string value_text(const CalcValue& x, bool nested) {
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
        // The comma tells a sequence of one, "(1,)", from a number in parentheses.
        if (items.size() == 1) out += ",";
        return out + ")";
    }
    return "<built-in function " + std::get<CalcFunction>(x.v).name + ">";
}

}  // namespace quenzo::calc
