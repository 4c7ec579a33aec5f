#pragma once
// The values of the calculator language and what every part of it needs
// to handle them: the bounds on sizes, the failures, the conversions
// between the kinds of number and the text form of a value.

#include <gmpxx.h>

#include <complex>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quenzo::calc {

// Whole numbers beyond this many bits are not computed.
inline constexpr std::size_t MAX_INT_BITS = 1'000'000;
// Whole numbers are written and read with at most this many digits.
inline constexpr std::size_t MAX_INT_DIGITS = 4300;

[[noreturn]] void fail(const char* kind, const std::string& detail);
[[noreturn]] void syntax_error(const std::string& detail = "invalid syntax");
[[noreturn]] void math_domain_error();
[[noreturn]] void math_range_error();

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

const char* type_name(const CalcValue& x);
// Fails with OverflowError when the number has more than MAX_INT_BITS bits.
void check_int_size(const mpz_class& i);
// The number itself after check_int_size.
mpz_class checked(mpz_class i);
mpz_class as_int(const CalcValue& x);
// Rounds to the nearest double, ties to even.
double int_to_double(const mpz_class& i);
double as_double(const CalcValue& x);
Complex as_complex(const CalcValue& x);
mpz_class double_to_int(double d);
bool truth(const CalcValue& x);

// The text form of a value; `nested` quotes texts, as items of a sequence are.
std::string value_text(const CalcValue& x, bool nested = false);
// A text in quotes with its special characters escaped.
std::string quoted(const std::string& s);

}  // namespace quenzo::calc
