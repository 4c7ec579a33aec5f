/*
 * Computes with decimals held as sign, GMP integer coefficient and power of ten, so 2.50 is 250
 * with exponent -2. The arithmetic operators build an exact integer result, or one with enough
 * spare digits, and hand it to rounded(), which cuts it to 100 digits and checks the exponent.
 * Division by zero, invalid operations and overflow leave as DecimalFailure. pow() settles special
 * bases and hopeless magnitudes first, then chooses between an exact GMP power and an MPFR
 * approximation, and both of these end in the same rounding step.
 */
#include "plugins/arithmetic/decimal.h"

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace quenzo::arithmetic {

namespace {

constexpr std::int64_t PREC = Decimal::PRECISION;
// The smallest exponent of a rounded result (numbers below the normal
// range keep fewer digits).
constexpr std::int64_t ETINY = Decimal::EMIN - PREC + 1;
// Values read from text keep their exponent within this, so that sums of
// exponents cannot leave 64 bits.
constexpr std::int64_t MAX_READ_EXPONENT = 1'000'000'000'000'000LL;
// Beyond this many digits an exact integer power is not worth it: its
// result is rounded anyway.
constexpr double EXACT_POWER_DIGITS = 1000;
// Working precision of fractional powers, and its ceiling for absurd
// inputs (a slightly less exact last digit beats a hang).
constexpr long POWER_BITS = 400;
constexpr long MAX_POWER_BITS = 20000;

// k must not be negative: the cast to unsigned would turn it into an enormous exponent. Callers
// subtract the smaller exponent from the larger one, or test the sign first.
mpz_class pow10(std::int64_t k) {
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), 10, static_cast<unsigned long>(k));
    return result;
}

std::int64_t digit_count(const mpz_class& c) {
    if (c == 0) return 1;
    // The estimate is exact or one too high, so comparing with the smallest n-digit number settles
    // it: if 99 is reported as 3 digits, 99 < 100 corrects that to 2.
    auto n = static_cast<std::int64_t>(mpz_sizeinbase(c.get_mpz_t(), 10));
    // mpz_sizeinbase may count one digit too many.
    if (n > 1 && mpz_cmpabs(c.get_mpz_t(), pow10(n - 1).get_mpz_t()) < 0) --n;
    return n;
}

[[noreturn]] void overflow() { throw DecimalFailure("overflow"); }

// An mpfr_t that frees itself.
class BigFloat {
public:
    explicit BigFloat(long bits) { mpfr_init2(value_, bits); }
    ~BigFloat() { mpfr_clear(value_); }
    // An mpfr_t owns heap memory through a pointer, so a copied object would free the same memory
    // twice.
    BigFloat(const BigFloat&) = delete;
    BigFloat& operator=(const BigFloat&) = delete;
    mpfr_ptr get() { return value_; }

private:
    mpfr_t value_;
};

}  // namespace

std::int64_t Decimal::digits() const { return digit_count(coefficient_); }

// Digits from both sides of the point go into one string, and each one after the point lowers the
// exponent: "-12.50" becomes 1250 with exponent -2. Trailing zeros therefore survive into the
// result.
Decimal Decimal::parse(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::string digits;
    std::int64_t exponent = 0;
    bool any_digit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits += text[i];
        any_digit = true;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            digits += text[i];
            --exponent;
            any_digit = true;
        }
    }
    if (!any_digit) throw DecimalFailure("invalid number");
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) exp_negative = text[i++] == '-';
        const std::size_t start = i;
        std::int64_t written = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            written = written * 10 + (text[i] - '0');
            // Checking after every digit keeps the next multiplication by ten well inside 64 bits,
            // however long the written exponent is.
            if (written > MAX_READ_EXPONENT) throw DecimalFailure("exponent too large");
        }
        if (i == start) throw DecimalFailure("invalid number");
        exponent += exp_negative ? -written : written;
    }
    if (i != text.size()) throw DecimalFailure("invalid number");
    // Only the lower side needs a second look, because digits after the point can only make the
    // exponent smaller.
    if (exponent < -MAX_READ_EXPONENT) throw DecimalFailure("exponent too large");
    // Drops leading zeros but keeps one digit: for "000" the search finds nothing and the minimum
    // picks the last zero, while "007" gives "7".
    const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
    return Decimal(negative, mpz_class(digits.substr(first), 10), exponent);
}

std::string Decimal::to_string() const {
    const std::string s = coefficient_.get_str(10);
    const auto length = static_cast<std::int64_t>(s.size());
    // leftdigits is where the point falls in plain notation, dotplace where it is written; a
    // difference between them becomes the E part. 250 with exponent -2 gives 1 for both, so
    // "2.50". 123 with exponent -9 gives leftdigits -6, which is too small for plain form, so
    // dotplace is 1 and the text is "1.23E-7".
    const std::int64_t leftdigits = exponent_ + length;
    const std::int64_t dotplace = (exponent_ <= 0 && leftdigits > -6) ? leftdigits : 1;
    std::string out = negative_ ? "-" : "";
    if (dotplace <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-dotplace), '0');
        out += s;
    } else if (dotplace >= length) {
        out += s;
        out.append(static_cast<std::size_t>(dotplace - length), '0');
    } else {
        out += s.substr(0, static_cast<std::size_t>(dotplace));
        out += '.';
        out += s.substr(static_cast<std::size_t>(dotplace));
    }
    if (leftdigits != dotplace) {
        const std::int64_t e = leftdigits - dotplace;
        out += e < 0 ? "E-" : "E+";
        out += std::to_string(e < 0 ? -e : e);
    }
    return out;
}

Decimal Decimal::rounded(bool negative, mpz_class c, std::int64_t e) {
    // A zero has no leading digit to overflow with, so its exponent is clamped into range instead
    // of failing.
    if (c == 0) return Decimal(negative, 0, std::clamp(e, ETINY, EMAX));
    const std::int64_t n = digit_count(c);
    if (n + e - 1 > EMAX) overflow();
    // The leading digit stands at n + e - 1, so keeping 100 digits puts the last place at n + e -
    // 100, though never below ETINY. A value that already fits is returned with its own exponent,
    // which preserves trailing zeros.
    std::int64_t exp_min = std::max(n + e - PREC, ETINY);
    if (e >= exp_min) return Decimal(negative, std::move(c), e);

    const std::int64_t drop = exp_min - e;
    mpz_class kept = 0;
    // When more places are dropped than there are digits, the value is under a tenth of the last
    // unit and kept stays 0. Skipping the division also avoids building a needlessly huge power of
    // ten.
    if (drop <= n) {
        const mpz_class divisor = pow10(drop);
        mpz_class remainder;
        mpz_fdiv_qr(kept.get_mpz_t(), remainder.get_mpz_t(), c.get_mpz_t(), divisor.get_mpz_t());
        // Comparing twice the remainder with the divisor finds the tie without fractions. Dropping
        // two digits of 1250 leaves 12 and remainder 50, a tie, and 12 stays because it is even;
        // 1350 goes from 13 to 14.
        const int half = mpz_cmp(mpz_class(remainder * 2).get_mpz_t(), divisor.get_mpz_t());
        if (half > 0 || (half == 0 && mpz_odd_p(kept.get_mpz_t()))) ++kept;
        // Rounding up a hundred nines gives a one with a hundred zeros, one digit too many.
        // Dividing by ten is exact there, but the carry may lift the value past EMAX, hence the
        // second overflow check.
        if (digit_count(kept) > PREC) {
            kept /= 10;
            ++exp_min;
        }
    }
    // else every digit lies below half a unit of the last place kept
    if (kept != 0 && digit_count(kept) + exp_min - 1 > EMAX) overflow();
    return Decimal(negative, std::move(kept), exp_min);
}

// Negating a zero gives a positive zero. The result is rounded too, so an operand read from text
// with more than 100 digits is shortened here.
Decimal Decimal::operator-() const {
    return rounded(is_zero() ? false : !negative_, coefficient_, exponent_);
}

Decimal Decimal::operator+() const { return rounded(is_zero() ? false : negative_, coefficient_, exponent_); }

Decimal Decimal::add(const Decimal& a, const Decimal& b_in, bool negate_b) {
    Decimal b = b_in;
    // Subtraction is addition with the sign of b flipped, done on a copy so the caller's operand
    // stays unchanged.
    b.negative_ = b.negative_ != negate_b;
    const std::int64_t min_exp = std::min(a.exponent_, b.exponent_);
    if (a.is_zero() && b.is_zero()) return rounded(a.negative_ && b.negative_, 0, min_exp);
    if (a.is_zero() || b.is_zero()) {
        // The result takes the smaller exponent of the two: 1.5 + 0.000 becomes 1500 with exponent
        // -3, "1.500".
        const Decimal& value = a.is_zero() ? b : a;
        // A zero's exponent pads the other only as far as rounding keeps.
        const std::int64_t e = std::max(min_exp, value.exponent_ - PREC - 1);
        return rounded(value.negative_, value.coefficient_ * pow10(value.exponent_ - e), e);
    }
    // An operand far below the other's last rounded place only decides the
    // rounding; a unit just below that place does the same, and keeps the
    // alignment below from making numbers of millions of digits.
    Decimal high = a.exponent_ >= b.exponent_ ? a : b;
    Decimal low = a.exponent_ >= b.exponent_ ? b : a;
    // For 1 + 1E-200 the floor is 1 - 102 = -101, so the small operand becomes 1E-101. The sum
    // then has 102 digits and rounds to 1 followed by 99 decimal zeros, just as the true sum
    // would. The -1 keeps the unit below the last digit of an operand longer than 100 digits.
    const std::int64_t floor_exp = high.exponent_ + std::min<std::int64_t>(-1, high.digits() - PREC - 2);
    if (low.digits() + low.exponent_ - 1 < floor_exp) {
        low.coefficient_ = 1;
        low.exponent_ = floor_exp;
    }
    mpz_class x = high.coefficient_ * pow10(high.exponent_ - low.exponent_);
    if (high.negative_) x = -x;
    mpz_class y = low.coefficient_;
    if (low.negative_) y = -y;
    mpz_class sum = x + y;
    // Exact cancellation gives a positive zero that keeps the finer exponent: 1.50 - 1.50 is
    // "0.00".
    if (sum == 0) return rounded(false, 0, min_exp);
    const bool negative = sum < 0;
    if (negative) sum = -sum;
    return rounded(negative, std::move(sum), low.exponent_);
}

Decimal operator+(const Decimal& a, const Decimal& b) { return Decimal::add(a, b, false); }

Decimal operator-(const Decimal& a, const Decimal& b) { return Decimal::add(a, b, true); }

Decimal operator*(const Decimal& a, const Decimal& b) {
    return Decimal::rounded(a.negative_ != b.negative_, a.coefficient_ * b.coefficient_, a.exponent_ + b.exponent_);
}

Decimal operator/(const Decimal& a, const Decimal& b) {
    const bool negative = a.negative_ != b.negative_;
    if (b.is_zero()) throw DecimalFailure(a.is_zero() ? "invalid operation" : "division by zero");
    const std::int64_t ideal = a.exponent_ - b.exponent_;
    if (a.is_zero()) return Decimal::rounded(negative, 0, ideal);
    // Scales the operands so that the integer quotient has at least 101 digits, one more than is
    // kept. For 1 / 3 the shift is 101, and 10^101 / 3 has exactly 101 digits. If a is far longer
    // than b the shift is negative and the divisor is scaled instead.
    const std::int64_t shift = b.digits() - a.digits() + PREC + 1;
    std::int64_t exp = ideal - shift;
    mpz_class quotient, remainder;
    if (shift >= 0) {
        const mpz_class dividend = a.coefficient_ * pow10(shift);
        mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), dividend.get_mpz_t(), b.coefficient_.get_mpz_t());
    } else {
        const mpz_class divisor = b.coefficient_ * pow10(-shift);
        mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), a.coefficient_.get_mpz_t(), divisor.get_mpz_t());
    }
    if (remainder != 0) {
        // A last digit of 0 or 5 would round as if exact or as a tie.
        if (mpz_divisible_ui_p(quotient.get_mpz_t(), 5)) ++quotient;
    } else {
        // An exact quotient sheds the zeros that the scaling added, but only up to the ideal
        // exponent: 1.00 / 2 ends as 50 with exponent -2, "0.50".
        while (exp < ideal && mpz_divisible_ui_p(quotient.get_mpz_t(), 10)) {
            quotient /= 10;
            ++exp;
        }
    }
    return Decimal::rounded(negative, std::move(quotient), exp);
}

bool Decimal::is_integral() const {
    if (exponent_ >= 0 || is_zero()) return true;
    // A nonzero value with no digits before the point is below one. Deciding that here also keeps
    // pow10() from seeing a huge exponent.
    if (-exponent_ >= digits()) return false;
    return mpz_divisible_p(coefficient_.get_mpz_t(), pow10(-exponent_).get_mpz_t()) != 0;
}

// Works on the coefficient without its sign, which pow() puts back. The caller must have made sure
// that n fits a long and that the exact power stays small. A negative n divides 1 by the unrounded
// power, so only one rounding takes place.
Decimal Decimal::integer_power(const mpz_class& n) const {
    const mpz_class count = abs(n);
    const unsigned long times = count.get_ui();
    mpz_class power;
    mpz_pow_ui(power.get_mpz_t(), coefficient_.get_mpz_t(), times);
    const std::int64_t exp = exponent_ * static_cast<std::int64_t>(times);
    if (n >= 0) return rounded(false, std::move(power), exp);
    return Decimal(false, 1, 0) / Decimal(false, std::move(power), exp);
}

Decimal Decimal::approximate_power(const Decimal& y, bool negative_result) const {
    // A decimal digit takes about 3.33 bits. The digits of the base and the whole digits of y both
    // add precision, because a large exponent magnifies any error in the base.
    const long bits = std::min<long>(
        MAX_POWER_BITS, POWER_BITS + static_cast<long>(3.33 * static_cast<double>(std::max<std::int64_t>(
                                                               digits(), y.digits() + y.exponent_))));
    auto to_float = [bits](const Decimal& d, mpfr_ptr out) {
        std::string s = d.coefficient_.get_str(10);
        std::int64_t e = d.exponent_;
        // Digits beyond what the chosen precision can hold are cut, and the exponent rises by the
        // number cut so the magnitude stays right. The 400-bit minimum holds about 120 digits and
        // keeps at least 153.
        const auto keep = static_cast<std::size_t>(bits / 3 + 20);
        if (s.size() > keep) {
            e += static_cast<std::int64_t>(s.size() - keep);
            s.resize(keep);
        }
        s = (d.negative_ ? "-" : "") + s + "e" + std::to_string(e);
        mpfr_set_str(out, s.c_str(), 10, MPFR_RNDN);
    };
    BigFloat base(bits), exponent(bits), result(bits);
    Decimal magnitude = *this;
    magnitude.negative_ = false;
    to_float(magnitude, base.get());
    to_float(y, exponent.get());
    mpfr_pow(result.get(), base.get(), exponent.get(), MPFR_RNDN);
    if (mpfr_nan_p(result.get())) throw DecimalFailure("invalid operation");
    if (mpfr_inf_p(result.get())) overflow();
    // MPFR underflowed. A single 1 one place below ETINY rounds to zero, which yields a zero with
    // the right sign and the smallest exponent.
    if (mpfr_zero_p(result.get())) return rounded(negative_result, 1, ETINY - 1);
    constexpr std::size_t WORK_DIGITS = PREC + 10;
    mpfr_exp_t e10 = 0;
    // MPFR returns digits with an implied point before the first one. Reading all 110 as an
    // integer therefore means subtracting 110 from e10: for 1.414... e10 is 1 and the exponent
    // becomes -109. The ten extra digits leave the final cut to rounded().
    char* text = mpfr_get_str(nullptr, &e10, 10, WORK_DIGITS, result.get(), MPFR_RNDN);
    mpz_class coefficient(text, 10);
    mpfr_free_str(text);
    return rounded(negative_result, std::move(coefficient), static_cast<std::int64_t>(e10) - std::int64_t(WORK_DIGITS));
}

Decimal Decimal::pow(const Decimal& y) const {
    if (y.is_zero()) {
        if (is_zero()) throw DecimalFailure("invalid operation");
        return Decimal(false, 1, 0);
    }
    const bool integral = y.is_integral();
    mpz_class n;
    if (integral) {
        if (y.exponent_ >= 0) {
            // A huge whole exponent only matters through the bounds below.
            n = y.exponent_ > 40 ? pow10(40) : y.coefficient_ * pow10(y.exponent_);
        } else {
            n = y.coefficient_ / pow10(-y.exponent_);
        }
        if (y.negative_) n = -n;
    }
    const bool negative_result = negative_ && integral && mpz_odd_p(n.get_mpz_t());
    // A zero base is let through whatever its sign, since the next test deals with it.
    if (negative_ && !integral && !is_zero()) throw DecimalFailure("invalid operation");
    if (is_zero()) {
        if (y.negative_) throw DecimalFailure("division by zero");
        return Decimal(negative_result, 0, 0);
    }
    Decimal magnitude = *this;
    magnitude.negative_ = false;

    // One keeps its digits: the exponent says how many.
    const std::int64_t n_digits = digits();
    if (exponent_ + n_digits - 1 == 0 && coefficient_ == pow10(n_digits - 1)) {
        std::int64_t exp = 1 - PREC;
        if (integral) {
            // 1.00 to the power 3 gets exponent -2 * 3 = -6, "1.000000". Capping the multiplier at
            // 100 keeps the product in 64 bits, and no more than 99 decimal places are written.
            const std::int64_t multiplier = y.negative_ ? 0 : (n > PREC ? PREC : n.get_si());
            exp = std::max(exponent_ * multiplier, 1 - PREC);
        }
        return Decimal(negative_result, pow10(-exp), exp);
    }

    // log10 of the result, roughly, to fail on overflow and to round to
    // zero on underflow before any digit is computed.
    const std::string lead = coefficient_.get_str(10).substr(0, 17);
    const double log_x = std::log10(std::stod(lead)) + static_cast<double>(exponent_ + n_digits - std::int64_t(lead.size()));
    const std::string y_lead = y.coefficient_.get_str(10).substr(0, 17);
    const double y_value =
        std::stod(y_lead) * std::pow(10.0, static_cast<double>(std::min<std::int64_t>(
                                                400, y.exponent_ + y.digits() - std::int64_t(y_lead.size())))) *
        (y.negative_ ? -1.0 : 1.0);
    const double log_result = log_x * y_value;
    // The margin of 2 allows for the error of the estimate; borderline results are computed and
    // judged exactly by rounded(). For 2 to the power 4000000 the estimate is about 1204120, an
    // overflow.
    if (log_result > static_cast<double>(EMAX) + 2) overflow();
    if (log_result < static_cast<double>(ETINY) - 2) return rounded(negative_result, 1, ETINY - 1);

    const mpz_class times = abs(n);
    // The logarithm of the coefficient alone, times the exponent, gives the length of the exact
    // power. 1.5 to the 100 needs about 118 digits and is computed exactly; to the 1000 it would
    // need about 1176 and is approximated.
    const double log_coefficient = log_x - static_cast<double>(exponent_);
    if (integral && times <= std::numeric_limits<long>::max() &&
        times.get_d() * log_coefficient + 1 <= EXACT_POWER_DIGITS) {
        Decimal result = magnitude.integer_power(n);
        result.negative_ = negative_result && !result.is_zero();
        return result;
    }
    return magnitude.approximate_power(y, negative_result);
}

}  // namespace quenzo::arithmetic
