#pragma once
// Text primitives shared by the dialect passes. The passes work on the
// statement as bytes of UTF-8: every search target is ASCII, and an ASCII byte
// never occurs inside a multi-byte sequence, so byte positions found by a
// search always fall on character boundaries. Letter case changes touch only
// a..z and A..Z. Where a pass counts characters (cuts at the n-th character,
// lengths of date literals) the helpers below count 16-bit units.
#include <cstddef>
#include <string>
#include <string_view>

namespace norva::db::traducao::txt {

inline constexpr std::size_t npos = std::string_view::npos;

constexpr char maiuscula(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// First occurrence of `agulha` at or after `de`, letter case ignored.
std::size_t achaCI(std::string_view s, std::string_view agulha, std::size_t de = 0);
inline bool contemCI(std::string_view s, std::string_view agulha) { return achaCI(s, agulha) != npos; }
inline bool contem(std::string_view s, std::string_view agulha) { return s.find(agulha) != npos; }
std::size_t contaCI(std::string_view s, std::string_view agulha);

// A text upper-cased once, for passes that search it again and again.
class TextoMaiusculo {
 public:
  explicit TextoMaiusculo(std::string_view s);
  std::size_t acha(std::string_view agulha, std::size_t de = 0) const;

 private:
  std::string texto_;
};
std::size_t conta(std::string_view s, std::string_view agulha);

// A literal a pass writes into the statement: quotes doubled, no value mark
// (what a pass writes is part of the statement, not a value handed to it).
std::string literal(std::string_view texto);

// The four kinds of replacement. Left to right, never searching inside text
// just inserted.
std::string trocaTodas(std::string_view s, std::string_view de, std::string_view para);
std::string trocaTodasCI(std::string_view s, std::string_view de, std::string_view para);
std::string trocaPrimeira(std::string_view s, std::string_view de, std::string_view para);
std::string trocaPrimeiraCI(std::string_view s, std::string_view de, std::string_view para);

// Cuts with 1-based positions that may fall outside the text, clamped the way
// the passes expect: `copia(s, i, n)` is S[i .. i+n-1] (empty for n <= 0);
// `aPartirDe(s, i)` is "S from i".
std::string_view copia(std::string_view s, long long inicio, long long quantos);
std::string_view aPartirDe(std::string_view s, long long inicio);

// "S up to its first X" (empty when there is none) and "S after its first X"
// (empty when there is none).
std::string_view ate(std::string_view s, std::string_view agulha);
std::string_view depois(std::string_view s, std::string_view agulha);

// Blanks and control characters removed at both ends.
std::string_view apara(std::string_view s);
std::string_view aparaInicio(std::string_view s);

// The text from its n-th character on (n counted from 1 in 16-bit units; a
// character is never split: one that would be cut in half is dropped whole).
std::string_view aPartirDoCaractere(std::string_view s, std::size_t n);

// Writing the statement back splits it into lines at CR LF, a lone CR and a
// lone LF; reading joins the lines with CR LF and ends the text with CR LF.
std::string normalizaQuebras(std::string s);

// A piece of statement fit for an error message: control characters as
// blanks, at most `maximo` characters.
std::string paraMensagem(std::string_view s, std::size_t maximo = 200);

// Guard for the loops of the passes: a loop stops when it has run `limite`
// rounds or the text has grown past a size no statement of the dialect can
// reach, so every pass ends on every input.
class Guarda {
 public:
  Guarda(std::size_t tamanhoInicial, std::size_t limite);
  bool continua(std::size_t tamanhoAtual);

 private:
  std::size_t tamanhoMaximo_;
  std::size_t restante_;
};

}  // namespace norva::db::traducao::txt
