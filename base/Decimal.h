#pragma once
// Numbers as plain decimals: an optional "-", digits, and a "." only when a
// fraction remains; no exponent, no thousands separator, no trailing zeros,
// never "-0". Keys, XML documents and log lines built from amounts carry this
// form, so it must not change with the size of the value or with the locale.
#include <string>

namespace norva::base {

// `value` rounded to `significantDigits` (1 to 17) significant digits and
// written in full: 100000 gives "100000", 0.00005 gives "0.00005", 1e20 gives
// "100000000000000000000". NaN and infinities give "NAN", "INF" and "-INF".
std::string plainDecimal(double value, int significantDigits);

}  // namespace norva::base
