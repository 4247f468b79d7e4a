#include "base/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace norva::base {

std::string plainDecimal(double value, int significantDigits) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  const int digits = std::clamp(significantDigits, 1, 17);

  // The rounding is the library's (correct, round half to even on the exact
  // binary value); only the layout is ours. The scientific form reads
  // "[-]d[.ddd]e<sign><exponent>", whatever the locale.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, digits - 1);
  const std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  const bool negative = sci.front() == '-';
  const std::size_t e = sci.find('e');
  std::string mantissa;
  for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') mantissa.push_back(c);
  }
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());

  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  if (mantissa == "0") return "0";  // zero, negative zero included

  // The first digit stands for 10^exponent.
  std::string out;
  const int n = static_cast<int>(mantissa.size());
  if (exponent < 0) {
    out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + mantissa;
  } else if (exponent + 1 >= n) {
    out = mantissa + std::string(static_cast<std::size_t>(exponent + 1 - n), '0');
  } else {
    out = mantissa.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
          mantissa.substr(static_cast<std::size_t>(exponent + 1));
  }
  return negative ? "-" + out : out;
}

}  // namespace norva::base
