/*
 * Applies the calculator's operators to values whose kind is known only at run time. In
 * arithmetic, text and sequences are settled first, then complex operands, then reals together
 * with "/", and whole numbers come last, so each stage relies on the earlier kinds being gone. The
 * ordering operators share one three-way comparison, which equality also uses, but just for kinds
 * that do have an order. Errors leave through fail, which does not return, so the code after such
 * a call can take the tested condition as settled. Repetitions, powers and products of whole
 * numbers are measured before they are built.
 */
#include "plugins/inlinecalculator/calculator_operators.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace quenzo::calc {

namespace {

// Texts and sequences made by repetition.
constexpr std::size_t MAX_TEXT_LENGTH = 10'000'000;

// Multiplies part by part with the plain formula: (1+2i)(3+4i) gives 3-8 and 4+6, so -5+10i.
// Infinite parts may turn into NaN here, since nothing recovers them afterwards.
Complex complex_multiply(Complex a, Complex b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}  // namespace

// Scales by the larger part of the divisor instead of squaring both parts, which could overflow
// for large values. For (1+2i)/(3+4i) the imaginary part is larger: ratio 0.75, denominator
// 3*0.75+4 = 6.25, result 0.44+0.08i.
Complex complex_divide(Complex a, Complex b) {
    const double abs_real = std::fabs(b.real()), abs_imag = std::fabs(b.imag());
    if (abs_real >= abs_imag) {
        // The real part is the larger one here, so if it is zero the whole divisor is zero.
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
    // Reached when a part of the divisor is NaN, which makes both comparisons above false.
    return {NAN, NAN};
}

namespace {

Complex complex_power(Complex a, Complex b) {
    // Tested before the zero base, so that 0 to the power 0 gives 1 and not an error or 0.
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
        // Square and multiply: p holds a to the power mask, and r collects the powers whose bit is
        // set in n. For n = 5, binary 101, r takes a and then a^4. With n at most 100 the loop
        // ends after the bit for 64.
        for (long mask = 1; mask > 0 && n >= mask; mask <<= 1) {
            if (n & mask) r = complex_multiply(r, p);
            p = complex_multiply(p, p);
        }
        result = negative ? complex_divide({1.0, 0.0}, r) : r;
    } else {
        // Polar form: a base of length vabs and angle at gives length vabs^re(b) / e^(at*im(b))
        // and angle at*re(b) + im(b)*ln(vabs). For i to the power i, vabs is 1 and at is pi/2, so
        // the length is about 0.2079 and the phase 0.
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
    // An infinite part is reported as overflow, whether it grew here or came from an infinite
    // operand. NaN passes through.
    if (std::isinf(result.real()) || std::isinf(result.imag())) fail("OverflowError", "complex exponentiation");
    return result;
}

// Settles the NaN and zero cases before calling std::pow: a zero exponent gives 1 even for a NaN
// base, and 1 to the power NaN is 1.
double real_power(double x, double y) {
    if (y == 0.0) return 1.0;
    if (std::isnan(x)) return x;
    if (std::isnan(y)) return x == 1.0 ? 1.0 : y;
    if (x == 0.0 && y < 0.0) fail("ZeroDivisionError", "0.0 cannot be raised to a negative power");
    const double result = std::pow(x, y);
    // Infinity is an error just when both operands were finite; an infinite operand may properly
    // give an infinite result.
    if (std::isinf(result) && std::isfinite(x) && std::isfinite(y)) fail("OverflowError", "(34, 'Numerical result out of range')");
    return result;
}

// Floor division and remainder of reals with the remainder's sign that of
// the divisor.
std::pair<double, double> real_divmod(double x, double y) {
    if (y == 0.0) fail("ZeroDivisionError", "float floor division by zero");
    // fmod takes the sign of x, so the remainder may still need moving to the divisor's side.
    double mod = std::fmod(x, y);
    double div = (x - mod) / y;
    if (mod != 0.0) {
        // For -7 and 3, fmod gives -1 and div is -2; the signs differ, so the remainder becomes 2
        // and the quotient -3, and -3*3+2 is -7 again.
        if ((y < 0) != (mod < 0)) {
            mod += y;
            div -= 1.0;
        }
    } else {
        // A zero remainder also takes the divisor's sign, so 6.0 % -3.0 is -0.0.
        mod = std::copysign(0.0, y);
    }
    double floordiv;
    if (div != 0.0) {
        // div is whole in theory but may be rounded slightly off by the division. If it lands just
        // under a whole number, floor drops one too many and the next line puts it back.
        floordiv = std::floor(div);
        if (div - floordiv > 0.5) floordiv += 1.0;
    } else {
        // A zero quotient keeps the sign of the true quotient, so -0.0 // 3.0 stays -0.0.
        floordiv = std::copysign(0.0, x / y);
    }
    return {floordiv, mod};
}

[[noreturn]] void unsupported(const std::string& op, const CalcValue& a, const CalcValue& b) {
    fail("TypeError", "unsupported operand type(s) for " + op + ": '" + type_name(a) + "' and '" + type_name(b) + "'");
}

// Roughly the bytes a value holds, nested items included: a sequence of
// one long text repeated is as large as the text repeated.
std::size_t footprint(const CalcValue& x) {
    if (x.is_text()) return x.text().size();
    // 1000 has 10 bits, so it counts as 10/8+1 = 2 bytes.
    if (x.is_int()) return mpz_sizeinbase(std::get<mpz_class>(x.v).get_mpz_t(), 2) / 8 + 1;
    if (!x.is_sequence()) return 1;
    // Starting from 1 means that even an empty sequence has a cost, so nesting many of them is
    // still counted.
    std::size_t total = 1;
    for (const CalcValue& item : x.sequence()) total += footprint(item);
    return total;
}

void check_size(std::size_t size) {
    if (size > MAX_TEXT_LENGTH) fail("MemoryError", "result too large");
}

CalcValue repeat(const CalcValue& item, const CalcValue& count) {
    const mpz_class n = as_int(count);
    // A zero or negative count gives an empty value of the same kind.
    if (n <= 0) return item.is_text() ? CalcValue(std::string()) : CalcValue(CalcSequence());
    const std::size_t size = item.is_text() ? item.text().size() : item.sequence().size();
    // Returning here also keeps the footprint below from being zero when it is used as a divisor;
    // empty text has footprint 0.
    if (size == 0) return item;
    // Dividing the limit avoids a product that could overflow, and comparing as big integers must
    // come before get_ui, which would cut off a huge count. A text of 3 bytes may be repeated up
    // to 3,333,333 times.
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
    // A negative exponent leaves the whole numbers: 2 ** -1 is the real 0.5.
    if (exponent < 0) {
        if (base == 0) fail("ZeroDivisionError", "0.0 cannot be raised to a negative power");
        return real_power(int_to_double(base), int_to_double(exponent));
    }
    // Bases -1, 0 and 1 never grow, so they are answered before the size test and accept enormous
    // exponents. 0 ** 0 is 1, and -1 depends on whether the exponent is even.
    if (abs(base) <= 1) {
        if (base == 0) return CalcValue(mpz_class(exponent == 0 ? 1 : 0));
        return CalcValue(mpz_class(base == 1 || mpz_even_p(exponent.get_mpz_t()) ? 1 : -1));
    }
    // A base of b bits to the power e has more than e*(b-1) bits, so this refuses what is
    // certainly too large without computing it. For 10 ** 5 the bound is 5*3 = 15, and 100000 has
    // 17 bits. The first test guards get_ui in the second.
    if (exponent > mpz_class(static_cast<unsigned long>(MAX_INT_BITS)) ||
        exponent.get_ui() * (mpz_sizeinbase(base.get_mpz_t(), 2) - 1) > MAX_INT_BITS)
        fail("OverflowError", "integer too large");
    mpz_class result;
    mpz_pow_ui(result.get_mpz_t(), base.get_mpz_t(), exponent.get_ui());
    return checked(std::move(result));
}

}  // namespace

CalcValue arithmetic(const std::string& op, const CalcValue& a, const CalcValue& b) {
    if (!a.is_number() || !b.is_number()) {
        if (op == "+" && a.is_text() && b.is_text()) {
            check_size(a.text().size() + b.text().size());
            return a.text() + b.text();
        }
        if (op == "+" && a.is_sequence() && b.is_sequence()) {
            // Measures contents and not the item count, so a short list of long texts is also held
            // to the limit.
            check_size(footprint(a) + footprint(b));
            CalcSequence out = a.sequence();
            out.insert(out.end(), b.sequence().begin(), b.sequence().end());
            return out;
        }
        // The count may stand on either side, so 3 * "ab" and "ab" * 3 both reach repeat with the
        // text first.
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
    // "/" comes here even for two whole numbers, so its result is a real: 6 / 3 gives 2.0.
    if (a.is_real() || b.is_real() || op == "/") {
        // Whole numbers are divided as an exact fraction and then rounded, because converting each
        // one first could overflow or lose digits. 10**400 / 10**399 gives 10.0 although neither
        // operand fits a double.
        if (op == "/" && a.is_integral() && b.is_integral()) {
            const mpz_class x = as_int(a), y = as_int(b);
            if (y == 0) fail("ZeroDivisionError", "division by zero");
            // A fraction has no signed zero, so the sign is set by hand: 0 / -5 is -0.0.
            if (x == 0) return y < 0 ? -0.0 : 0.0;
            const mpq_class quotient(x, y);
            mpfr_t f;
            // 53 bits is the precision of a double. MPFR's exponent range is far wider, so a
            // quotient that is too large shows up as infinity only after mpfr_get_d.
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
        // An operator that matched none of the tests above is taken as a power, so a new operator
        // needs its own branch before this point.
        return real_power(x, y);
    }
    const mpz_class x = as_int(a), y = as_int(b);
    if (op == "+") return checked(x + y);
    if (op == "-") return checked(x - y);
    if (op == "*") {
        // Factors of n and m bits give a product of at least n+m-1 bits, so a sum beyond the limit
        // plus one is refused before multiplying. 5 * 5 has 3+3-1 = 5 bits, as 25 does.
        if (mpz_sizeinbase(x.get_mpz_t(), 2) + mpz_sizeinbase(y.get_mpz_t(), 2) > MAX_INT_BITS + 1)
            fail("OverflowError", "integer too large");
        return mpz_class(x * y);
    }
    if (op == "//" || op == "%") {
        if (y == 0) fail("ZeroDivisionError", op == "//" ? "integer division or modulo by zero" : "integer modulo by zero");
        mpz_class q, r;
        // Rounds the quotient down and gives the remainder the divisor's sign, matching
        // real_divmod: -7 and 2 yield -4 and 1.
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
            // A shift this long leaves just the sign, 0 or -1, and answering here keeps the count
            // small enough for get_ui.
            if (y > mpz_class(static_cast<unsigned long>(MAX_INT_BITS))) return mpz_class(x < 0 ? -1 : 0);
            // Rounds down and not towards zero: -5 >> 1 is -3.
            mpz_fdiv_q_2exp(result.get_mpz_t(), x.get_mpz_t(), y.get_ui());
            return result;
        }
        // Zero stays zero under a shift of whatever length, so it is answered before the length is
        // tested.
        if (x == 0) return mpz_class(0);
        if (y > mpz_class(static_cast<unsigned long>(MAX_INT_BITS))) fail("OverflowError", "integer too large");
        mpz_mul_2exp(result.get_mpz_t(), x.get_mpz_t(), y.get_ui());
        return checked(std::move(result));
    }
    mpz_class result;
    // GMP treats negative numbers as two's complement with endless sign bits, so -4 & 7 is 4.
    if (op == "&") result = x & y;
    if (op == "|") result = x | y;
    if (op == "^") result = x ^ y;
    // Two booleans give a boolean; a boolean with a whole number gives a whole number.
    if (a.is_bool() && b.is_bool()) return result != 0;
    return result;
}

namespace {

// -1, 0, 1; nullopt when unordered (nan); throws for values without order.
std::optional<int> compare_order(const CalcValue& a, const CalcValue& b, const std::string& op) {
    if (a.is_integral() && b.is_integral()) return cmp(as_int(a), as_int(b)) < 0 ? -1 : (as_int(a) == as_int(b) ? 0 : 1);
    if ((a.is_integral() || a.is_real()) && (b.is_integral() || b.is_real())) {
        // Must come before mpz_cmp_d, whose result is undefined for NaN.
        if ((a.is_real() && std::isnan(a.real())) || (b.is_real() && std::isnan(b.real()))) return std::nullopt;
        if (a.is_real() && b.is_real()) return a.real() < b.real() ? -1 : (a.real() == b.real() ? 0 : 1);
        // Whole numbers against reals exactly.
        if (a.is_real()) {
            // mpz_cmp_d wants the big integer first, so the operands are swapped and the sign
            // turned back. Nothing is rounded: 2**53 + 1 is greater than 9007199254740992.0,
            // though it would equal it as a double.
            const int c = -mpz_cmp_d(as_int(b).get_mpz_t(), a.real());
            return c < 0 ? -1 : (c == 0 ? 0 : 1);
        }
        const int c = mpz_cmp_d(as_int(a).get_mpz_t(), b.real());
        return c < 0 ? -1 : (c == 0 ? 0 : 1);
    }
    if (a.is_text() && b.is_text()) {
        // Compares byte by byte, regardless of language, so "Z" comes before "a".
        const int c = a.text().compare(b.text());
        return c < 0 ? -1 : (c == 0 ? 0 : 1);
    }
    if (a.is_sequence() && b.is_sequence()) {
        const CalcSequence &x = a.sequence(), &y = b.sequence();
        // The first pair that differs decides, and a NaN met before that makes the whole
        // comparison unordered. If no pair differs the shorter sequence is less: [1, 2] < [1, 2,
        // 0]. Items without a common order throw from the nested call.
        for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            const auto c = compare_order(x[i], y[i], op);
            if (!c) return std::nullopt;
            if (*c != 0) return c;
        }
        return x.size() < y.size() ? -1 : (x.size() == y.size() ? 0 : 1);
    }
    fail("TypeError", "'" + op + "' not supported between instances of '" + type_name(a) + "' and '" + type_name(b) + "'");
}

}  // namespace

// Values of unrelated kinds are unequal and not an error, so 1 == "1" is false. compare_order is
// therefore called just for two numbers or two texts, and sequences are walked here, since it
// would throw on items of mixed kinds.
bool equal(const CalcValue& a, const CalcValue& b) {
    if (a.is_complex() || b.is_complex()) {
        if (!a.is_number() || !b.is_number()) return false;
        return as_complex(a) == as_complex(b);
    }
    const bool numbers = (a.is_integral() || a.is_real()) && (b.is_integral() || b.is_real());
    if (numbers || (a.is_text() && b.is_text())) {
        const auto c = compare_order(a, b, "==");
        // An unordered result counts as unequal, so NaN does not equal itself.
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
    // Equality is answered first because it accepts kinds that have no order, such as complex
    // numbers and functions.
    if (op == "==") return equal(a, b);
    if (op == "!=") return !equal(a, b);
    if (a.is_complex() || b.is_complex())
        fail("TypeError", "'" + op + "' not supported between instances of '" + type_name(a) + "' and '" + type_name(b) + "'");
    const auto c = compare_order(a, b, op);
    // With a NaN all four order tests are false, so nan < 1 and nan >= 1 both fail, while nan != 1
    // holds.
    if (!c) return false;
    if (op == "<") return *c < 0;
    if (op == "<=") return *c <= 0;
    if (op == ">") return *c > 0;
    return *c >= 0;
}

CalcValue unary(const std::string& op, const CalcValue& x) {
    if (op == "~") {
        if (!x.is_integral()) fail("TypeError", std::string("bad operand type for unary ~: '") + type_name(x) + "'");
        // Inverting the bits of a two's complement number equals -x - 1, so ~5 is -6.
        return mpz_class(-as_int(x) - 1);
    }
    if (!x.is_number()) fail("TypeError", "bad operand type for unary " + op + ": '" + type_name(x) + "'");
    // Plus turns a boolean into a whole number, so +True is 1, and returns other numbers
    // unchanged.
    if (op == "+") return x.is_bool() ? CalcValue(as_int(x)) : x;
    // Booleans are integral too, so -True is the whole number -1. An operator other than "~" and
    // "+" is handled as negation from here on.
    if (x.is_integral()) return mpz_class(-as_int(x));
    if (x.is_real()) return -x.real();
    return -x.complex();
}

}  // namespace quenzo::calc
