#include "base/Mascara.h"

#include "base/Texto.h"

namespace norva::base {

std::string mascaraSegredo(std::string_view value) {
  const std::string t = trim(value);
  if (t.empty()) return "(vazio)";
  if (t.size() >= 16) return "(definido, final " + t.substr(t.size() - 4) + ")";
  return "(definido)";
}

std::string ocultaSegredos(std::string text, std::initializer_list<std::string_view> secrets) {
  for (auto s : secrets) {
    if (trim(s).empty()) continue;
    text = replaceAll(text, s, mascaraSegredo(s));
  }
  return text;
}

}  // namespace norva::base
