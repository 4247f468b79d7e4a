#include "db/translate/PalavrasChave.h"

#include <array>
#include <cstring>

#include "db/translate/TextoSql.h"

namespace norva::db::traducao::txt {

namespace {

constexpr std::array<std::string_view, 23> kPalavras{
    "DESCENDING", "DISTINCT",   "DBMS_LOB.SUBSTR", "TI_BLOB",     "SELECT",       "SUBSTRING",
    "POSITION",   "AS",         "ASCII_CHAR",      "CURRENT_",    "CURRENT_TIMESTAMP", "CHAR_LENGTH",
    "COALESCE",   "GROUP BY",   "UDF_",            "UDF_STRIP",   "UDF_ROUNDDEC", "UDF_MINUTESBETWEEN",
    "UDF_NVL",    "UDF_HOUR",   "UDF_MINUTE",      "UDF_DAYNAME", "UDF_COPY"};

// How common each character is in the statements (letters in upper case):
// the one to look for is the least common of the word.
int frequencia(char c) {
  static constexpr std::string_view kComuns = " OAETNIRDLSCMP_U.BGXHVFWJ";  // most common first
  const std::size_t p = kComuns.find(c);
  return p == npos ? 0 : static_cast<int>(kComuns.size() - p);
}

std::size_t ancoraDe(std::string_view palavra) {
  std::size_t melhor = 0;
  for (std::size_t i = 1; i < palavra.size(); ++i) {
    if (frequencia(palavra[i]) < frequencia(palavra[melhor])) melhor = i;
  }
  return melhor;
}

const std::array<std::size_t, 23>& ancoras() {
  static const std::array<std::size_t, 23> a = [] {
    std::array<std::size_t, 23> r{};
    for (std::size_t i = 0; i < kPalavras.size(); ++i) r[i] = ancoraDe(kPalavras[i]);
    return r;
  }();
  return a;
}

constexpr char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool casaEm(std::string_view s, std::size_t i, std::string_view palavra) {
  if (s.size() - i < palavra.size()) return false;
  for (std::size_t k = 0; k < palavra.size(); ++k) {
    if (maiuscula(s[i + k]) != palavra[k]) return false;
  }
  return true;
}

}  // namespace

bool contemPorAncora(std::string_view s, std::string_view palavra, std::size_t ancora) {
  if (palavra.empty()) return true;
  if (s.size() < palavra.size()) return false;
  const char letra = palavra[ancora];
  // Places where the anchor can stand: from `ancora` to the last start + `ancora`.
  const char* base = s.data();
  const char* fim = base + s.size() - (palavra.size() - 1 - ancora);
  for (const char c : {letra, minuscula(letra)}) {
    for (const char* p = base + ancora; p < fim;) {
      p = static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(fim - p)));
      if (p == nullptr) break;
      if (casaEm(s, static_cast<std::size_t>(p - base) - ancora, palavra)) return true;
      ++p;
    }
    if (minuscula(letra) == letra) break;
  }
  return false;
}

bool PalavrasChave::tem(std::string_view palavra) {
  std::size_t i = 0;
  while (i < kPalavras.size() && kPalavras[i] != palavra) ++i;
  if (i == kPalavras.size()) return achaCI(s_, palavra) != npos;
  if (!sabidas_[i]) {
    sabidas_.set(i);
    achadas_[i] = contemPorAncora(s_, palavra, ancoras()[i]);
  }
  return achadas_[i];
}

}  // namespace norva::db::traducao::txt
