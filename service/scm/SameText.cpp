#include "service/scm/SameText.h"

#include "base/Texto.h"

#include <string>

namespace norva::scm {
namespace {

char32_t upper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // à..þ, not ÷
  if (c == 0xFF) return 0x178;                                 // ÿ
  // Latin Extended-A pairs its letters as upper, lower; two runs start on the
  // odd code point. The dotless ı, ĸ, ŉ and ſ have no partner of their own.
  const bool oddRun = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  const bool evenRun = (c >= 0x100 && c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177);
  if (evenRun && (c % 2) == 1) return c - 1;
  if (oddRun && (c % 2) == 0) return c - 1;
  return c;
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::u32string x = base::toUtf32(a);
  const std::u32string y = base::toUtf32(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (upper(x[i]) != upper(y[i])) return false;
  }
  return true;
}

}  // namespace norva::scm
