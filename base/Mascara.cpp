#include "base/Mascara.h"

#include "base/Texto.h"

namespace norva::base {

std::string mascaraSegredo(std::string_view value) {
  // Counted in characters, not bytes: the end shown is never half a letter.
  const std::u32string t = toUtf32(trim(value));
  if (t.empty()) return "(vazio)";
  if (t.size() >= 16) return "(definido, final " + fromUtf32(std::u32string_view(t).substr(t.size() - 4)) + ")";
  return "(definido)";
}

}  // namespace norva::base
