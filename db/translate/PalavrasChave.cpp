#include "db/translate/PalavrasChave.h"

#include <array>

#include "db/translate/PosicoesLetra.h"
#include "db/translate/TextoSql.h"

namespace norva::db::traducao::txt {

namespace {

// Each word with the letter it is looked for by: a letter seldom seen in the
// statements, shared by as many words as possible, so that one reading of
// the places of that letter answers for all of them.
struct Palavra {
  std::string_view texto;
  char letra;
};
constexpr std::array<Palavra, 23> kPalavras{{
    {"DESCENDING", 'G'}, {"DISTINCT", 'C'},     {"DBMS_LOB.SUBSTR", 'B'},  {"TI_BLOB", 'B'},
    {"SELECT", 'S'},     {"SUBSTRING", 'G'},    {"POSITION", 'P'},         {"AS", 'S'},
    {"ASCII_CHAR", 'H'}, {"CURRENT_", 'U'},     {"CURRENT_TIMESTAMP", 'U'}, {"CHAR_LENGTH", 'H'},
    {"COALESCE", 'C'},   {"GROUP BY", 'G'},     {"UDF_", 'F'},             {"UDF_STRIP", 'F'},
    {"UDF_ROUNDDEC", 'F'}, {"UDF_MINUTESBETWEEN", 'F'}, {"UDF_NVL", 'F'},  {"UDF_HOUR", 'F'},
    {"UDF_MINUTE", 'F'}, {"UDF_DAYNAME", 'F'},  {"UDF_COPY", 'F'},
}};

constexpr char minuscula(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool casaEm(std::string_view s, std::size_t i, std::string_view palavra) {
  if (s.size() - i < palavra.size()) return false;
  for (std::size_t k = 0; k < palavra.size(); ++k) {
    if (maiuscula(s[i + k]) != palavra[k]) return false;
  }
  return true;
}

}  // namespace

bool PalavrasChave::tem(std::string_view palavra) {
  static_assert(kPalavras.size() == kQuantas);
  std::size_t i = 0;
  while (i < kPalavras.size() && kPalavras[i].texto != palavra) ++i;
  if (i == kPalavras.size()) return achaCI(s_, palavra) != npos;
  if (sabidas_[i]) return achadas_[i];
  // Every word of the same letter not yet answered, with where that letter
  // stands in it.
  const char letra = kPalavras[i].letra;
  std::array<std::size_t, kQuantas> pendentes{};
  std::array<std::size_t, kQuantas> ancora{};
  std::size_t quantas = 0;
  for (std::size_t k = 0; k < kPalavras.size(); ++k) {
    if (kPalavras[k].letra != letra || sabidas_[k]) continue;
    sabidas_.set(k);
    pendentes[quantas] = k;
    ancora[quantas++] = kPalavras[k].texto.find(letra);
  }
  PosicoesLetra lugares(s_, letra, minuscula(letra), 0, s_.size());
  for (std::size_t p = lugares.proxima(); p != npos && quantas > 0; p = lugares.proxima()) {
    for (std::size_t j = 0; j < quantas;) {
      const std::size_t k = pendentes[j];
      const std::string_view texto = kPalavras[k].texto;
      if (p >= ancora[j] && maiuscula(s_[p - ancora[j]]) == texto[0] && casaEm(s_, p - ancora[j], texto)) {
        achadas_.set(k);
        pendentes[j] = pendentes[--quantas];
        ancora[j] = ancora[quantas];
      } else {
        ++j;
      }
    }
  }
  return achadas_[i];
}

}  // namespace norva::db::traducao::txt
