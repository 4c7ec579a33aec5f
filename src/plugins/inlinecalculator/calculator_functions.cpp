/*
 * Holds the named constants and functions of the calculator language and works out their results.
 * A name is first resolved by lookup_name, which gives a constant's value or a CalcFunction
 * carrying just the name; call_function then finds the code for that name in one table, built on
 * first use and shared by later calls. The entries check their argument count, then pick exact
 * whole-number, real or complex arithmetic by the kind of the argument. Results that C++ would
 * report as NaN or infinity are in many functions turned into domain or range failures.
 */
#include "plugins/inlinecalculator/calculator_functions.h"

#include <glib.h>
#include <mpfr.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "plugins/inlinecalculator/calculator_operators.h"

namespace quenzo::calc {

namespace {

// Steps of gcd over reals.
constexpr int MAX_GCD_STEPS = 100'000;

// Both bounds are inclusive. Equal bounds give one number in the message, others a span: log with
// three arguments reads "log() takes 1 to 2 arguments (3 given)".
void expect_arguments(const std::string& name, const Arguments& args, std::size_t min, std::size_t max) {
    if (args.size() < min || args.size() > max) {
        fail("TypeError", name + "() takes " +
                              (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) +
                              " arguments (" + std::to_string(args.size()) + " given)");
    }
}

// Negative, for whole numbers of any size too.
bool is_negative_number(const CalcValue& x) {
    // Whole numbers are compared as such, without a detour through double, which could not hold
    // the largest ones.
    if (x.is_integral()) return as_int(x) < 0;
    if (x.is_complex()) return x.complex().imag() == 0.0 && x.complex().real() < 0;
    return x.is_real() && x.real() < 0;
}

// A complex argument with a zero imaginary part counts as real.
bool is_complex_argument(const CalcValue& x) { return x.is_complex() && x.complex().imag() != 0.0; }
// A zero imaginary part is replaced by +0.0, because its sign chooses the side of the branch cut:
// with -0.0 the angle of -1 would come out as -pi instead of pi, and the square root of -4 as -2j
// instead of 2j.
Complex complex_argument(const CalcValue& x) {
    if (x.is_complex() && x.complex().imag() == 0.0) return {x.complex().real(), 0.0};
    return as_complex(x);
}

// Tells failures from values passed through: NaN out of a number is a domain error (sin of
// infinity), infinity out of a finite argument is a range error (exp(1000)). NaN or infinity that
// was already in the argument may come out again.
double checked_real(double result, double x) {
    if (std::isnan(result) && !std::isnan(x)) math_domain_error();
    if (std::isinf(result) && std::isfinite(x)) math_range_error();
    return result;
}

// The natural logarithm on the principal branch: the real part is the logarithm of the length |z|,
// the imaginary part the angle from atan2, between -pi and pi. Zero has no logarithm and fails
// first.
Complex clog(Complex z) {
    if (z.real() == 0.0 && z.imag() == 0.0) math_domain_error();
    const double ax = std::fabs(z.real()), ay = std::fabs(z.imag());
    double real;
    constexpr double LARGE = DBL_MAX / 4.0;
    if (ax > LARGE || ay > LARGE) {
        // For huge parts the length itself could overflow, so both are halved and ln 2 is added
        // back.
        real = std::log(std::hypot(ax / 2.0, ay / 2.0)) + M_LN2;
    } else {
        const double h = std::hypot(ax, ay);
        // Near length 1 the logarithm is close to 0 and rounding the length first would lose most
        // of its digits. The squared length minus 1 is formed directly as (am - 1)(am + 1) + an *
        // an and given to log1p. For 0.6+0.8j that is -0.2 * 1.8 + 0.36, which is 0 apart from
        // rounding.
        if (0.71 <= h && h <= 1.73) {
            const double am = std::max(ax, ay), an = std::min(ax, ay);
            real = std::log1p((am - 1) * (am + 1) + an * an) / 2.0;
        } else {
            real = std::log(h);
        }
    }
    return {real, std::atan2(z.imag(), z.real())};
}

// The square root with a real part that is never negative; the imaginary part takes the sign of
// z's. Zero is returned early, as s would be 0 and the division by it below would give NaN.
Complex csqrt(Complex z) {
    if (z.real() == 0.0 && z.imag() == 0.0) return {0.0, z.imag()};
    double ax = std::fabs(z.real());
    const double ay = std::fabs(z.imag());
    double s;
    if (ax < DBL_MIN && ay < DBL_MIN) {
        ax = std::ldexp(ax, 53);
        s = std::ldexp(std::sqrt(ax + std::hypot(ax, std::ldexp(ay, 53))), -26);
    } else {
        // Dividing by 8 keeps the sum from overflowing, and the factor 2 outside the root makes up
        // for it: s is the root of (|x| + |z|) / 2. For 3+4j this is 2 * sqrt(0.375 + 0.625) = 2,
        // and d = 4 / 4 = 1, so the root is 2+1j.
        ax /= 8.0;
        s = 2.0 * std::sqrt(ax + std::hypot(ax, ay / 8.0));
    }
    const double d = ay / (2.0 * s);
    // s is the larger part. It is the real one when z lies in the right half plane; otherwise the
    // two change places, so that no difference of nearly equal numbers is ever taken.
    if (z.real() >= 0.0) return {s, std::copysign(d, z.imag())};
    return {d, std::copysign(s, z.imag())};
}

// A logarithm (`f` is log or log10) of a positive real or whole number;
// whole numbers too large for a double go by their binary exponent.
double real_log(const CalcValue& x, double (*f)(double) = [](double d) { return std::log(d); }) {
    if (x.is_integral()) {
        const mpz_class i = as_int(x);
        if (i <= 0) math_domain_error();
        // Up to 1000 bits a whole number lies well inside the range of a double, which ends at
        // 1024 bits. Beyond that it is split into mantissa * 2^exp with the mantissa from 0.5 up
        // to 1. For log10 of 2^2000 this gives log10(0.5) + 2001 * log10(2), about 602.06.
        if (mpz_sizeinbase(i.get_mpz_t(), 2) <= 1000) return f(int_to_double(i));
        long exp = 0;
        const double mantissa = mpz_get_d_2exp(&exp, i.get_mpz_t());
        return f(mantissa) + f(2.0) * static_cast<double>(exp);
    }
    const double d = as_double(x);
    if (d <= 0.0) math_domain_error();
    return f(d);
}

// Without a base this is the natural logarithm, otherwise the quotient of two. A complex or
// negative x, or a complex base, takes the complex way, and a result without imaginary part is
// handed back as a real: log(-1, -1) divides pi*j by itself and gives 1.0.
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
    // Base 1 has the logarithm 0 and fails here instead of giving infinity or NaN.
    if (denominator == 0.0) fail("ZeroDivisionError", "float division by zero");
    return numerator / denominator;
}

using RealFunction = double (*)(double);
using ComplexFunction = Complex (*)(const Complex&);

// Picks the real or the complex version of a function. A complex with a zero imaginary part goes
// the real way, so it meets the same domain limits as a plain real.
CalcValue elementary(const CalcValue& x, RealFunction real, ComplexFunction complex) {
    if (is_complex_argument(x)) {
        const Complex z = x.complex();
        const Complex result = complex(z);
        // Only finite arguments are judged by their result. Infinity is tested before NaN, so an
        // overflow that leaves infinity in one part and NaN in the other counts as a range error.
        if (std::isfinite(z.real()) && std::isfinite(z.imag())) {
            if (std::isinf(result.real()) || std::isinf(result.imag())) math_range_error();
            if (std::isnan(result.real()) || std::isnan(result.imag())) math_domain_error();
        }
        return result;
    }
    const double d = x.is_complex() ? x.complex().real() : as_double(x);
    return checked_real(real(d), d);
}

// Changes the base by dividing both parts, the angle as well, by ln 10: -100 gives about 2+1.364j.
Complex complex_log10(const Complex& z) {
    const Complex r = clog(z);
    return {r.real() / M_LN10, r.imag() / M_LN10};
}
Complex complex_sqrt(const Complex& z) { return csqrt(z); }

// Largest whole number not above x, and the like, of a real or of both
// parts of a complex.
CalcValue rounding(const std::string& name, const CalcValue& x, double (*f)(double)) {
    // Complex numbers are rounded part by part and become a real when the imaginary part rounds to
    // 0: round of 2.3+0.2j gives 2.0. The function given for round is floor(d + 0.5), so halves go
    // up: 2.5 gives 3 and -2.5 gives -2.
    if (x.is_complex()) {
        if (x.complex().imag() == 0.0) fail("TypeError", "type complex doesn't define __" + name + "__ method");
        // Whole parts have no negative zero.
        const Complex c(f(x.complex().real()) + 0.0, f(x.complex().imag()) + 0.0);
        if (c.imag() == 0.0) return c.real();
        return c;
    }
    // floor and ceil leave whole numbers exact by never turning them into a double.
    if (x.is_integral() && name != "round") return as_int(x);
    return double_to_int(f(as_double(x)));
}

// Reads a whole number in base 2 to 36, or in base 0, where a prefix decides and decimal is the
// fallback. The text is cut down step by step, so a copy is kept for the failure message. The
// caller must have checked the base.
mpz_class parse_int_text(std::string text, int base) {
    const std::string original = text;
    auto invalid = [&] {
        fail("ValueError", "invalid literal for int() with base " + std::to_string(base) + ": " + quoted(original));
    };
    // A text of nothing but blanks becomes empty here and fails below for want of digits.
    text.erase(0, text.find_first_not_of(" \t\n\r\f\v"));
    text.erase(text.find_last_not_of(" \t\n\r\f\v") + 1);
    bool negative = false;
    // One sign is taken; a second one, or a blank after it, is then no digit and fails in the
    // loop.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    int effective = base;
    if (text.size() >= 2 && text[0] == '0') {
        const char p = lower(text[1]);
        const int prefixed = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 0;
        // A prefix counts only where it agrees with the base. In base 16 the text "0b1" is
        // therefore three digits, 0, 11 and 1, making 177, while in base 10 the letter is refused.
        if (prefixed && (base == 0 || base == prefixed)) {
            effective = prefixed;
            text.erase(0, 2);
            // One underscore may follow the prefix, as in "0x_ff"; the loop below would refuse it
            // as a leading one.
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
        // Underscores may only stand singly between digits: "1_000" is 1000, but "_1", "1_" and
        // "1__0" fail.
        if (text[i] == '_') {
            if (i == 0 || i + 1 == text.size() || text[i + 1] == '_') invalid();
            continue;
        }
        const char c = lower(text[i]);
        // Letters count from 10 for a to 35 for z, and 99 marks other characters, above every
        // allowed base.
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : 99;
        if (d >= effective) invalid();
        digits += c;
    }
    if (digits.empty()) invalid();
    // Checked before the conversion, whose cost grows faster than the number of digits. Leading
    // zeros count too. Other bases are held only by the size check after it.
    if (digits.size() > MAX_INT_DIGITS && effective == 10)
        fail("ValueError", "Exceeds the limit (4300 digits) for integer string conversion");
    // The digits are already known to be valid, so the constructor does not throw its own
    // std::invalid_argument, which is no CalculatorFailure.
    mpz_class result(digits, effective);
    check_int_size(result);
    return negative ? mpz_class(-result) : result;
}

// The sign goes in front of the prefix, so the digits are taken from the absolute value: hex(-255)
// gives "-0xff".
std::string prefixed_int(const CalcValue& x, const char* prefix, int base) {
    if (!x.is_integral()) fail("TypeError", std::string("'") + type_name(x) + "' object cannot be interpreted as an integer");
    const mpz_class i = as_int(x);
    return (i < 0 ? "-" : "") + std::string(prefix) + mpz_class(abs(i)).get_str(base);
}

// Euclid's method with the language's own operators, so that reals work as well as whole numbers.
// For 12 and 18 the pair (x, y) runs (12, 18), (6, 12), (0, 6) and the answer is 6. With x = 0 at
// the start, y is returned unchanged.
CalcValue gcd_of(CalcValue x, CalcValue y) {
    for (int steps = 0; truth(CalcValue(comparison(">", x, CalcValue(0)))); ++steps) {
        // Bounds the time a page's expression can take when the remainders do not reach 0.
        if (steps > MAX_GCD_STEPS) fail("OverflowError", "gcd does not converge");
        CalcValue next = arithmetic("%", y, x);
        y = std::move(x);
        x = std::move(next);
    }
    return y;
}

// The table is a static local, built once on the first call. The helper lambdas die with that
// call, so the entries capture by value; the captured names are string literals, which live on.
const std::map<std::string, std::function<CalcValue(const Arguments&)>>& function_table() {
    using A = const Arguments&;
    // Wraps a function of one value with the argument check; the name is used for the failure
    // message and should match the table key.
    auto one = [](const char* name, auto f) {
        return [name, f](A args) {
            expect_arguments(name, args, 1, 1);
            return f(args[0]);
        };
    };
    auto real1 = [one](const char* name, RealFunction real, ComplexFunction complex) {
        return one(name, [real, complex](const CalcValue& x) { return elementary(x, real, complex); });
    };
    // Whole numbers stay exact, and a complex gives its length: 3+4j gives 5.0.
    auto absolute = [](const CalcValue& x) -> CalcValue {
        if (x.is_integral()) return mpz_class(abs(as_int(x)));
        if (x.is_real()) return std::fabs(x.real());
        if (x.is_complex()) return std::hypot(x.complex().real(), x.complex().imag());
        fail("TypeError", std::string("bad operand type for abs(): '") + type_name(x) + "'");
    };
    auto phase = [](const CalcValue& x) -> CalcValue {
        // A pair is read as a point (x, y), while atan2 wants y first, hence the swapped indexes:
        // (0, 1) gives pi / 2. Sequences of another length fall through to as_complex.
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
             // With a base the first argument must be a text. The range check runs on the big
             // number, so the narrowing to int afterwards cannot cut anything off; 0 is let
             // through for detection by prefix.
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
                        // Counts characters, not bytes: "é" is two bytes in UTF-8 but has length
                        // 1.
                        const glong length = g_utf8_strlen(x.text().c_str(), static_cast<gssize>(x.text().size()));
                        if (length != 1)
                            fail("TypeError", "ord() expected a character, but string of length " + std::to_string(length) + " found");
                        return mpz_class(static_cast<unsigned long>(g_utf8_get_char(x.text().c_str())));
                    })},
        {"chr", one("chr",
                    [](const CalcValue& x) -> CalcValue {
                        if (!x.is_integral()) fail("TypeError", std::string("'") + type_name(x) + "' object cannot be interpreted as an integer");
                        const mpz_class i = as_int(x);
                        // Surrogates are no characters of their own and have no valid UTF-8 form,
                        // and 0 is refused as well. Testing before get_ui matters, as that call
                        // keeps only the low bits of a big number.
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
             // These are the cases without a remainder. An infinite y is fine: fmod(7, y) is then
             // 7. The result takes the sign of x, so fmod(-7, 3) is -1.
             if (std::isinf(x) || y == 0.0) math_domain_error();
             return std::fmod(x, y);
         }},
        {"hypot",
         [](A args) -> CalcValue {
             // Wide intermediate sums so that the length is rounded once.
             std::vector<double> coordinates;
             // Takes any number of arguments, none giving 0.0. All are converted before
             // mpfr_init2, so a failure thrown by a conversion leaves no MPFR memory behind.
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
             // Doubles span roughly 2^-1074 to 2^1024, so shifts beyond 100000 either way have the
             // same outcome as the limit: overflow, zero, or an unchanged 0. Clamping lets the
             // exponent fit an int.
             const int exponent = e > 100000 ? 100000 : e < -100000 ? -100000 : static_cast<int>(e.get_si());
             return checked_real(std::ldexp(x, exponent), x);
         }},
        {"frexp", one("frexp",
                      [](const CalcValue& x) -> CalcValue {
                          int e = 0;
                          // The mantissa lies from 0.5 up to 1 in size: 8 gives (0.5, 4), since
                          // 0.5 * 2^4 = 8.
                          const double m = std::frexp(as_double(x), &e);
                          return CalcSequence{CalcValue(m), CalcValue(e)};
                      })},
        {"modf", one("modf",
                     [](const CalcValue& x) -> CalcValue {
                         double whole = 0.0;
                         const double d = as_double(x);
                         // Both parts keep the sign of the argument: -2.5 gives (-0.5, -2.0).
                         // Infinity is split by hand into a signed zero and itself.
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
                          // Negative numbers get a complex logarithm instead of failing; zero goes
                          // on to real_log and is a domain error there.
                          if (is_complex_argument(x) || is_negative_number(x))
                              return complex_log10(complex_argument(x));
                          return real_log(x.is_complex() ? CalcValue(x.complex().real()) : x,
                                          [](double d) { return std::log10(d); });
                      })},
        {"sqrt", one("sqrt",
                     [](const CalcValue& x) -> CalcValue {
                         // A negative number gives an imaginary root, sqrt(-4) being 2j, so the
                         // real root below never sees one.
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
                         // Zero is settled first, leaving a single comparison to choose between 1
                         // and -1. The answer is a whole number for reals too: -2.5 gives -1.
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
             // The product is divided by the greatest common divisor: for 4 and 6 that is 24 / 2 =
             // 12. The kind of the result and a zero divisor are left to the "/" operator.
             const CalcValue product = arithmetic("*", args[0], args[1]);
             CalcValue divisor = gcd_of(args[0], args[1]);
             return arithmetic("/", product, divisor);
         }},
        {"phase", one("phase", phase)},
        {"angle", one("angle", phase)},
        {"conj", one("conj",
                     [](const CalcValue& x) -> CalcValue {
                         // The result is built as a complex even when the argument is real.
                         const Complex c = as_complex(x);
                         return Complex(c.real(), -c.imag());
                     })},
        {"round", one("round", [](const CalcValue& x) { return rounding("round", x, [](double d) { return std::floor(d + 0.5); }); })},
        {"floor", one("floor", [](const CalcValue& x) { return rounding("floor", x, [](double d) { return std::floor(d); }); })},
        {"ceil", one("ceil", [](const CalcValue& x) { return rounding("ceil", x, [](double d) { return std::ceil(d); }); })},
    };
    return table;
}

}  // namespace

// The name must be in the table: at() throws std::out_of_range for others, which is no
// CalculatorFailure. Callers therefore resolve the name with lookup_name first.
CalcValue call_function(const std::string& name, const Arguments& args) { return function_table().at(name)(args); }

// Constants are tried before the table, so a function entered under one of their names could not
// be reached. A function name without a call is a value too.
CalcValue lookup_name(const std::string& name) {
    if (name == "e") return M_E;
    if (name == "pi") return M_PI;
    if (name == "j") return Complex(0.0, 1.0);
    if (function_table().count(name)) return CalcFunction{name};
    fail("NameError", "name '" + name + "' is not defined");
}

}  // namespace quenzo::calc
