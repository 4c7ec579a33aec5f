#pragma once
// Exact decimal numbers for calculations written in page text. People
// write "1.50 + 1" and expect "2.50", and "1 / 3" to show as many digits as
// anyone wants, so binary floating point will not do: a Decimal is a sign,
// a whole coefficient of any size and a power of ten, and the operations
// round their results to 100 significant digits, half to even, keeping the
// exponent that decimal arithmetic defines for the result (so trailing
// zeros carry meaning: "1.5" times "2" is "3.0").
//
// Results whose exponent leaves -999999 .. 999999 overflow, and division by
// zero or an invalid operation (0 / 0, a negative number to a fractional
// power) fail: all three throw DecimalFailure. Values read from text are
// exact; only the results of operations are rounded.
//
// Plain value type, safe to use on any thread.

#include <gmpxx.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quenzo::arithmetic {

// A calculation that cannot give a result; carries no message for the user.
class DecimalFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Decimal {
public:
    static constexpr int PRECISION = 100;
    static constexpr std::int64_t EMAX = 999999;
    static constexpr std::int64_t EMIN = -999999;

    Decimal() = default;  // zero

    // Reads "-12.50", ".5", "3.", "1E+1", "1.2e-7" exactly; throws
    // DecimalFailure on anything else (no blanks, no separators).
    static Decimal parse(std::string_view text);

    // Scientific form of decimal arithmetic: "2.50", "1E+1", "0.25",
    // "1.23E-7" (plain up to six zeros after the point).
    std::string to_string() const;

    bool is_zero() const { return coefficient_ == 0; }
    bool is_negative() const { return negative_; }

    Decimal operator-() const;
    Decimal operator+() const;  // rounds, and makes -0 into 0
    friend Decimal operator+(const Decimal& a, const Decimal& b);
    friend Decimal operator-(const Decimal& a, const Decimal& b);
    friend Decimal operator*(const Decimal& a, const Decimal& b);
    friend Decimal operator/(const Decimal& a, const Decimal& b);
    Decimal pow(const Decimal& exponent) const;

private:
    Decimal(bool negative, mpz_class coefficient, std::int64_t exponent)
        : negative_(negative), coefficient_(std::move(coefficient)), exponent_(exponent) {}

    // Rounds an exact value to the precision and checks its exponent.
    static Decimal rounded(bool negative, mpz_class coefficient, std::int64_t exponent);
    static Decimal add(const Decimal& a, const Decimal& b, bool negate_b);
    bool is_integral() const;
    Decimal integer_power(const mpz_class& n) const;
    Decimal approximate_power(const Decimal& exponent, bool negative_result) const;
    // Number of decimal digits of the coefficient (1 for zero).
    std::int64_t digits() const;

    bool negative_ = false;
    mpz_class coefficient_ = 0;
    std::int64_t exponent_ = 0;
};

}  // namespace quenzo::arithmetic
