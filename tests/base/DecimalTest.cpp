/*
 * Checks plainDecimal, which rounds a double to a given number of significant digits and writes it
 * in positional notation. The output has no exponent, no trailing zeros and no negative zero, and
 * NaN and the infinities get fixed words.
 */
#include "base/Decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norva::base {
namespace {

TEST(Decimal, PlainDecimalHasNoExponentAndNoNegativeZero) {
  struct Case {
    double value;
    int digits;
    const char* expected;
  };
  // 123456789012345678 at 15 digits rounds to 123456789012346 and is padded with zeros up to its
  // magnitude; 999999.5 at 6 digits carries to 1000000; 0.1f widened to double shows its float
  // error only past 7 digits.
  const Case cases[] = {
      {100000, 15, "100000"},
      {1e12, 15, "1000000000000"},
      {1e20, 15, "100000000000000000000"},
      {123456789012345678.0, 15, "123456789012346000"},  // rounded, then written in full
      {0.00005, 15, "0.00005"},
      {-1e-06, 15, "-0.000001"},
      {1.5e-10, 15, "0.00000000015"},
      {-0.0, 15, "0"},
      {0, 15, "0"},
      {1e-20, 3, "0.00000000000000000001"},
      {1234.5, 15, "1234.5"},
      {-2.75, 15, "-2.75"},
      {10, 15, "10"},
      {0.1 + 0.2, 15, "0.3"},
      {0.1 + 0.2, 17, "0.30000000000000004"},
      {999999.5, 6, "1000000"},  // the rounding carries into a new digit
      {0.1f, 7, "0.1"},
      {0.1f, 15, "0.100000001490116"},
      {1234.565, 15, "1234.565"},
  };
  for (const auto& c : cases) EXPECT_EQ(plainDecimal(c.value, c.digits), c.expected) << c.value << "/" << c.digits;
}

TEST(Decimal, ValuesThatAreNoNumbers) {
  // Non-finite values have no digits to round, so they map to upper-case words, with the sign kept
  // only for infinity.
  EXPECT_EQ(plainDecimal(std::numeric_limits<double>::quiet_NaN(), 15), "NAN");
  EXPECT_EQ(plainDecimal(std::numeric_limits<double>::infinity(), 15), "INF");
  EXPECT_EQ(plainDecimal(-std::numeric_limits<double>::infinity(), 15), "-INF");
}

}  // namespace
}  // namespace norva::base
