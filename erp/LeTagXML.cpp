#include "erp/LeTagXML.h"

namespace norva::erp {
namespace {

// Bytes of the UTF-8 character that starts at `pos`.
std::size_t tamanhoCaractere(std::string_view s, std::size_t pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  std::size_t n = 1;
  if ((b & 0xE0) == 0xC0) n = 2;
  else if ((b & 0xF0) == 0xE0) n = 3;
  else if ((b & 0xF8) == 0xF0) n = 4;
  return pos + n <= s.size() ? n : 1;
}

}  // namespace

std::string LeTagXML(std::string_view XML, std::string_view Tag, std::string_view /*Tipo*/) {
  if (Tag.empty()) return {};
  const std::size_t p1 = XML.find(Tag);
  if (p1 == std::string_view::npos) return {};
  const std::size_t primeiro = tamanhoCaractere(Tag, 0);
  const std::string fim = std::string(Tag.substr(0, primeiro)) + "/" + std::string(Tag.substr(primeiro));
  const std::size_t p2 = XML.find(fim);
  std::size_t inicio = p1 + Tag.size();
  if (inicio >= XML.size()) return {};
  inicio += tamanhoCaractere(XML, inicio);  // the character that closes the start tag
  if (p2 == std::string_view::npos || p2 <= inicio) return {};
  return std::string(XML.substr(inicio, p2 - inicio));
}

}  // namespace norva::erp
